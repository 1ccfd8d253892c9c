// ovpack's commands, callable in-process (the tests do) as well as from main.
#ifndef ORVANE_OVPACK_OVPACK_H
#define ORVANE_OVPACK_OVPACK_H

#include <stdint.h>

// Exit codes; the help text documents them too.
enum Exit {
    kExitOk = 0,
    kExitUsage = 1,         // bad command line
    kExitIo = 2,            // a file could not be read, written or created
    kExitNotFound = 3,      // no such archive resource in the executable, or not an executable
    kExitMalformed = 4,     // the archive's structure lies outside the archive
    kExitDamaged = 5,       // a stream does not inflate to its recorded size with a good Adler-32, or a
                            // file is also another entry's folder
    kExitUnsafe = 6,        // an entry name would escape the target directory or is refused on Windows,
                            // or a file name cannot be stored (Windows-1252, links)
    kExitMissingFolder = 7, // build: the payload folder is unusable (payload/payload_rules.txt): missing, a
                            // file, an archive folder missing or unknown, no SETUPBASE\\Zelvan.exe or wait4pid.exe
    kExitNotLauncher = 8,   // build: the stub is not an Orvane Setup launcher
    kExitTooLarge = 9,      // build: the image would pass the maximum size
    kExitPathTooLong = 10,  // build: an entry path would pass Windows' path limit in a typical temp folder
    kExitSigning = 11,      // build: osslsigncode missing or signing failed
    kExitExists = 12,       // extract: a file exists and --force was not given
    kExitBranding = 13,     // build, brand: a splash picture or icon the launcher cannot show
    kExitStubLayout = 14,   // build: the stub's headers or resource tree are damaged, or laid out in a way
                            // the tool does not rewrite
};

// Largest image `build` writes. The launcher is a 32-bit program that maps
// its whole image into an address space of 2 GiB, which also holds the
// system's DLLs, its heap and stacks; 1 GiB leaves room for those on any
// machine, and the archive format's 32-bit offsets stay far from their end.
constexpr uint64_t kMaxImageSize = 1ull << 30;

// Longest entry name `build` accepts: the launcher unpacks to
// <temp>\OVGSetup<n>\<name>, and a path must stay below Windows' 260
// characters (259 and the terminator). A typical temp folder
// C:\Users\<20-character user name>\AppData\Local\Temp\ takes 49 characters,
// OVGSetup32767\ 14 more: 259 - 49 - 14 = 196.
constexpr uint32_t kMaxEntryPath = 196;

// Runs one command line (argv[0] is the program name; arguments in UTF-8);
// returns the exit code.
int RunOvpack(int argc, char** argv);

#endif
