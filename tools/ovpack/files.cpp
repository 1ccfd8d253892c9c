#include "files.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#  include <direct.h>
#  include <sys/utime.h>
#else
#  include <dirent.h>
#  include <fcntl.h>
#  include <unistd.h>
#  include <utime.h>
#endif

namespace files {
namespace {

#ifdef _WIN32
const char kNative = '\\';
typedef struct _stat64 StatBuf;
int StatPath(const char* p, StatBuf* st) { return _stat64(p, st); }
int LStatPath(const char* p, StatBuf* st) { return _stat64(p, st); }
bool IsLink(const StatBuf&) { return false; }
#else
const char kNative = '/';
typedef struct stat StatBuf;
int StatPath(const char* p, StatBuf* st) { return stat(p, st); }
int LStatPath(const char* p, StatBuf* st) { return lstat(p, st); }
bool IsLink(const StatBuf& st) { return S_ISLNK(st.st_mode); }
#endif

uint32_t Clamp(int64_t seconds) {
    if (seconds < 0) return 0;
    if (seconds > 0xFFFFFFFFll) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(seconds);
}

Times TimesOf(const std::string& path, const StatBuf& st) {
    Times t;
    t.lastWrite = Clamp(st.st_mtime);
    t.lastAccess = Clamp(st.st_atime);
#ifdef _WIN32
    (void)path;
    t.creation = Clamp(st.st_ctime);   // the creation time on Windows
#else
    // Linux keeps the birth time only in statx; without it the last write is
    // the best stand-in (st_ctime is the inode change time, not a creation).
    t.creation = t.lastWrite;
#  if defined(STATX_BTIME)
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        t.creation = Clamp(sx.stx_btime.tv_sec);
#  endif
#endif
    return t;
}

std::string NativeJoin(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    char last = a.back();
    if (last == '/' || last == kNative) return a + b;
    return a + kNative + b;
}

// Names of the directory's children, without "." and "..".
bool ReadDirectory(const std::string& dir, std::vector<std::string>* names, std::string* error) {
#ifdef _WIN32
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(NativeJoin(dir, "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        *error = "cannot read directory " + dir;
        return false;
    }
    do {
        if (strcmp(fd.cFileName, ".") != 0 && strcmp(fd.cFileName, "..") != 0) names->push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
#else
    DIR* d = opendir(dir.c_str());
    if (!d) {
        *error = "cannot read directory " + dir + ": " + strerror(errno);
        return false;
    }
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
    }
    closedir(d);
#endif
    return true;
}

bool Walk(const std::string& dir, const std::string& prefix, bool backslash, std::vector<FoundFile>* out,
          std::vector<std::string>* emptyDirs, std::string* error) {
    std::vector<std::string> names;
    if (!ReadDirectory(dir, &names, error)) return false;
    if (names.empty() && !prefix.empty()) emptyDirs->push_back(prefix.substr(0, prefix.size() - 1));
    for (const std::string& n : names) {
        std::string path = NativeJoin(dir, n);
        std::string name = prefix + n;
        bool hasBackslash = backslash || n.find('\\') != std::string::npos;
        // A link loop or a very deep tree ends here: the format holds 255
        // characters per name.
        if (name.size() > 255) {
            *error = "name longer than 255 characters: " + name;
            return false;
        }
        StatBuf st;
        if (StatPath(path.c_str(), &st) != 0) {
            *error = "cannot read " + path + ": " + strerror(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!Walk(path, name + '\\', hasBackslash, out, emptyDirs, error)) return false;
        } else if (S_ISREG(st.st_mode)) {
            FoundFile f;
            f.name = name;
            f.path = path;
            f.size = static_cast<uint64_t>(st.st_size);
            f.times = TimesOf(path, st);
            f.backslashInName = hasBackslash;
            out->push_back(f);
        } else {
            *error = "not a regular file or directory: " + path;
            return false;
        }
    }
    return true;
}

}  // namespace

bool ListTree(const std::string& dir, std::vector<FoundFile>* out, std::vector<std::string>* emptyDirs,
              std::string* error) {
    if (!IsDirectory(dir)) {
        *error = "not a directory: " + dir;
        return false;
    }
    return Walk(dir, "", false, out, emptyDirs, error);
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* out, std::string* error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    out->clear();
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

bool IsDirectory(const std::string& path) {
    StatBuf st;
    return StatPath(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    StatBuf st;
    return StatPath(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(const std::string& root, const std::string& archiveName) {
    std::string native = archiveName;
    std::replace(native.begin(), native.end(), '\\', kNative);
    return NativeJoin(root, native);
}

bool MakeParents(const std::string& root, const std::string& archiveName, std::string* error) {
    StatBuf st;
    if (StatPath(root.c_str(), &st) != 0) {
#ifdef _WIN32
        int made = _mkdir(root.c_str());
#else
        int made = mkdir(root.c_str(), 0777);
#endif
        if (made != 0 && !IsDirectory(root)) {
            *error = "cannot create directory " + root + ": " + strerror(errno);
            return false;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        *error = "not a directory: " + root;
        return false;
    }
    std::string path = root;
    size_t start = 0;
    for (;;) {
        size_t sep = archiveName.find('\\', start);
        if (sep == std::string::npos) return true;
        path = NativeJoin(path, archiveName.substr(start, sep - start));
        start = sep + 1;
        if (LStatPath(path.c_str(), &st) == 0) {
            if (IsLink(st) || !S_ISDIR(st.st_mode)) {
                *error = "refusing to write through " + path + " (not a plain directory)";
                return false;
            }
            continue;
        }
#ifdef _WIN32
        int made = _mkdir(path.c_str());
#else
        int made = mkdir(path.c_str(), 0777);
#endif
        if (made != 0) {
            *error = "cannot create directory " + path + ": " + strerror(errno);
            return false;
        }
    }
}

bool MayWriteFile(const std::string& path) {
    StatBuf st;
    if (LStatPath(path.c_str(), &st) != 0) return true;
    return !IsLink(st) && S_ISREG(st.st_mode);
}

void SetTimes(const std::string& path, const Times& times) {
#ifdef _WIN32
    struct _utimbuf t;
    t.actime = times.lastAccess;
    t.modtime = times.lastWrite;
    _utime(path.c_str(), &t);
#else
    struct utimbuf t;
    t.actime = static_cast<time_t>(times.lastAccess);
    t.modtime = static_cast<time_t>(times.lastWrite);
    utime(path.c_str(), &t);
#endif
}

}  // namespace files
