// What the Microsoft-ABI test library shares between its translation units. It
// is built freestanding: no Microsoft headers or runtime exist here, so the few
// helpers it needs are its own.
#ifndef ORVANE_VQSTRING_CLIENT_RUNTIME_H
#define ORVANE_VQSTRING_CLIENT_RUNTIME_H

// The host program's callback: one call per failed check.
typedef void(__cdecl* VqReport)(const char* file, int line, const char* what);

struct CheckLog {
    VqReport report;
    int run;
    int failed;
};

inline bool Check(CheckLog& log, bool ok, const char* file, int line, const char* what) {
    ++log.run;
    if (!ok) {
        ++log.failed;
        log.report(file, line, what);
    }
    return ok;
}
#define CHECK(cond) Check(log, (cond), __FILE__, __LINE__, #cond)

inline bool TextIs(const char* a, const char* b) {
    if (!a || !b) return a == b;
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}
inline bool BytesAre(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The raw entry points, called through hand-made Microsoft frames.
void RawAbiChecks(CheckLog& log);
// Every member through the C++ class, as a Microsoft compiler lowers it.
void ClassChecks(CheckLog& log);
// Failures inside the members, caught as structured exceptions.
void FailureChecks(CheckLog& log);

// The platform runtime's formatter (msvcrt.dll), imported by the test library.
extern "C" int __cdecl _snprintf(char* buffer, decltype(sizeof 0) count, const char* format, ...);

#endif
