// The few file-system operations ovpack needs, for POSIX and for Windows.
// Names inside the tool are archive names: components separated by '\\'.
#ifndef ORVANE_OVPACK_FILES_H
#define ORVANE_OVPACK_FILES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace files {

struct Times {
    uint32_t creation = 0;     // seconds since 1970 (UTC), clamped to 32 bits
    uint32_t lastWrite = 0;
    uint32_t lastAccess = 0;
};

struct FoundFile {
    std::string name;   // relative to the packed directory, '\\' separated
    std::string path;   // native path to read it from
    uint64_t size = 0;
    Times times;
    bool backslashInName = false;   // a native name holds '\\' (POSIX): it would read as a separator
};

// Every regular file below `dir`, recursively; empty directories are reported
// in `emptyDirs` (the format stores files only). On failure returns false with
// a message in `error`.
bool ListTree(const std::string& dir, std::vector<FoundFile>* out, std::vector<std::string>* emptyDirs,
              std::string* error);

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* out, std::string* error);

bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

// Native path of an archive name below `root`.
std::string Join(const std::string& root, const std::string& archiveName);

// Creates `root` itself if missing, then every directory of `archiveName`'s
// parent path below `root`. Refuses (false) when an existing component below
// root is not a plain directory (e.g. a symbolic link that could lead out).
bool MakeParents(const std::string& root, const std::string& archiveName, std::string* error);

// Whether a file may be written at `path`: false when something other than a
// regular file (a directory, a symbolic link, a device) is there.
bool MayWriteFile(const std::string& path);

void SetTimes(const std::string& path, const Times& times);

}  // namespace files

#endif
