/* Runs a command and prints when it started and ended on the clock of Wine's
 * debug timestamps, and how its processor time grew meanwhile (host tool, for
 * bench/startup.py):
 *
 *   stamp COMMAND [ARG...]   -> on stderr: "cpu <s> <ns>" lines while it runs,
 *                               then "stamp <start s> <end s> <cpu ns>"
 *
 * Wine's timestamps (WINEDEBUG=+timestamp) are its tick count, read from
 * CLOCK_MONOTONIC_RAW, in seconds with millisecond digits; so are these. The
 * "cpu" lines are samples, about every half millisecond, of the processor
 * time the command's threads have used so far (the sum of their
 * /proc/PID/task/TID/schedstat run times, in ns), each written only when it
 * has grown: set against the trace's marks, they tell which phase used the
 * processor and which waited. The last figure is the whole process's user +
 * system time (wait4). The command's own stderr (the trace) passes through. */
#define _GNU_SOURCE
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

/* Run time of every thread of pid so far, in ns; -1 once it has gone. Threads
 * that have ended already are not counted: a sample may dip, which the reader
 * ignores. */
static long long RunTime(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* d = opendir(path);
    if (!d) return -1;
    long long sum = 0;
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        if (e->d_name[0] == '.') continue;
        char file[320];
        snprintf(file, sizeof file, "/proc/%d/task/%s/schedstat", (int)pid, e->d_name);
        FILE* f = fopen(file, "r");
        if (!f) continue;
        long long ns = 0;
        if (fscanf(f, "%lld", &ns) == 1) sum += ns;
        fclose(f);
    }
    closedir(d);
    return sum;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs("usage: stamp COMMAND [ARG...]\n", stderr);
        return 2;
    }
    double start = Now();
    pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    long long last = 0;
    const struct timespec pause = {0, 500000};
    for (;;) {
        pid_t r = wait4(pid, &status, WNOHANG, &usage);
        if (r == pid) break;
        if (r < 0) return 2;
        long long ns = RunTime(pid);
        if (ns > last) {
            fprintf(stderr, "cpu %.4f %lld\n", Now(), ns);
            last = ns;
        }
        nanosleep(&pause, NULL);
    }
    double end = Now();
    long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
    fprintf(stderr, "stamp %.4f %.4f %lld\n", start, end, cpu);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
