/*
 * Helpers for the runner tests: Pack builds archives in the layout the runner reads, and GetU32,
 * PutU32 and the field locators let a test damage one field in place. Scratch gives each test its
 * own temporary folder, removed through RemoveTree on destruction. The file helpers read, write
 * and list files with Win32 calls, while MakeResourceFile, Run and WaitFor embed archives into a
 * copied program, start a process with a given environment and wait for files to appear or vanish.
 */
#include "runner_util.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace rt {

// Makes a zlib stream (header, deflate data, Adler-32) with compress2; the buffer is sized by
// compressBound, then cut to the length compress2 reports. Throws when compression fails.
std::string Deflate(const std::string& data) {
    uLongf n = compressBound(uLong(data.size()));
    std::string out(n, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    out.resize(n);
    return out;
}

uint32_t GetU32(const std::string& b, size_t at) {
    // Little-endian read of four bytes; at() throws std::out_of_range when the field runs past the
    // end.
    auto u = [&](size_t i) { return uint32_t(static_cast<unsigned char>(b.at(at + i))); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

void PutU32(std::string& b, size_t at, uint32_t v) {
    // Overwrites four bytes in place, little-endian; it never grows the string, so the field must
    // already exist.
    for (int i = 0; i < 4; ++i) b.at(at + i) = char(v >> (8 * i));
}

// Layout: a u32 directory offset at 0, each entry's own zlib stream in order, then the directory:
// a u32 count and per entry a one-byte name length, the name and six u32 fields (data offset,
// compressed size, uncompressed size, creation, last write, last access time).
Packed Pack(const std::vector<TestEntry>& entries) {
    Packed p;
    p.bytes.assign(4, '\0');
    std::vector<std::pair<uint32_t, uint32_t>> streams;  // offset, size
    for (const TestEntry& e : entries) {
        const std::string z = Deflate(e.content);
        streams.push_back({uint32_t(p.bytes.size()), uint32_t(z.size())});
        p.bytes += z;
    }
    // Written only now, once the streams fix where the directory starts; with no entries it is 4.
    PutU32(p.bytes, 0, uint32_t(p.bytes.size()));
    p.bytes.append(4, '\0');
    PutU32(p.bytes, p.bytes.size() - 4, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const TestEntry& e = entries[i];
        // entryAt records each entry's length byte so tests can locate its fields.
        p.entryAt.push_back(p.bytes.size());
        p.bytes += char(e.name.size());
        p.bytes += e.name;
        const uint32_t fields[6] = {streams[i].first, streams[i].second, uint32_t(e.content.size()),
                                    e.creationTime,   e.lastWriteTime,    e.lastAccessTime};
        for (uint32_t f : fields) {
            p.bytes.append(4, '\0');
            PutU32(p.bytes, p.bytes.size() - 4, f);
        }
    }
    return p;
}

static size_t FieldsAt(const Packed& p, size_t i) {
    // Skips the length byte and the name: for an entry at 100 named top.txt the fields start at
    // 108, compressed size at 112 and uncompressed size at 116.
    return p.entryAt.at(i) + 1 + static_cast<unsigned char>(p.bytes.at(p.entryAt.at(i)));
}
size_t DataOffsetField(const Packed& p, size_t i) { return FieldsAt(p, i); }
size_t CompressedSizeField(const Packed& p, size_t i) { return FieldsAt(p, i) + 4; }
size_t UncompressedSizeField(const Packed& p, size_t i) { return FieldsAt(p, i) + 8; }

// The process id and a per-process counter keep folders of parallel runs and of several Scratch
// objects apart; a leftover folder of that name is removed first.
Scratch::Scratch() {
    static int counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    path_ = std::string(temp) + "ovrunner-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    RemoveTree(path_);
    CreateDirectoryA(path_.c_str(), nullptr);
}

Scratch::~Scratch() { RemoveTree(path_); }

// A missing path does nothing; read-only attributes are cleared before deleting a file, and
// folders are emptied depth first, skipping . and .., because RemoveDirectoryA refuses non-empty
// folders.
void RemoveTree(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string n = fd.cFileName;
            if (n != "." && n != "..") RemoveTree(path + "\\" + n);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns empty both for an empty file and for one that cannot be opened; sharing write and delete
// lets it read files another process holds open.
std::string ReadAll(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string s;
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n) s.append(buf, n);
    CloseHandle(h);
    return s;
}

void WriteAll(const std::string& path, const std::string& data) {
    // CREATE_ALWAYS replaces any existing file; only a failure to open throws.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
    DWORD n = 0;
    WriteFile(h, data.data(), DWORD(data.size()), &n, nullptr);
    CloseHandle(h);
}

// Collects files only, as backslash-joined paths relative to root; folders are recursed into and
// never listed, so an empty folder leaves no trace.
static void ListInto(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((root + (rel.empty() ? "" : "\\" + rel) + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::string n = fd.cFileName;
        if (n == "." || n == "..") continue;
        const std::string r = rel.empty() ? n : rel + "\\" + n;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ListInto(root, r, out);
        } else {
            out.push_back(r);
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> out;
    ListInto(folder, std::string(), out);
    // Sorted so listings compare regardless of enumeration order.
    std::sort(out.begin(), out.end());
    return out;
}

// Splits on CR LF; a final CR LF adds no empty line and a last line without one is kept, so both
// "a\r\nb\r\n" and "a\r\nb" give a and b.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
        out.push_back(text.substr(start, at - start));
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    // Cut at the last backslash, leaving the running program's folder.
    return s.substr(0, s.rfind('\\'));
}

// Copies base to path, then adds each archive as an OVARC resource named by its first member under
// the German language id; a failed update discards all resource changes but leaves the copied
// file.
bool MakeResourceFile(const std::string& base, const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& archives) {
    if (!CopyFileA(base.c_str(), path.c_str(), FALSE)) return false;
    HANDLE u = BeginUpdateResourceA(path.c_str(), FALSE);
    if (!u) return false;
    const WORD german = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);
    for (auto& a : archives) {
        if (!UpdateResourceA(u, "OVARC", a.first.c_str(), german, const_cast<char*>(a.second.data()),
                             DWORD(a.second.size()))) {
            EndUpdateResourceA(u, TRUE);
            return false;
        }
    }
    return EndUpdateResourceA(u, FALSE) != 0;
}

Child Run(const std::string& application, const std::string& commandLine, const std::string& folder,
          const std::vector<std::pair<std::string, std::string>>& env, DWORD waitMs) {
    Child c;
    std::vector<std::pair<std::string, std::string>> saved;
    // Sets the variables in this process so the child, started with a null environment block,
    // inherits them; they are restored right after CreateProcessA, and one that was unset, empty
    // or longer than the buffer is deleted on restore.
    for (auto& e : env) {
        char old[4096];
        const DWORD n = GetEnvironmentVariableA(e.first.c_str(), old, sizeof old);
        saved.push_back({e.first, n && n < sizeof old ? std::string(old, n) : std::string()});
        SetEnvironmentVariableA(e.first.c_str(), e.second.c_str());
    }
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // Copied because CreateProcessA may write into its command-line buffer.
    std::string line = commandLine;
    c.started = CreateProcessA(application.empty() ? nullptr : application.c_str(), &line[0], nullptr, nullptr,
                               FALSE, 0, nullptr, folder.empty() ? nullptr : folder.c_str(), &si, &pi) != 0;
    for (auto& s : saved) SetEnvironmentVariableA(s.first.c_str(), s.second.empty() ? nullptr : s.second.c_str());
    if (!c.started) return c;
    c.pid = pi.dwProcessId;
    // A child still running after waitMs is killed with exit code 99, so exitCode is read from an
    // ended process.
    c.ended = WaitForSingleObject(pi.hProcess, waitMs) == WAIT_OBJECT_0;
    if (!c.ended) TerminateProcess(pi.hProcess, 99);
    GetExitCodeProcess(pi.hProcess, &c.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return c;
}

// Polls every 50 ms until the path exists (gone false) or is absent (gone true); the unsigned tick
// difference stays correct across a GetTickCount wraparound.
bool WaitFor(const std::string& path, bool gone, DWORD limitMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (Exists(path) != gone) return true;
        if (GetTickCount() - start >= limitMs) return false;
        Sleep(50);
    }
}

}  // namespace rt
