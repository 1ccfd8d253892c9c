// ovpack's commands, callable in-process (the tests do) as well as from main.
#ifndef ORVANE_OVPACK_OVPACK_H
#define ORVANE_OVPACK_OVPACK_H

// Exit codes; the help text documents them too.
enum Exit {
    kExitOk = 0,
    kExitUsage = 1,       // bad command line
    kExitIo = 2,          // a file could not be read, written or created
    kExitNotFound = 3,    // no such archive resource in the executable, or not an executable
    kExitMalformed = 4,   // the archive's structure lies outside the archive
    kExitDamaged = 5,     // a stream does not inflate to its recorded size with a good Adler-32
    kExitUnsafe = 6,      // an entry name would escape the target directory, or a file name cannot be stored
};

// Runs one command line (argv[0] is the program name); returns the exit code.
int RunOvpack(int argc, char** argv);

#endif
