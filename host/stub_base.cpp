// Host stand-in: base calls. Behaviour is plain and documented in winstub_base.h.
#include "stub_internal.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <set>
#include <string>

namespace {
// What the tests script; ResetBase puts back these defaults.
struct Base {
    LANGID userLang = 0x0409;
    LANGID systemLang = 0x0409;
    // Each timeGetTime call returns this value and then adds timeStep, so a step of 10 starting
    // from 0 yields 0, 10, 20 on successive calls.
    DWORD time = 0;
    DWORD timeStep = 0;
    std::string moduleFileName = "C:\\OrvaneSetup.exe";
    // Names that ProcAvailable reports as absent. Being a set, a name marked missing twice needs
    // only one call to make it available again.
    std::set<std::string> missingProcs;
    // The largest block Allocate hands out. The default, the all-ones size_t, lets any request
    // through.
    size_t allocLimit = static_cast<size_t>(-1);
};
Base g;
// Only its address is used. GetModuleHandleA returns it for kernel32.dll and GetProcAddress
// compares against it, so both see the same value for the whole run.
int g_kernel32Marker;   // any stable address stands for the module handle

// Memory blocks: a "handle" is the block's own address (all blocks are fixed).
void* Allocate(size_t bytes, bool zero) {
    if (bytes > g.allocLimit) return nullptr;
    // A zero-byte request still gets a real block and so a non-null handle. The memset below then
    // clears only the requested bytes, none in that case.
    void* p = std::malloc(bytes ? bytes : 1);
    if (p && zero) std::memset(p, 0, bytes);
    return p;
}
}

namespace stub {
void SetLangIds(LANGID user, LANGID system) { g.userLang = user; g.systemLang = system; }
void SetTime(DWORD ms) { g.time = ms; }
void AdvanceTimePerCall(DWORD ms) { g.timeStep = ms; }
void SetModuleFileName(const char* path) { g.moduleFileName = path; }
void SetProcAvailable(const char* name, bool available) {
    if (available) g.missingProcs.erase(name); else g.missingProcs.insert(name);
}
void SetAllocLimit(size_t bytes) { g.allocLimit = bytes; }
// Assigning a fresh Base restores every scripted default at once, including clearing missingProcs
// and the time step.
void ResetBase() { g = Base(); }
}

LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

HLOCAL LocalAlloc(UINT, size_t bytes) { return Allocate(bytes, false); }
HLOCAL LocalFree(HLOCAL mem) { std::free(mem); return nullptr; }
HGLOBAL GlobalAlloc(UINT flags, size_t bytes) { return Allocate(bytes, (flags & GMEM_ZEROINIT) != 0); }
LPVOID GlobalLock(HGLOBAL mem) { return mem; }
BOOL GlobalUnlock(HGLOBAL) { return FALSE; }
HGLOBAL GlobalHandle(LPCVOID p) { return const_cast<void*>(p); }
HGLOBAL GlobalFree(HGLOBAL mem) { std::free(mem); return nullptr; }

HMODULE GetModuleHandleA(LPCSTR name) {
    if (name && strcasecmp(name, "kernel32.dll") == 0) return reinterpret_cast<HMODULE>(&g_kernel32Marker);
    return nullptr;
}

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    // strncpy stops at size - 1 and the next line terminates, so a short buffer gets a truncated
    // name. For example, size 4 copies the first three characters of the path and the call returns
    // 3.
    std::strncpy(buffer, g.moduleFileName.c_str(), size - 1);
    buffer[size - 1] = '\0';
    return static_cast<DWORD>(std::strlen(buffer));
}

LANGID GetUserDefaultLangID(void) { return g.userLang; }
LANGID GetSystemDefaultLangID(void) { return g.systemLang; }

DWORD timeGetTime(void) {
    DWORD now = g.time;
    // The step is added after reading, so the first call sees the set time unchanged.
    g.time += g.timeStep;
    return now;
}

namespace stub {
void PassTime(DWORD ms) { g.time += ms; }
}

// Read by GetProcAddress in the file stand-in, which owns the free-space calls.
namespace stub {
bool ProcAvailable(const char* name) { return g.missingProcs.count(name) == 0; }
}

// ResetFiles, among these, closes the open descriptors and removes scratch directories before its
// state is cleared.
void stub::ResetAll() {
    ResetProcess();
    ResetLog();
    ResetSecurity();
    ResetWide();
    ResetGdi();
    ResetGui();
    ResetFiles();
    ResetBase();
}
