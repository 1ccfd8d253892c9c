// Host stand-in: files, paths, free space and the runtime's directory calls.
// The model is described in winstub_file.h.
#include "stub_internal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Scripted figures for one drive, read by both free-space calls. The defaults give 1 GiB free out
// of 4 GiB with 4096-byte clusters (8 × 512).
struct DiskSpace {
    ULONGLONG freeToCaller = 1ull << 30;
    ULONGLONG totalFree = 1ull << 30;
    ULONGLONG totalBytes = 4ull << 30;
    DWORD sectorsPerCluster = 8;
    DWORD bytesPerSector = 512;
};

struct Drive {
    std::string root;                   // host directory, no trailing '/' unless "/"
    std::vector<std::string> cwd;       // components below the root
    char shown = 0;                     // the letter as the last _chdir spelt it
};

// One entry per handle. dev and ino identify the underlying file, so sharing, locks and corrupt
// reads match across handles and across names for the same file.
struct OpenFile {
    int fd;
    DWORD access;
    DWORD share;
    dev_t dev;
    ino_t ino;
    // Reported by GetFileInformationByHandle. Any value other than FILE_ATTRIBUTE_NORMAL also
    // makes it report size 0.
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    bool link = false;   // a symbolic link opened as itself (a reparse point)
};

// A byte range taken by LockFile. handle lets UnlockFile and CloseHandle find one handle's ranges,
// and dev/ino let overlaps be found across handles.
struct LockedRange {
    uintptr_t handle;
    dev_t dev;
    ino_t ino;
    ULONGLONG offset;
    ULONGLONG length;
};

// ReadFile flips the byte at offset in any read of this file whose span covers it.
struct CorruptRead {
    dev_t dev;
    ino_t ino;
    ULONGLONG offset;
};

// What the tests script and what the code opened; ResetFiles puts back these
// defaults (after closing the handles and removing the scratch directories).
struct Files {
    // Keyed by upper-case letter. A drive without an entry cannot be resolved to host paths.
    std::map<char, Drive> drives;
    char currentDrive = 'C';
    std::map<uintptr_t, OpenFile> files;
    std::vector<LockedRange> locks;
    // Looked up with operator[], so a drive that has a root but was never scripted reports the
    // DiskSpace defaults.
    std::map<char, DiskSpace> space;
    std::optional<std::string> tempPath = std::string("C:\\TEMP\\");   // none: GetTempPathA fails
    std::vector<std::string> scratchDirs;
    std::optional<ULONGLONG> writeBudget;   // none: the disk never fills
    bool shortWrite = false;
    std::vector<std::string> failCreate;
    std::vector<std::pair<std::string, int>> failDelete;   // prefix, times left (-1: always)
    std::vector<std::string> failMkdir;
    // Collects, in write order, the bytes written through handles opened on a symbolic link
    // itself.
    std::string linkWrites;
    std::vector<CorruptRead> corruptReads;
};
Files g;
// Handles step by 4 from this start, so they stay non-zero and distinct from INVALID_HANDLE_VALUE.
// ResetFiles does not reset this counter, so values are not reused within a run.
uintptr_t g_nextHandle = 0x10000;

// A Windows path resolved to its drive and its components below the root.
struct WinPath {
    char drive = 'C';
    char shown = 'C';   // the drive letter as spelt, which a current directory keeps
    std::vector<std::string> parts;
};

// Builds the normalised form used for failure prefixes and the length check. 'C' with {"A","b"}
// gives "C:\A\b", and no parts gives "C:\".
std::string Join(char drive, const std::vector<std::string>& parts) {
    std::string s(1, drive);
    s += ":\\";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) s += '\\';
        s += parts[i];
    }
    return s;
}

// Falls back to the upper-case key when the drive has no entry or no spelling recorded by _chdir.
char ShownLetter(char drive) {
    auto it = g.drives.find(drive);
    return it == g.drives.end() || !it->second.shown ? drive : it->second.shown;
}

const std::vector<std::string>& DriveCwd(char drive) {
    // A static empty vector, so the returned reference stays valid for drives without an entry.
    static const std::vector<std::string> root;
    auto it = g.drives.find(drive);
    return it == g.drives.end() ? root : it->second.cwd;
}

