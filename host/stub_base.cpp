// Host stand-in: base calls. Behaviour is plain and documented in winstub_base.h.
#include "stub_internal.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <set>
#include <string>

namespace {
LANGID g_userLang = 0x0409;
LANGID g_systemLang = 0x0409;
DWORD g_time = 0;
DWORD g_timeStep = 0;
std::string g_moduleFileName = "C:\\OrvaneSetup.exe";
std::set<std::string> g_missingProcs;
int g_kernel32Marker;   // any stable address stands for the module handle
size_t g_allocLimit = static_cast<size_t>(-1);

// Memory blocks: a "handle" is the block's own address (all blocks are fixed).
void* Allocate(size_t bytes, bool zero) {
    if (bytes > g_allocLimit) return nullptr;
    void* p = std::malloc(bytes ? bytes : 1);
    if (p && zero) std::memset(p, 0, bytes);
    return p;
}
}

namespace stub {
void SetLangIds(LANGID user, LANGID system) { g_userLang = user; g_systemLang = system; }
void SetTime(DWORD ms) { g_time = ms; }
void AdvanceTimePerCall(DWORD ms) { g_timeStep = ms; }
void SetModuleFileName(const char* path) { g_moduleFileName = path; }
void SetProcAvailable(const char* name, bool available) {
    if (available) g_missingProcs.erase(name); else g_missingProcs.insert(name);
}
void SetAllocLimit(size_t bytes) { g_allocLimit = bytes; }
void ResetBase() {
    g_allocLimit = static_cast<size_t>(-1);
    g_userLang = g_systemLang = 0x0409;
    g_time = 0;
    g_timeStep = 0;
    g_moduleFileName = "C:\\OrvaneSetup.exe";
    g_missingProcs.clear();
}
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
    std::strncpy(buffer, g_moduleFileName.c_str(), size - 1);
    buffer[size - 1] = '\0';
    return static_cast<DWORD>(std::strlen(buffer));
}

LANGID GetUserDefaultLangID(void) { return g_userLang; }
LANGID GetSystemDefaultLangID(void) { return g_systemLang; }

DWORD timeGetTime(void) {
    DWORD now = g_time;
    g_time += g_timeStep;
    return now;
}

namespace stub {
void PassTime(DWORD ms) { g_time += ms; }
}

// Read by GetProcAddress in the file stand-in, which owns the free-space calls.
namespace stub {
bool ProcAvailable(const char* name) { return g_missingProcs.count(name) == 0; }
}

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
