#include "launcher/temp_root.h"

#include <cstring>

#include "launcher/paths.h"
#include "strings/VqString.h"

namespace {
typedef DWORD(WINAPI* TempPath2Fn)(DWORD, LPWSTR);

// A wide folder path ending in a backslash, as ANSI; false when it is no
// local "X:\\" path or has no form ANSI holds.
bool UseRoot(const WCHAR* folder, char* tempPath) {
    VqString ansi;
    if (folder[0] == 0 || folder[1] != ':' || folder[2] != '\\' || !AnsiFormOfPath(folder, ansi) ||
        ansi.GetLength() < 3 || ansi.GetLength() > MAX_PATH - 2)
        return false;
    std::strcpy(tempPath, ansi);
    if (tempPath[std::strlen(tempPath) - 1] != '\\') std::strcat(tempPath, "\\");
    return tempPath[1] == ':' && tempPath[2] == '\\';
}

bool SystemsTempFolder(char* tempPath) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    TempPath2Fn tempPath2 = kernel ? reinterpret_cast<TempPath2Fn>(reinterpret_cast<void (*)(void)>(
                                         GetProcAddress(kernel, "GetTempPath2W")))
                                   : nullptr;
    if (!tempPath2) return false;
    WCHAR wide[MAX_PATH];
    const DWORD n = tempPath2(MAX_PATH, wide);
    return n >= 1 && n <= MAX_PATH - 1 && UseRoot(wide, tempPath);
}

bool WindowsTempFolder(char* tempPath) {
    WCHAR wide[MAX_PATH + 6];
    const UINT n = GetSystemWindowsDirectoryW(wide, MAX_PATH);
    if (n < 3 || n >= MAX_PATH) return false;
    if (wide[n - 1] != '\\') wide[n] = '\\', wide[n + 1] = 0;
    const WCHAR temp[] = {'T', 'e', 'm', 'p', '\\', 0};
    size_t at = 0;
    while (wide[at]) ++at;
    for (size_t i = 0; i < 6; ++i) wide[at + i] = temp[i];
    return UseRoot(wide, tempPath);
}
}  // namespace

bool ReadTempPath(char* tempPath) {
    WCHAR wide[MAX_PATH];
    const DWORD w = GetTempPathW(MAX_PATH, wide);
    VqString exact;
    if (w >= 1 && w <= MAX_PATH - 1 && wide[1] == ':' && wide[2] == '\\' &&
        !ToCodePageExactly(wide, CP_ACP, exact)) {
        // A name ANSI cannot hold (a user name in another script): its short
        // form names the same folder in plain letters.
        VqString shortForm;
        if (!AnsiFormOfPath(wide, shortForm) || shortForm.GetLength() > MAX_PATH - 1) {
            DWORD n = GetTempPathA(MAX_PATH, tempPath);
            if (n < 1 || n > MAX_PATH - 1) std::strcpy(tempPath, "?");
            return false;
        }
        std::strcpy(tempPath, shortForm);
        if (tempPath[1] != ':' || tempPath[2] != '\\') std::strcpy(tempPath, kFallbackTempPath);
        return true;
    }
    // Held by ANSI: exactly what the ANSI call gives.
    DWORD n = GetTempPathA(MAX_PATH, tempPath);
    // Only a local "X:\..." path is usable; a UNC path, a failure or a path too
    // long for the buffer (which then holds nothing) all fall back to C:.
    if (n < 1 || n > MAX_PATH - 1 || tempPath[1] != ':' || tempPath[2] != '\\')
        std::strcpy(tempPath, kFallbackTempPath);
    return true;
}

TempRoot ChooseTempRoot(const RunToken& token, char* tempPath) {
    if (!RunsWithRights(token)) return ReadTempPath(tempPath) ? TempRoot::Ok : TempRoot::NoAnsiName;
    if (token.system && SystemsTempFolder(tempPath)) return TempRoot::Ok;
    if (WindowsTempFolder(tempPath)) return TempRoot::Ok;
    // Never the user's folder instead: that is what a run with rights must avoid.
    std::strcpy(tempPath, "%SystemRoot%\\Temp\\");
    return TempRoot::Unusable;
}