// Resolves a Windows path against the current drive and directories. Fails for
// null, empty, UNC, malformed and over-long paths; the drive need not exist.
bool Parse(const char* path, WinPath& out) {
    if (!path || !*path) return false;
    std::string s(path);
    // Forward slashes are accepted as separators by converting them before any other check.
    std::replace(s.begin(), s.end(), '/', '\\');
    std::string rest;
    // With a drive letter, "C:x" is relative to that drive's own current directory, while "C:\x"
    // starts at its root.
    if (s.size() >= 2 && s[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
        out.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
        out.shown = s[0];
        rest = s.substr(2);
        out.parts = (!rest.empty() && rest[0] == '\\') ? std::vector<std::string>() : DriveCwd(out.drive);
    } else if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
        return false;   // network paths are not modelled
    } else {
        out.drive = g.currentDrive;
        out.shown = ShownLetter(out.drive);
        rest = s;
        // rest is non-empty here because an empty path returned above. A leading backslash means
        // the current drive's root.
        out.parts = (rest[0] == '\\') ? std::vector<std::string>() : DriveCwd(out.drive);
    }
    // Checked after the drive prefix is removed, so a second colon or a wildcard anywhere in the
    // rest fails.
    for (unsigned char c : rest)
        if (c < 32 || std::strchr(":*?\"<>|", c)) return false;
    size_t pos = 0;
    // The <= bound makes the segment after the last backslash count too. Empty and "." segments
    // vanish, and ".." pops but never climbs above the root, so "\a\..\..\b" gives {"b"}.
    while (pos <= rest.size()) {
        size_t end = rest.find('\\', pos);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(pos, end - pos);
        if (part == "..") {
            if (!out.parts.empty()) out.parts.pop_back();
        } else if (!part.empty() && part != ".") {
            out.parts.push_back(part);
        }
        pos = end + 1;
    }
    // The limit applies to the normalised path and leaves room for the terminator within MAX_PATH.
    return Join(out.drive, out.parts).size() <= MAX_PATH - 1;
}

// The host path of a resolved Windows path; false when its drive has no root.
bool ToHost(const WinPath& p, std::string& host) {
    // Each component is tried exactly first and, if absent, matched case-insensitively against the
    // parent's entries, so differently cased Windows names find host files.
    auto it = g.drives.find(p.drive);
    if (it == g.drives.end()) return false;
    host = it->second.root;
    bool parentExists = true;
    for (const std::string& part : p.parts) {
        std::string dir = host;
        // Avoids a double slash when the root is "/".
        std::string candidate = (host == "/" ? "" : host) + "/" + part;
        struct stat st;
        // Once one component has no match, the rest are appended as spelt without further lookup,
        // so the result names where a new file or directory would go.
        if (parentExists && lstat(candidate.c_str(), &st) != 0) {
            parentExists = false;
            if (DIR* d = opendir(dir.c_str())) {
                while (dirent* e = readdir(d)) {
                    if (strcasecmp(e->d_name, part.c_str()) == 0) {
                        candidate = (host == "/" ? "" : host) + "/" + e->d_name;
                        parentExists = true;
                        break;
                    }
                }
                closedir(d);
            }
        }
        host = candidate;
    }
    return true;
}

bool Resolve(const char* path, WinPath& win, std::string& host) {
    return Parse(path, win) && ToHost(win, host);
}

// Case-insensitive prefix match on the joined form, so "c:\tmp" matches both "C:\TMP\x" and
// "C:\TMPX".
bool HasPrefix(const std::vector<std::string>& prefixes, const std::string& full) {
    for (const std::string& p : prefixes)
        if (full.size() >= p.size() && strncasecmp(full.c_str(), p.c_str(), p.size()) == 0) return true;
    return false;
}

// A new handle for an open file (never null, never INVALID_HANDLE_VALUE).
HANDLE Keep(const OpenFile& file) {
    const uintptr_t h = g_nextHandle;
    g_nextHandle += 4;
    g.files[h] = file;
    return reinterpret_cast<HANDLE>(h);
}

OpenFile* Find(HANDLE h) {
    auto it = g.files.find(reinterpret_cast<uintptr_t>(h));
    return it == g.files.end() ? nullptr : &it->second;
}

bool Overlaps(ULONGLONG aOff, ULONGLONG aLen, ULONGLONG bOff, ULONGLONG bLen) {
    // Treats ranges as half-open, and a zero-length range overlaps nothing. [0,10) and [10,15) do
    // not overlap, while [0,10) and [9,10) do.
    return aLen && bLen && aOff < bOff + bLen && bOff < aOff + aLen;
}

