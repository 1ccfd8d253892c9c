// The few file-system operations ovpack needs, for POSIX and for Windows.
// Paths are UTF-8 on both (the Windows build uses the wide calls, so any name
// the file system holds can be read and reported). Names inside the tool are
// archive names: components separated by '\\'.
#ifndef ORVANE_OVPACK_FILES_H
#define ORVANE_OVPACK_FILES_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace files {

struct Times {
    uint32_t creation = 0;     // seconds since 1970 (UTC), clamped to 32 bits
    uint32_t lastWrite = 0;
    uint32_t lastAccess = 0;
};

struct FoundFile {
    std::string name;   // relative to the packed directory, '\\' separated, UTF-8
    std::string path;   // native path to read it from
    uint64_t size = 0;
    Times times;
    bool backslashInName = false;   // a native name holds '\\' (POSIX): it would read as a separator
};

// Every regular file below `dir`, recursively; empty directories are reported
// in `emptyDirs` (the format stores files only). Symbolic links (and other
// reparse points) are refused, not followed. On failure returns false with a
// message in `error`.
bool ListTree(const std::string& dir, std::vector<FoundFile>* out, std::vector<std::string>* emptyDirs,
              std::string* error);

// Names of the children of `dir` (not "." and ".."), sorted; false with a
// message when it cannot be read.
bool ListDirectory(const std::string& dir, std::vector<std::string>* names, std::string* error);

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* out, std::string* error);
bool WriteWholeFile(const std::string& path, const std::vector<unsigned char>& data, std::string* error);

FILE* Open(const std::string& path, const char* mode);
// Creates `path` for writing, exclusively and without following a link: a
// link planted there is never written through. A regular file already there
// (left by an interrupted run) is removed first; anything else there (a link,
// a folder, a device) fails with `*planted` set. Null with a message on failure.
// readBack: opened for reading as well ("w+b"), for a scratch file read again.
FILE* CreateFresh(const std::string& path, std::string* error, bool* planted = nullptr, bool readBack = false);
bool IsDirectory(const std::string& path);
// The size of a file in bytes, or -1.
int64_t SizeOf(const std::string& path);
bool IsRegularFile(const std::string& path);
bool Exists(const std::string& path);   // anything, links included
bool Remove(const std::string& path);
// Replaces `to` with `from` (the last step of writing a file whole).
bool Rename(const std::string& from, const std::string& to);
// The absolute form of a path (its folder resolved, links included, when it exists).
std::string FullPath(const std::string& path);
// Whether `path` is `dir` or lies below it (both full paths).
bool IsInside(const std::string& path, const std::string& dir);
// The folder part of a path ("." when there is none).
std::string DirectoryOf(const std::string& path);
// The program's own file, or empty.
std::string SelfPath();

// Native path of an archive name below `root`.
std::string Join(const std::string& root, const std::string& archiveName);
// Native path of a child below a folder.
std::string NativeJoin(const std::string& dir, const std::string& child);

// Creates the directory `dir` and every missing folder above it.
bool MakeDirectories(const std::string& dir, std::string* error);

// Creates `root` itself if missing, then every directory of `archiveName`'s
// parent path below `root`. Refuses (false) when an existing component below
// root is not a plain directory (e.g. a symbolic link that could lead out).
bool MakeParents(const std::string& root, const std::string& archiveName, std::string* error);

// Whether a file may be written at `path`: false when something other than a
// regular file (a directory, a symbolic link, a device) is there.
bool MayWriteFile(const std::string& path);

void SetTimes(const std::string& path, const Times& times);

// Lets everyone run the file, as a built program is (POSIX; nothing on Windows).
void MakeExecutable(const std::string& path);

}  // namespace files

#endif
