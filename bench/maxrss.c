/* Runs a command and prints its peak resident set and wall time (host tool):
 *
 *   maxrss COMMAND [ARG...]   ->   "<maxrss KiB> <wall ms> <exit status> <start ns>"
 *
 * start is the real-time clock (ns since 1970) just before the fork.
 * The peak is ru_maxrss from wait4() on the command's process. Under Wine the
 * Windows program runs in that very process (wine execs its loader in place),
 * so this is the program's own peak resident set (Linux VmHWM), which is also
 * what Wine reports as PeakWorkingSetSize. Processes the program starts are
 * detached by Wine and do not count. The figure also covers the process
 * before its exec, which is why this is a small C program and not a script:
 * a forked interpreter would put its own size into every figure.
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <fcntl.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs("usage: maxrss COMMAND [ARG...]\n", stderr);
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
    if (wait4(pid, &status, 0, &usage) < 0) return 2;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double ms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
    printf("%ld %.1f %d %lld\n", usage.ru_maxrss, ms, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
           (long long)start.tv_sec * 1000000000LL + start.tv_nsec);
    return 0;
}
