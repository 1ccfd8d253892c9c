// Starting a program without elevation, for the scenarios that show the
// launcher's path without rights (the user's TMP). Wine gives every process a
// full, elevated token; its linked token is the limited one, and a process
// started with it sees TokenElevationTypeLimited and no elevation.
#ifndef ORVANE_TESTS_UNELEVATED_H
#define ORVANE_TESTS_UNELEVATED_H

#include "win.h"

// CreateProcessW's arguments, started with this process's linked (limited)
// token as a primary token. FALSE, with the last error, when there is no
// linked token or the start fails.
inline BOOL CreateProcessUnelevated(LPCWSTR application, LPWSTR commandLine, LPCWSTR directory,
                                    LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) return FALSE;
    TOKEN_LINKED_TOKEN linked = {};
    DWORD size = 0;
    const BOOL gotLinked = GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size);
    CloseHandle(token);
    if (!gotLinked) return FALSE;
    HANDLE primary = nullptr;
    const BOOL duplicated = DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                                             TokenPrimary, &primary);
    CloseHandle(linked.LinkedToken);
    if (!duplicated) return FALSE;
    const BOOL started = CreateProcessAsUserW(primary, application, commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                                              directory, startup, info);
    const DWORD error = GetLastError();
    CloseHandle(primary);
    SetLastError(error);
    return started;
}

#endif
