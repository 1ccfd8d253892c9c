// ov_unelevated.exe PROGRAM [ARGS...]: runs PROGRAM without elevation (this
// process's linked, limited token), waits for it and ends with its exit code.
// A test helper for the launcher's path without rights under Wine, where
// every process is elevated otherwise; never shipped.
//   ov_unelevated.exe --check   prints "elevated=<0|1> type=<1|2|3>" of itself
#include "unelevated.h"

#include <stdio.h>
#include <wchar.h>

namespace {
const WCHAR* SkipProgramName(const WCHAR* p) {
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    } else {
        while (*p > L' ') ++p;
    }
    while (*p && *p <= L' ') ++p;
    return p;
}
}  // namespace

int main() {
    const WCHAR* tail = SkipProgramName(GetCommandLineW());
    if (wcscmp(tail, L"--check") == 0) {
        HANDLE token = nullptr;
        TOKEN_ELEVATION elevation = {};
        TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
        DWORD size = 0;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
        GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size);
        printf("elevated=%lu type=%d\n", static_cast<unsigned long>(elevation.TokenIsElevated), static_cast<int>(type));
        return 0;
    }
    if (!*tail) {
        fprintf(stderr, "usage: ov_unelevated PROGRAM [ARGS...] | --check\n");
        return 2;
    }
    size_t length = wcslen(tail);
    WCHAR* commandLine = new WCHAR[length + 1];
    wcscpy(commandLine, tail);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessUnelevated(nullptr, commandLine, nullptr, &startup, &info)) {
        fprintf(stderr, "ov_unelevated: cannot start (error %lu)\n", static_cast<unsigned long>(GetLastError()));
        return 2;
    }
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    delete[] commandLine;
    return static_cast<int>(code);
}