// Checks both directions: each existing open's share mode must allow the new access, and the new
// share mode must allow each existing access. A reader sharing only FILE_SHARE_READ blocks a new
// writer, and a new open sharing nothing is refused while any data handle remains.
bool ShareConflict(dev_t dev, ino_t ino, DWORD access, DWORD share) {
    const DWORD data = GENERIC_READ | GENERIC_WRITE;
    if (!(access & data)) return false;   // attribute-only opens take part in no sharing check
    for (const auto& entry : g.files) {
        const OpenFile& o = entry.second;
        if (o.dev != dev || o.ino != ino || !(o.access & data)) continue;
        if (((access & GENERIC_READ) && !(o.share & FILE_SHARE_READ)) ||
            ((access & GENERIC_WRITE) && !(o.share & FILE_SHARE_WRITE)) ||
            ((o.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) ||
            ((o.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)))
            return true;
    }
    return false;
}

// Only a leading letter and colon count. A null or relative path means the current drive.
char DriveOf(const char* path) {
    if (path && path[0] && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    return g.currentDrive;
}

bool DiskOf(LPCSTR path, DiskSpace& out) {
    // Paths starting with two separators (network roots) are rejected before the drive lookup.
    if (path && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) return false;
    char drive = DriveOf(path);
    if (!g.drives.count(drive)) return false;
    out = g.space[drive];
    return true;
}

// Hands a runtime path result out the way _getcwd does: into the caller's
// buffer, or into a new malloc'ed one of at least `size` bytes.
char* Deliver(const std::string& s, char* buffer, int size) {
    // The required size counts the terminator. When allocating, the buffer is at least that large,
    // or size bytes if size is larger; a size of 0 or less means exactly what is needed.
    size_t need = s.size() + 1;
    if (!buffer) {
        size_t n = std::max(need, size > 0 ? static_cast<size_t>(size) : 0);
        buffer = static_cast<char*>(std::malloc(n));
        if (!buffer) { errno = ENOMEM; return nullptr; }
    } else if (size <= 0) {
        errno = EINVAL;
        return nullptr;
    } else if (static_cast<size_t>(size) < need) {
        errno = ERANGE;
        return nullptr;
    }
    std::memcpy(buffer, s.c_str(), need);
    return buffer;
}

// nftw callback. With FTW_DEPTH, files are visited before their directory and remove handles both
// kinds. Errors are ignored and the walk continues.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

bool IsDirectory(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace stub {
void SetDriveRoot(char drive, const char* hostRoot) {
    // Letters are stored upper-case to match the keys Parse produces.
    char d = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
    // A null or empty root removes the drive, so paths on it stop resolving.
    if (!hostRoot || !*hostRoot) {
        g.drives.erase(d);
        return;
    }
    std::string root(hostRoot);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // Replacing the entry also clears its current directory and its shown letter.
    g.drives[d] = Drive{root, {}, 0};
}

std::string MakeScratchDir() {
    const char* base = std::getenv("TMPDIR");
    // Prefers TMPDIR, falling back to /tmp. mkdtemp replaces the XXXXXX suffix in place.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ovstub.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // An empty string signals failure. A created directory is recorded so ResetFiles removes it.
    if (!mkdtemp(buf.data())) return std::string();
    g.scratchDirs.push_back(buf.data());
    return buf.data();
}

std::string HostPath(const char* windowsPath) {
    WinPath win;
    std::string host;
    // Empty when the path cannot be resolved. Otherwise the host path may name something that does
    // not exist yet.
    return Resolve(windowsPath, win, host) ? host : std::string();
}

void SetTempPath(const char* path) {
    // A null path makes GetTempPathA return 0.
    g.tempPath = path ? std::optional<std::string>(path) : std::nullopt;
}

void SetDiskFree(char drive, ULONGLONG freeToCaller, ULONGLONG totalFree, ULONGLONG totalBytes) {
    DiskSpace& s = g.space[static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))];
    s.freeToCaller = freeToCaller;
    s.totalFree = totalFree;
    s.totalBytes = totalBytes;
}

void SetDiskFree(char drive, ULONGLONG freeBytes) {
    DiskSpace& s = g.space[static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))];
    // Sets both free figures to one value and raises the total if needed, keeping the total at
    // least the free figure. With a total of 4 GiB, setting 8 GiB free makes the total 8 GiB.
    SetDiskFree(drive, freeBytes, freeBytes, std::max(s.totalBytes, freeBytes));
}

void SetDiskGeometry(char drive, DWORD sectorsPerCluster, DWORD bytesPerSector) {
    DiskSpace& s = g.space[static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))];
    s.sectorsPerCluster = sectorsPerCluster;
    s.bytesPerSector = bytesPerSector;
}

