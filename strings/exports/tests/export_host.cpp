// Carries the VqString exports exactly as the launcher does (same objects, same
// export definitions), loads the Microsoft-ABI test library from its own
// folder and lets it call every entry point. A library loaded into this
// process binds its imports to this executable's export table.
// Exit code: 0 when every check passed.
#include "win.h"

#include <stdio.h>
#include <string.h>

namespace {

typedef void(__cdecl* Report)(const char* file, int line, const char* what);
typedef int(__cdecl* RunChecks)(Report report, int* checksRun);

// A failed check, or with line 0 a note of what a check saw.
void __cdecl PrintFailure(const char* file, int line, const char* what) {
    const char* base = strrchr(file, '/');
    base = base ? base + 1 : file;
    if (line == 0)
        printf("  %s\n", what);
    else
        printf("%s:%d: check failed: %s\n", base, line, what);
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "vqstring_client.dll";
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    char* slash = n ? strrchr(path, '\\') : nullptr;
    if (!slash || (slash - path) + 1 + strlen(name) >= sizeof path) {
        printf("cannot tell this program's folder\n");
        return 2;
    }
    strcpy(slash + 1, name);

    HMODULE lib = LoadLibraryA(path);
    if (!lib) {
        printf("LoadLibrary(%s) failed: error %lu\n", path, GetLastError());
        return 2;
    }
    RunChecks run = reinterpret_cast<RunChecks>(
        reinterpret_cast<void*>(GetProcAddress(lib, "vq_client_run")));
    if (!run) {
        printf("%s has no vq_client_run\n", name);
        return 2;
    }
    int checks = 0;
    int failed = run(PrintFailure, &checks);
    printf("%s: %d checks, %d failed\n", name, checks, failed);
    FreeLibrary(lib);
    return failed == 0 && checks > 0 ? 0 : 1;
}
