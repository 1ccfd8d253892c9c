/* Zelvan.exe of the benchmark payload: a setup runner that does nothing, so
 * that a timed launcher run is the launcher's own work and nothing after it.
 *
 * Without BENCH_RECORD in the environment it exits at once. With it, it first
 * appends "start=<FILETIME ticks>\n" to the file that BENCH_RECORD names: its
 * own start, from GetSystemTimePreciseAsFileTime, which under Wine is the
 * host's real-time clock, so the harness can set it against the moment it
 * started the launcher.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    char path[MAX_PATH];
    FILETIME now;
    (void)instance, (void)previous, (void)commandLine, (void)show;
    GetSystemTimePreciseAsFileTime(&now);
    DWORD n = GetEnvironmentVariableA("BENCH_RECORD", path, sizeof path);
    if (n == 0 || n >= sizeof path) return 0;
    FILE* f = fopen(path, "a");
    if (!f) return 1;
    fprintf(f, "start=%llu\n", ((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime);
    fclose(f);
    return 0;
}