// The budget is shared by all later writes. shortWrite decides whether a write cut short still
// reports success.
void FailWritesAfter(ULONGLONG bytes, bool shortWrite) {
    g.writeBudget = bytes;
    g.shortWrite = shortWrite;
}

void FailCreate(const char* pathPrefix) { g.failCreate.push_back(pathPrefix); }
void FailDelete(const char* pathPrefix, int times) { g.failDelete.emplace_back(pathPrefix, times); }
void FailMkdir(const char* pathPrefix) { g.failMkdir.push_back(pathPrefix); }

int OpenHandleCount() { return static_cast<int>(g.files.size()); }
const std::string& LinkWrites() { return g.linkWrites; }

// Identifies the file by device and inode, so reads through any handle or name see the corruption.
// A path that cannot be stat'd adds nothing.
void CorruptReads(const char* windowsPath, ULONGLONG offset) {
    WinPath win;
    std::string host;
    struct stat st;
    if (Resolve(windowsPath, win, host) && ::stat(host.c_str(), &st) == 0)
        g.corruptReads.push_back(CorruptRead{st.st_dev, st.st_ino, offset});
}

bool IdentityOf(HANDLE file, unsigned long long& dev, unsigned long long& ino) {
    OpenFile* f = Find(file);
    if (!f) return false;
    dev = f->dev;
    ino = f->ino;
    return true;
}

