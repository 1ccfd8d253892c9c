// Runs in a folder that holds a planted winmm.dll (see planted_dll.sh) and loads
// winmm the way the launcher does, in the way chosen by its argument:
//   harden     HardenDllSearch, then a plain LoadLibraryA("winmm.dll"), then timeGetTime
//   clock      timeGetTime only, with the search left as it is
//   legacy     the ways taken where kernel32 has no SetDefaultDllDirectories
//   unguarded  a plain LoadLibraryA("winmm.dll") only (the test expects the plant to load)
//   shell      ShellExecuteExW as the launcher calls it, starting this probe with
//              "exit7": shell32 is not loaded before the first call, then from
//              the system directory, and the started program runs (exit code 7)
// Exit code 0 when the winmm in the process is the one of the system directory
// (for "unguarded": whatever was loaded); the test itself looks for the plant's marker.
#include "safe_load.h"

#include <stdio.h>
#include <string.h>

namespace {

// The full path of the loaded module, empty when it is not loaded.
bool LoadedPath(const char* module, char* path, DWORD size) {
    HMODULE m = GetModuleHandleA(module);
    return m && GetModuleFileNameA(m, path, size) > 0;
}

bool LoadedWinmmPath(char* path, DWORD size) { return LoadedPath("winmm.dll", path, size); }

bool IsInSystemDirectory(const char* path) {
    char dir[MAX_PATH];
    UINT n = GetSystemDirectoryA(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    return _strnicmp(path, dir, n) == 0 && (path[n] == '\\' || dir[n - 1] == '\\');
}

int CheckWinmm(const char* mode) {
    char path[MAX_PATH];
    if (!LoadedWinmmPath(path, MAX_PATH)) {
        printf("%s: winmm is not loaded\n", mode);
        return 2;
    }
    printf("%s: winmm from %s\n", mode, path);
    return IsInSystemDirectory(path) ? 0 : 3;
}

int CheckShell() {
    char path[MAX_PATH];
    if (LoadedPath("shell32.dll", path, MAX_PATH)) {
        printf("shell: shell32 is loaded before the first start: %s\n", path);
        return 5;
    }
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 6;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpFile = self;
    info.lpParameters = L"exit7";
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info) || !info.hProcess) {
        printf("shell: the start failed, error %lu\n", GetLastError());
        return 7;
    }
    WaitForSingleObject(info.hProcess, 30000);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    if (code != 7) {
        printf("shell: the started probe ended with %lu\n", code);
        return 8;
    }
    if (!LoadedPath("shell32.dll", path, MAX_PATH)) {
        printf("shell: shell32 is not loaded after the start\n");
        return 9;
    }
    printf("shell: shell32 from %s\n", path);
    return IsInSystemDirectory(path) ? 0 : 10;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    const char* mode = argv[1];
    if (strcmp(mode, "harden") == 0) {
        HardenDllSearch();
        // With the search restricted, even a plain load by name finds the system's copy.
        LoadLibraryA("winmm.dll");
        if (int rc = CheckWinmm(mode)) return rc;
        DWORD first = timeGetTime();
        Sleep(20);
        if (timeGetTime() - first == 0) {
            printf("harden: the clock does not move\n");
            return 4;
        }
        return 0;
    }
    if (strcmp(mode, "clock") == 0) {
        timeGetTime();
        return CheckWinmm(mode);
    }
    if (strcmp(mode, "legacy") == 0) {
        safe_load::HardenDllSearchLegacy();
        if (!safe_load::LoadSystemLibraryLegacy("winmm.dll")) {
            printf("legacy: winmm could not be loaded\n");
            return 2;
        }
        return CheckWinmm(mode);
    }
    if (strcmp(mode, "shell") == 0) return CheckShell();
    if (strcmp(mode, "exit7") == 0) return 7;
    if (strcmp(mode, "unguarded") == 0) {
        LoadLibraryA("winmm.dll");
        char path[MAX_PATH];
        if (LoadedWinmmPath(path, MAX_PATH)) printf("unguarded: winmm from %s\n", path);
        return 0;
    }
    return 64;
}
