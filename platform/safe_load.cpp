// Loading DLLs from the system directory only (see safe_load.h), and the
// millisecond clock of winmm, which is not one of the system's known DLLs and
// so must not be an import of the executable: the loader would look for it in
// the program's folder first, before any of our code runs.
#include "safe_load.h"

#include <string.h>

namespace {

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFn)(DWORD flags);
typedef DWORD(WINAPI* TimeGetTimeFn)(void);

// GetProcAddress's result as the function type it really has (through the
// generic function pointer type, which the compiler accepts without warning).
template <typename Fn>
Fn ProcAs(FARPROC proc) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(proc));
}

// Present from Windows 8, and on Vista and 7 with update KB2533623. The
// LOAD_LIBRARY_SEARCH_* flags of LoadLibraryExA exist exactly where it does.
SetDefaultDllDirectoriesFn FindSetDefaultDllDirectories() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!kernel) return nullptr;
    return ProcAs<SetDefaultDllDirectoriesFn>(GetProcAddress(kernel, "SetDefaultDllDirectories"));
}

}  // namespace

namespace safe_load {

void HardenDllSearchLegacy() {
    // The program's own folder stays in the search; LoadSystemLibrary covers
    // the libraries we load ourselves.
    SetDllDirectoryA("");
}

HMODULE LoadSystemLibraryLegacy(const char* name) {
    char path[MAX_PATH];
    UINT dirLength = GetSystemDirectoryA(path, MAX_PATH);
    if (dirLength == 0 || dirLength >= MAX_PATH) return nullptr;
    size_t nameLength = strlen(name);
    bool separator = path[dirLength - 1] != '\\';
    if (dirLength + (separator ? 1 : 0) + nameLength >= MAX_PATH) return nullptr;
    if (separator) path[dirLength++] = '\\';
    memcpy(path + dirLength, name, nameLength + 1);
    // A full path fixes where the library itself comes from; the altered search
    // order makes the system look for its dependencies beside it (the system
    // directory) instead of in the program's folder.
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace safe_load

void HardenDllSearch() {
    SetDefaultDllDirectoriesFn setDefaultDllDirectories = FindSetDefaultDllDirectories();
    if (setDefaultDllDirectories && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    safe_load::HardenDllSearchLegacy();
}

HMODULE LoadSystemLibrary(const char* name) {
    if (FindSetDefaultDllDirectories()) return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return safe_load::LoadSystemLibraryLegacy(name);
}

// Declared in win.h in place of <mmsystem.h>'s import. winmm is loaded on the
// first call; where it cannot be, GetTickCount (the same milliseconds since
// start-up, coarser) stands in. The choice is made once, so that differences of
// two readings never mix the two clocks.
extern "C" DWORD WINAPI timeGetTime(void) {
    static bool looked = false;
    static TimeGetTimeFn clock = nullptr;
    if (!looked) {
        looked = true;
        HMODULE winmm = LoadSystemLibrary("winmm.dll");
        if (winmm) clock = ProcAs<TimeGetTimeFn>(GetProcAddress(winmm, "timeGetTime"));
    }
    return clock ? clock() : GetTickCount();
}

#ifdef _WIN32
// Declared in win.h in place of shellapi.h's import (see there). The system's
// own error when shell32 or the function cannot be had.
BOOL WINAPI LateShellExecuteExW(SHELLEXECUTEINFOW* info) {
    typedef BOOL(WINAPI * ShellExecuteExWFn)(SHELLEXECUTEINFOW*);
    static ShellExecuteExWFn shellExecute = nullptr;
    if (!shellExecute) {
        HMODULE shell = LoadSystemLibrary("shell32.dll");
        if (!shell) return FALSE;
        shellExecute = ProcAs<ShellExecuteExWFn>(GetProcAddress(shell, "ShellExecuteExW"));
        if (!shellExecute) return FALSE;
    }
    return shellExecute(info);
}
#endif
