// bench_copy_probe LAUNCHER DIR\ : times what an elevated launcher run adds
// when it hands over a copy of itself (launcher/resource_file.*): the copy
// into DIR (read, write, the resources compared with the mapped image) and
// the copy's read-back. The launcher is mapped as an image, as when it runs,
// so the comparison with its resources is the real one. Prints the size and
// the milliseconds; removes the copy again. Never part of the tests.
#include <stdio.h>

#include "launcher/resource_file.h"
#include "launcher/state.h"
#include "streams/FileStream.h"
#include "win.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_copy_probe LAUNCHER DIR\\\n");
        return 2;
    }
    moduleInstance = reinterpret_cast<HINSTANCE>(LoadLibraryExA(argv[1], nullptr, DONT_RESOLVE_DLL_REFERENCES));
    if (!moduleInstance) {
        fprintf(stderr, "cannot map %s (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    RunToken token;
    token.readable = token.elevated = true;
    VqString dir(argv[2]);
    HANDLE scriptFile = CreateFileA(dir + "probe.bat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CreatedRecord created;
    const CreatedFiles& files = created.Files();
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    ResourceFile resource;
    bool ok;
    {
        FileStream script(scriptFile);
        QueryPerformanceCounter(&start);
        resource.Decide(token, argv[1]);
        ok = resource.Copy(dir, script, created);
        QueryPerformanceCounter(&end);
    }
    CloseHandle(scriptFile);
    printf("%s %llu bytes %.1f ms\n", ok ? "copied" : "FAILED", static_cast<unsigned long long>(resource.CopyBytes()),
           1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
    for (const VqString& f : files) DeleteFileA(f);
    DeleteFileA(dir + "probe.bat");
    return ok ? 0 : 1;
}
