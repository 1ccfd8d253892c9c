// Stand-in for the payload's wait program: `wait4pid PID` returns once the
// process PID has ended (at once when there is no such process). The clean-up
// script calls it first, with the setup runner's process id, so that nothing
// is deleted while the runner still uses it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc < 2) return 0;
    char* end = nullptr;
    unsigned long pid = strtoul(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || pid == 0) return 1;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process) return 0;
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    return 0;
}
