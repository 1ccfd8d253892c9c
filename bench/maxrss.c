/* Runs a command and prints its peak memory and wall time (host tool):
 *
 *   maxrss [--no-samples] COMMAND [ARG...]
 *     -> "<maxrss KiB> <wall ms> <exit status> <start ns> <anon KiB> <file KiB>"
 *
 * maxrss is ru_maxrss from wait4() on the command's process. Under Wine the
 * Windows program runs in that very process (wine execs its loader in place),
 * so this is the program's own peak resident set (Linux VmHWM), which is also
 * what Wine reports as PeakWorkingSetSize. Processes the program starts are
 * detached by Wine and do not count. The figure also covers the process
 * before its exec, which is why this is a small C program and not a script:
 * a forked interpreter would put its own size into every figure.
 *
 * anon and file split the resident set into private memory (RssAnon: heap,
 * stacks, anything copied or read into memory) and pages mapped from files
 * (RssFile: libraries, and executable sections the loader maps rather than
 * reads). Linux keeps no peak of these, so they are sampled from
 * /proc/PID/status every millisecond while the command runs, the highest
 * sample of each (a spike shorter than that can be missed). --no-samples
 * leaves them out (0) and just waits, for runs that are timed.
 *
 * start is the real-time clock (ns since 1970) just before the fork.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void Sample(pid_t pid, long* anon, long* file) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) return;
    long v;
    while (fgets(line, sizeof line, f)) {
        if (sscanf(line, "RssAnon: %ld", &v) == 1 && v > *anon) *anon = v;
        if (sscanf(line, "RssFile: %ld", &v) == 1 && v > *file) *file = v;
    }
    fclose(f);
}

int main(int argc, char** argv) {
    int sample = 1;
    if (argc > 1 && strcmp(argv[1], "--no-samples") == 0) {
        sample = 0;
        --argc;
        ++argv;
    }
    if (argc < 2) {
        fputs("usage: maxrss [--no-samples] COMMAND [ARG...]\n", stderr);
        return 2;
    }
    struct timespec t0, t1, start;
    clock_gettime(CLOCK_REALTIME, &start);
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    long anon = 0, file = 0;
    const struct timespec tick = {0, 1000000};
    for (;;) {
        pid_t r = wait4(pid, &status, sample ? WNOHANG : 0, &usage);
        if (r == pid) break;
        if (r < 0) return 2;
        Sample(pid, &anon, &file);
        nanosleep(&tick, NULL);
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double ms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
    printf("%ld %.1f %d %lld %ld %ld\n", usage.ru_maxrss, ms,
           WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
           (long long)start.tv_sec * 1000000000LL + start.tv_nsec, anon, file);
    return 0;
}
