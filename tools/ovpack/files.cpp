/*
 * Wraps the file-system calls the packer needs behind one UTF-8 interface, with a Windows branch
 * on the wide API and a POSIX branch. ListTree hands the walk to Walk, which reads each folder
 * through ReadDirectory, refuses links and anything neither file nor folder, and records files
 * under archive names joined with '\\'. Writing goes through CreateFresh, which creates
 * exclusively and without following a link; WriteWholeFile builds on it, and MakeParents and
 * MayWriteFile repeat the same link checks for folders and targets. NativeJoin, Join, DirectoryOf,
 * FullPath and IsInside map archive names to native paths and compare paths.
 */
#include "files.h"

#include <errno.h>
#include <stdlib.h>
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
#  include <fcntl.h>
#  include <io.h>
#  include <sys/utime.h>
#else
#  include <dirent.h>
#  include <fcntl.h>
#  include <limits.h>
#  include <unistd.h>
#endif

namespace files {
namespace {

#ifdef _WIN32
// The separator handed to the native calls; NativeJoin and Join insert it, while DirectoryOf on
// Windows and IsInside also accept '/'.
const char kNative = '\\';
typedef struct _stat64 StatBuf;

// Two passes: the first call only measures, the second fills the buffer. An empty input or a
// failed measure (n <= 0) gives an empty wide string.
std::wstring W(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}
// With length -1 the count includes the terminator, so the result holds n - 1 bytes, and n <= 1
// (an empty string or an error) gives an empty string.
std::string U(const wchar_t* wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string s(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &s[0], n, nullptr, nullptr);
    return s;
}
int StatPath(const std::string& p, StatBuf* st) { return _wstat64(W(p).c_str(), st); }
// A reparse point (symbolic link, junction) is reported as a link.
bool IsLinkPath(const std::string& p) {
    // A missing path gives INVALID_FILE_ATTRIBUTES and so counts as no link.
    DWORD a = GetFileAttributesW(W(p).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}
int MakeDir(const std::string& p) { return _wmkdir(W(p).c_str()); }
#else
const char kNative = '/';
typedef struct stat StatBuf;
int StatPath(const std::string& p, StatBuf* st) { return stat(p.c_str(), st); }
// lstat looks at the entry itself, so a link counts as one even when its target is missing.
bool IsLinkPath(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
// The 0777 is narrowed by the process umask.
int MakeDir(const std::string& p) { return mkdir(p.c_str(), 0777); }
#endif

// Fits a signed time into the 32-bit fields of Times: -5 gives 0, 0x100000000 gives 0xFFFFFFFF,
// anything between passes unchanged.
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
    // Only the birth time is asked for; the mask is checked because a file system may not supply
    // it, and then creation keeps the last write time.
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        t.creation = Clamp(sx.stx_btime.tv_sec);
#  endif
#endif
    return t;
}

// Names of the directory's children, without "." and "..".
bool ReadDirectory(const std::string& dir, std::vector<std::string>* names, std::string* error) {
#ifdef _WIN32
    WIN32_FIND_DATAW fd;
    // FindFirstFileW takes a pattern, so "*" is joined on; its failure message carries no reason,
    // unlike the POSIX one.
    HANDLE h = FindFirstFileW(W(NativeJoin(dir, "*")).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        *error = "cannot read directory " + dir;
        return false;
    }
    // FindFirstFileW already returned the first entry, hence the test at the end of the loop.
    do {
        if (wcscmp(fd.cFileName, L".") != 0 && wcscmp(fd.cFileName, L"..") != 0) names->push_back(U(fd.cFileName));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
#else
    DIR* d = opendir(dir.c_str());
    if (!d) {
        *error = "cannot read directory " + dir + ": " + strerror(errno);
        return false;
    }
    // readdir returns null both at the end and on an error; either stops the loop and the names
    // read so far are kept.
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
    }
    closedir(d);
#endif
    // The same order on every system.
    std::sort(names->begin(), names->end());
    return true;
}

// prefix is the archive path of dir with a trailing '\\' (empty at the top), so a child "a.txt" of
// "sub" is named "sub\\a.txt". backslash carries down whether any ancestor component held a '\\',
// marking every file below it. The first error ends the whole walk, leaving what was already
// appended in out and emptyDirs.
bool Walk(const std::string& dir, const std::string& prefix, bool backslash, std::vector<FoundFile>* out,
          std::vector<std::string>* emptyDirs, std::string* error) {
    std::vector<std::string> names;
    if (!ReadDirectory(dir, &names, error)) return false;
    // Recorded without the trailing separator: prefix "sub\\" gives "sub". The top folder itself
    // (empty prefix) is not recorded.
    if (names.empty() && !prefix.empty()) emptyDirs->push_back(prefix.substr(0, prefix.size() - 1));
    for (const std::string& n : names) {
        std::string path = NativeJoin(dir, n);
        std::string name = prefix + n;
        bool hasBackslash = backslash || n.find('\\') != std::string::npos;
        // Checked before stat, because stat follows links and would report the target.
        if (IsLinkPath(path)) {
            *error = "refusing the symbolic link " + path + ": links are not followed (copy the file or folder in instead)";
            return false;
        }
        // A very deep tree ends here: the format holds 255 characters per name.
        if (name.size() > 1024) {
            *error = "name far longer than an archive can hold: " + name;
            return false;
        }
        StatBuf st;
        if (StatPath(path, &st) != 0) {
            *error = "cannot read " + path + ": " + strerror(errno);
            return false;
        }
        // Folders recurse and regular files become entries; a device, pipe or socket ends the walk
        // with an error.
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

// An empty first part gives the child alone, and a trailing '/' or native separator is not
// doubled: "out/" and "a" give "out/a", "out" and "a" give "out", kNative, "a".
std::string NativeJoin(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    char last = a.back();
    if (last == '/' || last == kNative) return a + b;
    return a + kNative + b;
}

bool ListTree(const std::string& dir, std::vector<FoundFile>* out, std::vector<std::string>* emptyDirs,
              std::string* error) {
    // Checked first so that a missing or non-folder argument gets this message rather than the
    // read failure of ReadDirectory.
    if (!IsDirectory(dir)) {
        *error = "not a directory: " + dir;
        return false;
    }
    return Walk(dir, "", false, out, emptyDirs, error);
}

bool ListDirectory(const std::string& dir, std::vector<std::string>* names, std::string* error) {
    return ReadDirectory(dir, names, error);
}

FILE* Open(const std::string& path, const char* mode) {
#ifdef _WIN32
    // _wfopen takes the mode as a wide string too, so it is converted like the path.
    return _wfopen(W(path).c_str(), W(mode).c_str());
#else
    return fopen(path.c_str(), mode);
#endif
}

// The loop runs at most twice: an exclusive create, and if the name is taken by a regular file,
// that file is removed and the create tried once more; a second collision (attempt > 0) fails.
// planted is set when a link or other non-regular entry blocks the path, or when the new Windows
// handle cannot be checked.
FILE* CreateFresh(const std::string& path, std::string* error, bool* planted, bool readBack) {
    if (planted) *planted = false;
    for (int attempt = 0;; ++attempt) {
#ifdef _WIN32
        // CREATE_NEW fails on anything there, a link included; the handle is
        // checked once more for a reparse point before anything is written.
        HANDLE h = CreateFileW(W(path).c_str(), GENERIC_WRITE | (readBack ? GENERIC_READ : 0), 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info;
            if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                CloseHandle(h);
                if (planted) *planted = true;
                *error = "refusing to write " + path + ": it is a link (reparse point)";
                return nullptr;
            }
            // From here the CRT descriptor owns the handle, so closing the FILE or the descriptor
            // closes it; readBack picks read-write access and "w+b" so the file can be rewound and
            // read.
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (readBack ? _O_RDWR : _O_WRONLY) | _O_BINARY);
            if (fd < 0) {
                CloseHandle(h);
                *error = "cannot create " + path;
                return nullptr;
            }
            FILE* f = _fdopen(fd, readBack ? "w+b" : "wb");
            if (!f) {
                _close(fd);
                *error = "cannot create " + path;
            }
            return f;
        }
        const DWORD code = GetLastError();
        const bool taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        const std::string reason = "error " + std::to_string(code);
#else
        // O_CREAT with O_EXCL fails on any existing entry, O_NOFOLLOW refuses a link in the last
        // component, and O_CLOEXEC keeps the descriptor out of child processes.
        const int fd = open(path.c_str(), (readBack ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FILE* f = fdopen(fd, readBack ? "w+b" : "wb");
            if (!f) {
                *error = "cannot create " + path + ": " + strerror(errno);
                close(fd);
            }
            return f;
        }
        // Only EEXIST leads to the replace step; every other errno ends the attempt with its text
        // as the reason.
        const bool taken = errno == EEXIST;
        const std::string reason = strerror(errno);
#endif
        if (!taken || attempt > 0) {
            *error = "cannot create " + path + ": " + reason;
            return nullptr;
        }
        // Only a plain file of that name goes (removing a link removes the
        // link, never what it points to); then one more exclusive try.
        if (IsLinkPath(path) || !IsRegularFile(path)) {
            if (planted) *planted = true;
            *error = "refusing to write " + path + ": something other than a regular file (a link, a folder) is there";
            return nullptr;
        }
        if (!Remove(path)) {
            *error = "cannot replace " + path + ": " + strerror(errno);
            return nullptr;
        }
    }
}

// Reads 64 KiB at a time until fread returns 0, then ferror tells a read error from the end of the
// file. out is cleared only after the open succeeded, so a failed open leaves it as it was.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* out, std::string* error) {
    FILE* f = Open(path, "rb");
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

// An empty vector skips fwrite. fclose is checked too because buffered bytes are written there; on
// any failure the half-written file is removed so no truncated file is left.
bool WriteWholeFile(const std::string& path, const std::vector<unsigned char>& data, std::string* error) {
    FILE* f = CreateFresh(path, error);
    if (!f) return false;
    bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
    if (fclose(f) != 0) ok = false;
    if (!ok) {
        *error = "cannot write " + path;
        Remove(path);
    }
    return ok;
}

bool IsDirectory(const std::string& path) {
    StatBuf st;
    return StatPath(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t SizeOf(const std::string& path) {
    StatBuf st;
    // stat follows links, so a link reports its target's size; -1 covers a missing path.
    return StatPath(path, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool IsRegularFile(const std::string& path) {
    StatBuf st;
    return StatPath(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
    StatBuf st;
    // A dangling link fails stat, so IsLinkPath is asked as well to count it.
    return StatPath(path, &st) == 0 || IsLinkPath(path);
}

bool Remove(const std::string& path) {
#ifdef _WIN32
    return _wremove(W(path).c_str()) == 0;
#else
    return remove(path.c_str()) == 0;
#endif
}

bool Rename(const std::string& from, const std::string& to) {
#ifdef _WIN32
    // MOVEFILE_REPLACE_EXISTING makes Windows replace an existing target as POSIX rename does.
    return MoveFileExW(W(from).c_str(), W(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return rename(from.c_str(), to.c_str()) == 0;
#endif
}

// "a/b.txt" gives "a", "/b" gives "/", "b" gives "."; on Windows "C:\\b" gives "C:\\" so a drive
// root keeps its separator.
std::string DirectoryOf(const std::string& path) {
    size_t cut = path.find_last_of(kNative == '/' ? "/" : "/\\");
    if (cut == std::string::npos) return ".";
    if (cut == 0) return path.substr(0, 1);
#ifdef _WIN32
    if (cut == 2 && path[1] == ':') return path.substr(0, 3);
#endif
    return path.substr(0, cut);
}

std::string FullPath(const std::string& path) {
#ifdef _WIN32
    wchar_t buffer[32768];
    // On failure, or when the buffer would be too small, the path is returned as given.
    DWORD n = GetFullPathNameW(W(path).c_str(), 32768, buffer, nullptr);
    if (n == 0 || n >= 32768) return path;
    std::string full = U(buffer);
    while (full.size() > 3 && (full.back() == '\\' || full.back() == '/')) full.pop_back();
    return full;
#else
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer)) return buffer;
    // Not there yet: its folder resolved, and its own name.
    size_t cut = path.find_last_of('/');
    std::string dir = cut == std::string::npos ? "." : path.substr(0, cut ? cut : 1);
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    if (realpath(dir.c_str(), buffer)) return NativeJoin(buffer, base);
    return path;
#endif
}

// dir must match the start of path character by character, and the match must end at a separator
// so "/data2" is not inside "/data"; a dir ending in the separator, such as "/", supplies it
// itself. On Windows case is ignored and '/' equals '\\'.
bool IsInside(const std::string& path, const std::string& dir) {
    if (path.size() < dir.size()) return false;
    auto same = [](char a, char b) {
#ifdef _WIN32
        if (a == '/') a = '\\';
        if (b == '/') b = '\\';
        return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
#else
        return a == b;
#endif
    };
    for (size_t i = 0; i < dir.size(); ++i)
        if (!same(path[i], dir[i])) return false;
    return path.size() == dir.size() || path[dir.size()] == kNative || path[dir.size()] == '/' ||
           dir.back() == kNative;
}

std::string SelfPath() {
#ifdef _WIN32
    wchar_t buffer[32768];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    // n == 32768 means the name was cut short, which gives empty.
    if (n == 0 || n >= 32768) return std::string();
    return U(buffer);
#else
    char buffer[PATH_MAX];
    // readlink does not add a terminator, hence one byte kept free and the '\0' written after the
    // n bytes.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    buffer[n] = '\0';
    return buffer;
#endif
}

// "sub\\a.txt" under "out" becomes "out/sub/a.txt" on POSIX; on Windows the '\\' stay as they are.
std::string Join(const std::string& root, const std::string& archiveName) {
    std::string native = archiveName;
    std::replace(native.begin(), native.end(), '\\', kNative);
    return NativeJoin(root, native);
}

// For "a/b/c" with only "a" present, missing collects "a/b/c" then "a/b", and the loop below
// creates them in reverse, "a/b" first.
bool MakeDirectories(const std::string& dir, std::string* error) {
    // Up to the nearest folder that exists, then down again creating each.
    auto separator = [](char c) { return c == '/' || c == kNative; };
    std::vector<std::string> missing;
    std::string p = dir;
    // "out/" is "out" (the Windows runtime does not find a folder by a name
    // ending in a separator), but "/" and "C:\" stay.
    while (p.size() > 1 && separator(p.back()) && !(p.size() == 3 && p[1] == ':')) p.pop_back();
    // An empty p, as when no component of a relative path exists, ends the climb; every collected
    // name is then created.
    while (!p.empty() && !IsDirectory(p)) {
        missing.push_back(p);
        size_t cut = p.size();
        while (cut > 0 && !separator(p[cut - 1])) --cut;   // the last component
        while (cut > 0 && separator(p[cut - 1])) --cut;    // and the separators before it
        p.resize(cut);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // A failed MakeDir is accepted when the folder exists afterwards, for example when made
        // meanwhile; errno is kept before Exists can change it.
        if (MakeDir(*it) != 0 && !IsDirectory(*it)) {
            const int code = errno;
            *error = Exists(*it) ? "not a directory: " + *it : "cannot create directory " + *it + ": " + strerror(code);
            return false;
        }
    }
    return true;
}

// Walks archiveName up to its last '\\', so the file name itself is never created: "a\\b\\f.txt"
// under root handles "a", then "a/b". Each existing component is checked with IsLinkPath before
// stat because stat follows links. Unlike MakeDirectories, a failed MakeDir is an error here even
// if the folder appeared meanwhile.
bool MakeParents(const std::string& root, const std::string& archiveName, std::string* error) {
    StatBuf st;
    if (!MakeDirectories(root, error)) return false;
    std::string path = root;
    size_t start = 0;
    for (;;) {
        size_t sep = archiveName.find('\\', start);
        if (sep == std::string::npos) return true;
        path = NativeJoin(path, archiveName.substr(start, sep - start));
        start = sep + 1;
        if (IsLinkPath(path)) {
            *error = "refusing to write through " + path + " (a symbolic link)";
            return false;
        }
        if (StatPath(path, &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                *error = "refusing to write through " + path + " (not a directory)";
                return false;
            }
            continue;
        }
        if (MakeDir(path) != 0) {
            *error = "cannot create directory " + path + ": " + strerror(errno);
            return false;
        }
    }
}

bool MayWriteFile(const std::string& path) {
    if (IsLinkPath(path)) return false;
    StatBuf st;
    // A path stat cannot read, such as a missing one, may be written; a dangling link was already
    // refused above.
    if (StatPath(path, &st) != 0) return true;
    return S_ISREG(st.st_mode);
}

// Only access and write time are set; the creation time in Times is not, and failures are ignored.
void SetTimes(const std::string& path, const Times& times) {
#ifdef _WIN32
    struct _utimbuf t;
    t.actime = times.lastAccess;
    t.modtime = times.lastWrite;
    _wutime(W(path).c_str(), &t);
#else
    // Never through a link that replaced the file meanwhile.
    struct timespec t[2];
    t[0].tv_sec = static_cast<time_t>(times.lastAccess);
    t[0].tv_nsec = 0;
    t[1].tv_sec = static_cast<time_t>(times.lastWrite);
    t[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
#endif
}

void MakeExecutable(const std::string& path) {
#ifdef _WIN32
    (void)path;
#else
    struct stat st;
    // Adds execute for owner, group and others to the current mode; & 07777 keeps the permission,
    // setuid, setgid and sticky bits only.
    if (stat(path.c_str(), &st) == 0) chmod(path.c_str(), (st.st_mode | 0111) & 07777);
#endif
}

}  // namespace files
