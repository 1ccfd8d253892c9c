// The test library's one export and the little runtime it needs without a C
// library: the compiler may call memcpy/memset for copies, and any code that
// passes floating-point values references _fltused.
#include "client_runtime.h"

extern "C" {
int _fltused = 0;

void* __cdecl memcpy(void* dst, const void* src, decltype(sizeof 0) n) {
    char* d = static_cast<char*>(dst);
    const char* s = static_cast<const char*>(src);
    while (n--) *d++ = *s++;
    return dst;
}

void* __cdecl memset(void* dst, int c, decltype(sizeof 0) n) {
    char* d = static_cast<char*>(dst);
    while (n--) *d++ = static_cast<char>(c);
    return dst;
}

// Runs every check; returns the number that failed and stores how many ran.
__declspec(dllexport) int __cdecl vq_client_run(VqReport report, int* checksRun) {
    CheckLog log = {report, 0, 0};
    RawAbiChecks(log);
    ClassChecks(log);
    FailureChecks(log);
    *checksRun = log.run;
    return log.failed;
}
}
