// wait4pid.exe: waits until the process with the given decimal id has ended.
// The clean-up script calls it first ("<extractionDir>wait4pid %1") with the
// setup runner's id, so that its "del" lines run only once the runner, which
// lives in the folder they remove, has gone.
//
// A GUI program without a window: the script runs in a detached interpreter,
// and a console program started from there would open a console window.
//
// Exit codes: 0 the process has ended (or was not running); 1 bad argument;
// 2 still running after the time limit.
#include "win.h"

namespace {

// Long enough for any runner, short enough that a stuck one does not keep a
// script waiting forever.
const DWORD kLimitMs = 10 * 60 * 1000;

bool ParsePid(const char* p, DWORD& pid) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '"') ++p;
    unsigned long long value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        value = value * 10 + unsigned(*p - '0');
        if (value > 0xFFFFFFFFull) return false;
    }
    if (*p == '"') ++p;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p || digits == 0 || value == 0) return false;
    pid = DWORD(value);
    return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
    // Telling the shell we are idle stops its busy cursor at once.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);

    DWORD pid = 0;
    if (!ParsePid(arguments ? arguments : "", pid) || pid == GetCurrentProcessId()) return 1;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return 0;  // not running (any more)
    const DWORD r = WaitForSingleObject(process, kLimitMs);
    CloseHandle(process);
    return r == WAIT_OBJECT_0 ? 0 : 2;
}
