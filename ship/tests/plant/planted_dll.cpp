// A DLL that someone put next to a downloaded program under a system DLL's
// name (the test copies it as winmm.dll). When anything loads it, it leaves
// the file "planted-dll-loaded" beside itself. It exports timeGetTime, so that
// a program importing winmm statically starts with it.
#define WIN32_LEAN_AND_MEAN  // no <mmsystem.h>: this DLL defines timeGetTime itself
#include <windows.h>

extern "C" __declspec(dllexport) DWORD WINAPI timeGetTime(void) { return 12345; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameA(instance, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return TRUE;
    char* slash = path + n;
    while (slash > path && slash[-1] != '\\' && slash[-1] != '/') --slash;
    lstrcpyA(slash, "planted-dll-loaded");
    HANDLE marker = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    return TRUE;
}
