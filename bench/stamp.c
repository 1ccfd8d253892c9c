/* Runs a command and prints when it started and ended on the clock of Wine's
 * debug timestamps (host tool, for bench/startup.py):
 *
 *   stamp COMMAND [ARG...]   -> "stamp <start s> <end s>" on stderr
 *
 * Wine's timestamps (WINEDEBUG=+timestamp) are its tick count, read from
 * CLOCK_MONOTONIC_RAW, in seconds with millisecond digits; so are these. The
 * command's own stderr (the trace) passes through. */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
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
    if (waitpid(pid, &status, 0) != pid) return 2;
    double end = Now();
    fprintf(stderr, "stamp %.4f %.4f\n", start, end);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