// Uses lstat, so a symbolic link is identified as itself, matching handles opened with
// FILE_FLAG_OPEN_REPARSE_POINT.
bool IdentityOfPath(const char* windowsPath, unsigned long long& dev, unsigned long long& ino) {
    WinPath win;
    std::string host;
    struct stat st;
    if (!Resolve(windowsPath, win, host) || ::lstat(host.c_str(), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

void ResetFiles() {
    // Descriptors are closed and scratch trees removed first, because the assignment below forgets
    // both lists.
    for (auto& entry : g.files) ::close(entry.second.fd);
    for (const std::string& dir : g.scratchDirs) nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    g = Files();
}
}  // namespace stub

namespace {
// Declared ahead because CreateFileA, defined before it, calls it.
HANDLE CreateFileWithoutRecord(LPCSTR path, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags = 0);
}

// Records the descriptor of a file it created (host/winstub_security.h).
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE) {
    HANDLE created = CreateFileWithoutRecord(path, access, shareMode, disposition, flags);
    // Only a call with a creating disposition records security and runs the post-create hook.
    // Opens with OPEN_EXISTING do neither.
    if (created != INVALID_HANDLE_VALUE && disposition != OPEN_EXISTING) {
        stub::RecordSecurity("CreateFileA", path, security);
        stub::RunAfterCreate(path);
    }
    return created;
}

namespace {
HANDLE CreateFileWithoutRecord(LPCSTR path, DWORD access, DWORD shareMode, DWORD disposition, DWORD fileFlags) {
    // The pre-create hook runs before resolution, so it sees every creating call, even one that
    // later fails.
    if (disposition != OPEN_EXISTING) stub::BeforeCreate(path);
    WinPath win;
    std::string host;
    // FailCreate prefixes stop opens as well as creates, matched on the normalised path.
    if (!Resolve(path, win, host) || HasPrefix(g.failCreate, Join(win.drive, win.parts)))
        return INVALID_HANDLE_VALUE;
    // A drive root can be opened only with OPEN_EXISTING, backup semantics and no data access.
    const bool rootDirectory = win.parts.empty() && disposition == OPEN_EXISTING &&
                               (fileFlags & FILE_FLAG_BACKUP_SEMANTICS) && !(access & (GENERIC_READ | GENERIC_WRITE));
    if (win.parts.empty() && !rootDirectory) return INVALID_HANDLE_VALUE;   // a drive's root is no file
    // path is non-empty here because Parse rejected empty paths. A trailing separator means a
    // directory was named.
    char last = path[std::strlen(path) - 1];
    if ((last == '\\' || last == '/') && !rootDirectory) return INVALID_HANDLE_VALUE;   // names a directory

    struct stat st;
    const bool noFollow = (fileFlags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
    // stat follows links, so without FILE_FLAG_OPEN_REPARSE_POINT a link opens as its target and
    // the link branch below is not taken.
    bool exists = (noFollow ? lstat(host.c_str(), &st) : stat(host.c_str(), &st)) == 0;
    const bool dataAccess = (access & (GENERIC_READ | GENERIC_WRITE | GENERIC_ALL | FILE_APPEND_DATA)) != 0;
    if (exists && S_ISLNK(st.st_mode)) {   // only seen without following (noFollow)
        // The link itself, as Windows opens a reparse point: what is written
        // goes to the link's own data (stub::LinkWrites), never to its target.
        int fd = ::open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return INVALID_HANDLE_VALUE;
        // FILE_APPEND_DATA is widened to GENERIC_WRITE so WriteFile accepts the handle. Writes
        // then go to linkWrites rather than to this O_PATH descriptor.
        return Keep(OpenFile{fd, access | ((access & FILE_APPEND_DATA) ? GENERIC_WRITE : 0), shareMode, st.st_dev,
                             st.st_ino, FILE_ATTRIBUTE_REPARSE_POINT, true});
    }
    // Directories open only as attribute handles. Any data access falls through to the directory
    // rejection below.
    if (exists && disposition == OPEN_EXISTING && !dataAccess && S_ISDIR(st.st_mode) &&
        (fileFlags & FILE_FLAG_BACKUP_SEMANTICS)) {
        // The directory itself, for its attributes and descriptor.
        int fd = ::open(host.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) return INVALID_HANDLE_VALUE;
        return Keep(OpenFile{fd, access, shareMode, st.st_dev, st.st_ino, FILE_ATTRIBUTE_DIRECTORY});
    }
    // Appending only: a writer whose every write lands at the end.
    const bool append = (access & FILE_APPEND_DATA) && !(access & GENERIC_WRITE);
    // Append-only access counts as writing for the sharing check and for WriteFile.
    if (append) access |= GENERIC_WRITE;
    if (exists && S_ISDIR(st.st_mode)) return INVALID_HANDLE_VALUE;
    bool truncate = false;
    int openFlags = O_CLOEXEC;
    switch (disposition) {
    case CREATE_NEW:
        if (exists) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        openFlags |= O_CREAT | O_EXCL;
        break;
    // CREATE_ALWAYS truncates after the sharing check instead of using O_TRUNC, so a refused open
    // leaves the file intact.
    case CREATE_ALWAYS: openFlags |= O_CREAT; truncate = exists; break;
    case OPEN_EXISTING: if (!exists) return INVALID_HANDLE_VALUE; break;
    case OPEN_ALWAYS: openFlags |= O_CREAT; break;
    // Any other disposition fails.
    default: return INVALID_HANDLE_VALUE;
    }
    // Sharing is decided before anything is truncated, as on Windows.
    if (exists && ShareConflict(st.st_dev, st.st_ino, access, shareMode)) return INVALID_HANDLE_VALUE;

    bool r = (access & GENERIC_READ) != 0, w = (access & GENERIC_WRITE) != 0;
    // An open with neither read nor write access still needs a host mode, so it gets O_RDONLY.
    openFlags |= (r && w) ? O_RDWR : w ? O_WRONLY : O_RDONLY;
    if (append) openFlags |= O_APPEND;
    // The 0666 mode is filtered by the process umask.
    int fd = ::open(host.c_str(), openFlags, 0666);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    // If ftruncate fails, for instance on a read-only descriptor, truncation by path is tried
    // before giving up.
    if (truncate && ::ftruncate(fd, 0) != 0 && ::truncate(host.c_str(), 0) != 0) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // Identity is taken from the opened descriptor, so a newly created file gets its real dev/ino.
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return Keep(OpenFile{fd, access, shareMode, st.st_dev, st.st_ino, FILE_ATTRIBUTE_NORMAL});
}
}  // namespace

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    OpenFile* f = Find(file);
    struct stat st;
    if (!f || !info || fstat(f->fd, &st) != 0) return FALSE;
    std::memset(info, 0, sizeof *info);
    info->dwFileAttributes = f->attributes;
    // Device and inode stand in for volume serial and file index, so two handles on one file
    // compare equal. dev is truncated to 32 bits.
    info->dwVolumeSerialNumber = static_cast<DWORD>(f->dev);
    // Directories and links report size 0.
    const ULONGLONG size = f->attributes == FILE_ATTRIBUTE_NORMAL ? static_cast<ULONGLONG>(st.st_size) : 0;
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size);
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    info->nFileIndexHigh = static_cast<DWORD>(static_cast<ULONGLONG>(f->ino) >> 32);
    info->nFileIndexLow = static_cast<DWORD>(f->ino);
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED) {
    if (done) *done = 0;
    OpenFile* f = Find(file);
    if (!f || !(f->access & GENERIC_READ)) return FALSE;
    if (count == 0) return TRUE;
    // The start offset maps corrupt offsets into the buffer. If lseek fails, start is -1 and no
    // byte is flipped.
    const off_t start = ::lseek(f->fd, 0, SEEK_CUR);
    DWORD total = 0;
    // Loops until count bytes arrive or end of file. EINTR retries; any other error fails with
    // done left at 0.
    while (total < count) {
        ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + total, count - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FALSE;
        }
        if (n == 0) break;
        total += static_cast<DWORD>(n);
    }
    for (const CorruptRead& c : g.corruptReads) {
        // Example: a 50-byte read starting at 100, with a corrupt offset of 120, flips buffer[20].
        // An offset of 150 lies outside that read.
        if (c.dev == f->dev && c.ino == f->ino && start >= 0 && c.offset >= static_cast<ULONGLONG>(start) &&
            c.offset < static_cast<ULONGLONG>(start) + total)
            static_cast<unsigned char*>(buffer)[c.offset - static_cast<ULONGLONG>(start)] ^= 0xFF;
    }
    if (done) *done = total;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED) {
    if (done) *done = 0;
    OpenFile* f = Find(file);
    if (!f || !(f->access & GENERIC_WRITE)) return FALSE;
    if (count == 0) return TRUE;
    // Writes through a link handle never reach the disk and ignore the budget.
    if (f->link) {
        g.linkWrites.append(static_cast<const char*>(buffer), count);
        if (done) *done = count;
        return TRUE;
    }
    DWORD allowed = count;
    // Example: with a budget of 100 and a count of 300, 100 bytes are written and the budget drops
    // to 0. Later writes then write nothing.
    if (g.writeBudget && *g.writeBudget < count) allowed = static_cast<DWORD>(*g.writeBudget);
    DWORD total = 0;
    while (total < allowed) {
        ssize_t n = ::write(f->fd, static_cast<const char*>(buffer) + total, allowed - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done) *done = total;
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (g.writeBudget) *g.writeBudget -= total;
    if (done) *done = total;
    // Without shortWrite, a truncated write fails with ERROR_DISK_FULL. With it, the write
    // succeeds and done shows the shorter count.
    if (total != count && !g.shortWrite) SetLastError(ERROR_DISK_FULL);
    return total == count || g.shortWrite;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD origin) {
    OpenFile* f = Find(file);
    if (!f) return INVALID_SET_FILE_POINTER;
    long long base;
    struct stat st;
    switch (origin) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = ::lseek(f->fd, 0, SEEK_CUR); break;
    case FILE_END: base = fstat(f->fd, &st) == 0 ? st.st_size : -1; break;
    default: return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) return INVALID_SET_FILE_POINTER;
    // With distanceHigh, the two 32-bit halves form one signed 64-bit move. Without it, distance
    // is sign-extended, so -1 moves back one byte.
    long long move = distanceHigh
        ? static_cast<long long>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                 static_cast<DWORD>(distance))
        : static_cast<long long>(distance);
    long long target = base + move;
    // Without distanceHigh the result must fit in 32 bits, since only the low word can be
    // returned.
    if (target < 0 || (!distanceHigh && target > 0xFFFFFFFFll)) return INVALID_SET_FILE_POINTER;
    if (::lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(target) >> 32);
    return static_cast<DWORD>(target);
}

BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh) {
    OpenFile* f = Find(file);
    if (!f) return FALSE;
    ULONGLONG offset = (static_cast<ULONGLONG>(offsetHigh) << 32) | offsetLow;
    ULONGLONG length = (static_cast<ULONGLONG>(lengthHigh) << 32) | lengthLow;
    // Rejects ranges whose end wraps past 2^64.
    if (offset + length < offset) return FALSE;
    // Any overlap with a lock on the same file fails, even one held by this same handle.
    for (const LockedRange& r : g.locks)
        if (r.dev == f->dev && r.ino == f->ino && Overlaps(offset, length, r.offset, r.length))
            return FALSE;
    g.locks.push_back(LockedRange{reinterpret_cast<uintptr_t>(file), f->dev, f->ino, offset, length});
    return TRUE;
}

BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh) {
    if (!Find(file)) return FALSE;
    ULONGLONG offset = (static_cast<ULONGLONG>(offsetHigh) << 32) | offsetLow;
    ULONGLONG length = (static_cast<ULONGLONG>(lengthHigh) << 32) | lengthLow;
    for (auto it = g.locks.begin(); it != g.locks.end(); ++it) {
        // Unlocking needs the exact handle, offset and length of an earlier LockFile. A sub-range
        // unlocks nothing.
        if (it->handle == reinterpret_cast<uintptr_t>(file) && it->offset == offset && it->length == length) {
            g.locks.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CloseHandle(HANDLE object) {
    // Runner handles are tried first, so a value owned there is never looked up as a file.
    if (stub::CloseRunnerHandle(object)) return TRUE;
    auto it = g.files.find(reinterpret_cast<uintptr_t>(object));
    if (it == g.files.end()) return FALSE;
    ::close(it->second.fd);
    // Locks held by the handle are released with it.
    g.locks.erase(std::remove_if(g.locks.begin(), g.locks.end(),
                                 [&](const LockedRange& r) { return r.handle == it->first; }),
                  g.locks.end());
    g.files.erase(it);
    return TRUE;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    if (!g.tempPath) return 0;
    DWORD len = static_cast<DWORD>(g.tempPath->size());
    // A null or too-small buffer returns the size needed including the terminator; success returns
    // the length without it. "C:\TEMP\" has 8 characters: size 8 returns 9, and size 9 copies and
    // returns 8.
    if (!buffer || size <= len) return len + 1;
    std::memcpy(buffer, g.tempPath->c_str(), len + 1);
    return len;
}

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
    DiskSpace s;
    if (!DiskOf(root, s)) return FALSE;
    // Cluster size in bytes, and counts are clamped to 32 bits. Free clusters come from totalFree
    // rather than freeToCaller. The defaults give 262144 free and 1048576 total 4096-byte
    // clusters.
    ULONGLONG cluster = static_cast<ULONGLONG>(s.sectorsPerCluster) * s.bytesPerSector;
    if (cluster == 0) return FALSE;
    if (sectorsPerCluster) *sectorsPerCluster = s.sectorsPerCluster;
    if (bytesPerSector) *bytesPerSector = s.bytesPerSector;
    if (freeClusters) *freeClusters = static_cast<DWORD>(std::min<ULONGLONG>(s.totalFree / cluster, 0xFFFFFFFFu));
    if (totalClusters) *totalClusters = static_cast<DWORD>(std::min<ULONGLONG>(s.totalBytes / cluster, 0xFFFFFFFFu));
    return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR path, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER totalBytes,
                         PULARGE_INTEGER totalFreeBytes) {
    DiskSpace s;
    if (!DiskOf(path, s)) return FALSE;
    if (freeToCaller) freeToCaller->QuadPart = s.freeToCaller;
    if (totalBytes) totalBytes->QuadPart = s.totalBytes;
    if (totalFreeBytes) totalFreeBytes->QuadPart = s.totalFree;
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    // Only the handle GetModuleHandleA gives for kernel32.dll resolves names.
    if (!module || module != GetModuleHandleA("kernel32.dll")) return nullptr;
    // Pointer values up to 0xFFFF are taken as ordinals rather than name strings.
    if (reinterpret_cast<uintptr_t>(name) <= 0xFFFF) return nullptr;   // ordinals are not modelled
    if (!stub::ProcAvailable(name)) return nullptr;
    // Through void(*)(void), the generic function pointer, as the real FARPROC is used.
    if (std::strcmp(name, "GetDiskFreeSpaceExA") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(&GetDiskFreeSpaceExA));
    if (std::strcmp(name, "GetDiskFreeSpaceA") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(&GetDiskFreeSpaceA));
    if (std::strcmp(name, "GetTempPath2W") == 0 && stub::HasTempPath2())
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(&GetTempPath2W));
    return nullptr;
}

int _access(const char* path, int mode) {
    // Only modes 0 (existence), 2 (write), 4 (read) and 6 (both) are accepted.
    if (mode & ~6) { errno = EINVAL; return -1; }
    WinPath win;
    std::string host;
    struct stat st;
    if (!Resolve(path, win, host) || stat(host.c_str(), &st) != 0) { errno = ENOENT; return -1; }
    // Maps the runtime's mode bits to the host's, then asks the host about permission.
    int want = ((mode & 2) ? W_OK : 0) | ((mode & 4) ? R_OK : 0);
    if (want && ::access(host.c_str(), want) != 0) { errno = EACCES; return -1; }
    return 0;
}

int _chdir(const char* path) {
    WinPath win;
    std::string host;
    // Sets the drive's directory and spelt letter and makes that drive current. The entry already
    // exists, because Resolve required it.
    if (!Resolve(path, win, host) || !IsDirectory(host)) { errno = ENOENT; return -1; }
    Drive& d = g.drives[win.drive];
    d.cwd = win.parts;
    d.shown = win.shown;
    g.currentDrive = win.drive;
    return 0;
}

// The drive number is 1-based: A is 1 and C is 3.
int _getdrive(void) { return g.currentDrive - 'A' + 1; }

int _chdrive(int drive) {
    if (drive < 1 || drive > 26 || !g.drives.count(static_cast<char>('A' + drive - 1))) {
        errno = EACCES;
        return -1;
    }
    g.currentDrive = static_cast<char>('A' + drive - 1);
    return 0;
}

char* _getcwd(char* buffer, int size) {
    return Deliver(Join(ShownLetter(g.currentDrive), DriveCwd(g.currentDrive)), buffer, size);
}

char* _getdcwd(int drive, char* buffer, int size) {
    // Drive 0 means the current drive.
    if (drive == 0) return _getcwd(buffer, size);
    char letter = static_cast<char>('A' + drive - 1);
    if (drive < 1 || drive > 26 || !g.drives.count(letter)) { errno = EACCES; return nullptr; }
    return Deliver(Join(ShownLetter(letter), DriveCwd(letter)), buffer, size);
}

int _mkdir(const char* path) {
    WinPath win;
    std::string host;
    if (!Resolve(path, win, host)) { errno = ENOENT; return -1; }
    if (win.parts.empty()) { errno = EEXIST; return -1; }   // a drive's root
    if (HasPrefix(g.failMkdir, Join(win.drive, win.parts))) { errno = EACCES; return -1; }
    if (::mkdir(host.c_str(), 0777) != 0) {
        // Host errors other than EEXIST are reported as ENOENT.
        errno = errno == EEXIST ? EEXIST : ENOENT;
        return -1;
    }
    return 0;
}

BOOL DeleteFileA(LPCSTR path) {
    WinPath win;
    std::string host;
    if (!Resolve(path, win, host) || win.parts.empty()) return FALSE;
    struct stat st;
    // lstat lets a link be deleted itself, while directories are left to RemoveDirectoryA.
    if (::lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return FALSE;
    // The first matching rule with attempts left fails the call and uses one attempt, and -1 never
    // runs out. With times 2, two deletes fail and the third succeeds.
    for (auto& fail : g.failDelete) {
        if (fail.second != 0 && HasPrefix({fail.first}, Join(win.drive, win.parts))) {
            if (fail.second > 0) --fail.second;
            return FALSE;
        }
    }
    return ::unlink(host.c_str()) == 0;
}

BOOL RemoveDirectoryA(LPCSTR path) {
    WinPath win;
    std::string host;
    if (!Resolve(path, win, host) || win.parts.empty()) return FALSE;
    return ::rmdir(host.c_str()) == 0;   // only an empty directory, as on Windows
}

namespace {
// A wide name as the stand-in's files hold names (Windows-1252); false for
// one that code page cannot hold.
bool AnsiName(LPCWSTR path, std::string& ansi) {
    if (!path) return false;
    // The first call measures the size including the terminator, and the second fills it; the
    // terminator is then dropped from the string.
    const int size = WideCharToMultiByte(CP_ACP, 0, path, -1, nullptr, 0, nullptr, nullptr);
    ansi.assign(static_cast<size_t>(size), '\0');
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, 0, path, -1, &ansi[0], size, nullptr, &lossy);
    ansi.resize(static_cast<size_t>(size) - 1);
    // Any character the code page cannot hold fails the call rather than opening a substituted
    // name.
    return !lossy;
}
}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
    std::string ansi;
    if (!AnsiName(path, ansi)) return INVALID_HANDLE_VALUE;
    HANDLE created = CreateFileWithoutRecord(ansi.c_str(), access, shareMode, disposition, flagsAndAttributes);
    // Unlike CreateFileA, this records security for every successful open, including opens of
    // existing files.
    if (created != INVALID_HANDLE_VALUE) stub::RecordSecurity("CreateFileW", ansi.c_str(), security);
    return created;
}

// Every handle of the stand-in's is a file, directory or link on a disk.
DWORD GetFileType(HANDLE file) { return Find(file) ? FILE_TYPE_DISK : FILE_TYPE_UNKNOWN; }

DWORD GetFileAttributesW(LPCWSTR path) {
    std::string ansi;
    WinPath win;
    std::string host;
    struct stat st;
    if (!AnsiName(path, ansi) || !Resolve(ansi.c_str(), win, host) || lstat(host.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    // Checked with lstat, so a link reports as a reparse point whatever its target is.
    if (S_ISLNK(st.st_mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}
