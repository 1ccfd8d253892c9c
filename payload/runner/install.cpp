/*
 * Installs the entries of several packed archives into one folder in two passes. CheckArchives
 * first reads every directory and rejects names that repeat or clash without regard to case, and
 * paths too long. It also inflates every stream into a sink that discards it. Only when all of
 * that passes does InstallArchives create folders and write files, recording each change in a
 * Journal. After the files, it writes a log of the installed names. Any failure rolls the Journal
 * back in reverse order and puts replaced files back; success commits, which deletes the old
 * copies.
 */
#include "install.h"

#include "archive.h"
#include "win.h"

// The runner is built for Windows only; the shell's folder lookup is not part
// of the platform edge that the launcher shares with the host build.
#include <shlobj.h>

#include <set>

namespace runner {

namespace {

// File names compare without case in the ANSI code page, accented letters too.
std::string Lower(std::string s) {
    // Lowers in place; an empty string is returned without calling the API.
    if (!s.empty()) CharLowerBuffA(&s[0], DWORD(s.size()));
    return s;
}

std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate text, which must be released with
    // LocalFree. n is its length without the terminator.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
}

FILETIME FromUnixTime(uint32_t seconds) {
    // FILETIME counts 100 ns steps from 1601-01-01.
    const uint64_t v = (uint64_t(seconds) + 11644473600ULL) * 10000000ULL;
    FILETIME ft;
    ft.dwLowDateTime = DWORD(v);
    ft.dwHighDateTime = DWORD(v >> 32);
    return ft;
}

// Length of the root of an absolute path: "C:\" or "\\server\share\"; 0 if none.
size_t RootLength(const std::string& p) {
    if (p.size() >= 3 && p[1] == ':' && p[2] == '\\') return 3;
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        const size_t server = p.find('\\', 2);
        // "\\" with no further backslash, or an empty server part as in "\\\x", has no root.
        if (server == std::string::npos || server == 2) return 0;
        const size_t share = p.find('\\', server + 1);
        if (share == server + 1) return 0;
        // A share with no trailing backslash takes the whole string: for \\srv\sh, 8 characters,
        // the result is 8; for \\srv\sh\x it is 9.
        return share == std::string::npos ? p.size() : share + 1;
    }
    return 0;
}

// What this run changed on disk, in order, so that a failure can undo it.
class Journal {
public:
    void CreatedFolder(const std::string& path) { steps_.push_back({Kind::Folder, path, std::string()}); }
    void CreatedFile(const std::string& path) { steps_.push_back({Kind::File, path, std::string()}); }
    void MovedAside(const std::string& path, const std::string& backup) {
        steps_.push_back({Kind::MovedAside, path, backup});
    }

    // Reverse order removes files before the folders that hold them. It also deletes a replacing
    // file before its old copy is moved back, because MoveFileA does not overwrite. Failures of
    // the individual calls are ignored.
    void Rollback() {
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
            switch (it->kind) {
            case Kind::Folder:
                RemoveDirectoryA(it->path.c_str());
                break;
            case Kind::File:
                DeleteFileA(it->path.c_str());
                break;
            case Kind::MovedAside:
                DeleteFileA(it->path.c_str());
                MoveFileA(it->backup.c_str(), it->path.c_str());
                break;
            }
        }
        // Emptied, so a later Commit or Rollback does nothing.
        steps_.clear();
    }

    // Success: only the replaced files' old copies remain to be dropped.
    void Commit() {
        for (const Step& s : steps_) {
            if (s.kind == Kind::MovedAside) {
                // DeleteFileA fails on a read-only file, so the attributes are reset first.
                SetFileAttributesA(s.backup.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(s.backup.c_str());
            }
        }
        steps_.clear();
    }

private:
    enum class Kind { Folder, File, MovedAside };
    struct Step {
        Kind kind;
        std::string path;
        std::string backup;
    };
    std::vector<Step> steps_;
};

// Makes sure the absolute folder `path` exists, creating each missing level.
bool EnsureFolder(const std::string& path, Journal& journal, std::string& error) {
    const size_t root = RootLength(path);
    if (root == 0) {
        error = "\"" + path + "\" is not an absolute path";
        return false;
    }
    // Each backslash past the root and the end of the string mark one level: for C:\a\b the levels
    // C:\a and C:\a\b are checked in turn.
    for (size_t i = root; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '\\') continue;
        // The root itself is never checked or created, which includes a path that is only a root.
        if (i == root) continue;
        const std::string level = path.substr(0, i);
        const DWORD a = GetFileAttributesA(level.c_str());
        if (a != INVALID_FILE_ATTRIBUTES) {
            if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
                error = "\"" + level + "\" is a file, not a folder";
                return false;
            }
            continue;
        }
        // Only folders created here are journalled. A folder that appeared between the check and
        // the create counts as existing.
        if (CreateDirectoryA(level.c_str(), nullptr)) {
            journal.CreatedFolder(level);
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            error = "cannot create the folder \"" + level + "\": " + SystemMessage(GetLastError());
            return false;
        }
    }
    return true;
}

// Opens `path` as a new, empty file; an existing file is moved aside first so
// that a failure can bring it back.
HANDLE CreateTargetFile(const std::string& path, Journal& journal, std::string& error) {
    const DWORD a = GetFileAttributesA(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES) {
        if (a & FILE_ATTRIBUTE_DIRECTORY) {
            error = "a folder is in the way of \"" + path + "\"";
            return INVALID_HANDLE_VALUE;
        }
        std::string backup;
        // Tries path.ovold, then path.ovold1 up to path.ovold999. If all are taken, the last name
        // is used and MoveFileA fails because its target exists.
        for (int n = 0; n < 1000; ++n) {
            backup = path + ".ovold" + (n ? std::to_string(n) : std::string());
            if (GetFileAttributesA(backup.c_str()) == INVALID_FILE_ATTRIBUTES) break;
        }
        if (!MoveFileA(path.c_str(), backup.c_str())) {
            error = "cannot replace \"" + path + "\": " + SystemMessage(GetLastError());
            return INVALID_HANDLE_VALUE;
        }
        journal.MovedAside(path, backup);
    }
    // CREATE_NEW with no sharing fails if anything reappeared at the path, so the handle is always
    // to a file made here.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot create \"" + path + "\": " + SystemMessage(GetLastError());
        return h;
    }
    // A replaced file is not journalled as created: its MovedAside step already deletes the new
    // file and restores the old one.
    if (a == INVALID_FILE_ATTRIBUTES) journal.CreatedFile(path);
    return h;
}

bool WriteAll(HANDLE h, const void* data, size_t length, const std::string& path, std::string& error) {
    DWORD written = 0;
    if (!WriteFile(h, data, DWORD(length), &written, nullptr) || written != length) {
        error = "cannot write \"" + path + "\": " + SystemMessage(GetLastError());
        return false;
    }
    return true;
}

bool CloseTargetFile(HANDLE h, const std::string& path, bool ok, std::string& error) {
    // The handle is closed in every case, but a close failure is reported only when all else
    // succeeded, so an earlier error text is kept.
    if (!CloseHandle(h) && ok) {
        error = "cannot close \"" + path + "\": " + SystemMessage(GetLastError());
        return false;
    }
    return ok;
}

std::string Join(const std::string& folder, const std::string& name) {
    // Avoids a doubled backslash, and an empty folder gives the bare name.
    return folder.empty() || folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

struct Item {
    const PackedArchive* archive;
    ArchiveEntry entry;
};

// Everything that can be known without writing: structure, names, clashes,
// path lengths, and that every stream inflates to exactly its size.
bool CheckArchives(const std::vector<PackedArchive>& archives, const std::string& targetDir,
                   std::vector<Item>& items, std::string& error) {
    // The log's own name is entered first so that no entry can overwrite it.
    std::set<std::string> files{Lower(kInstallLogName)};
    std::set<std::string> folders;
    std::vector<ArchiveEntry> entries;
    for (const PackedArchive& archive : archives) {
        if (!ReadArchiveDirectory(archive.data, archive.size, entries, error)) {
            error = archive.name + ": " + error;
            return false;
        }
        for (ArchiveEntry& e : entries) {
            const std::string key = Lower(e.name);
            // Duplicates are refused across all archives, not only within one.
            if (!files.insert(key).second) {
                error = archive.name + ": \"" + e.name + "\" is installed twice";
                return false;
            }
            // Clashes are caught in both orders: a file named like an earlier folder here, and a
            // folder named like an earlier file in the loop below.
            if (folders.count(key)) {
                error = archive.name + ": \"" + e.name + "\" is both a file and a folder";
                return false;
            }
            // Every prefix that ends before a backslash is a folder: a\b\c.txt adds a and a\b.
            for (size_t b = key.find('\\'); b != std::string::npos; b = key.find('\\', b + 1)) {
                const std::string folder = key.substr(0, b);
                if (files.count(folder)) {
                    error = archive.name + ": \"" + e.name.substr(0, b) + "\" is both a file and a folder";
                    return false;
                }
                folders.insert(folder);
            }
            // Room for the name an old copy is moved aside to (".ovold999").
            if (Join(targetDir, e.name).size() + 9 >= MAX_PATH) {
                error = archive.name + ": the path of \"" + e.name + "\" is too long";
                return false;
            }
            // Each stream is inflated in full and thrown away, so nothing is written before every
            // stream is known to be sound; each stream is thus inflated twice.
            const auto discard = [](const uint8_t*, size_t, std::string&) { return true; };
            if (!InflateEntry(archive.data, e, discard, error)) {
                error = archive.name + ": " + error;
                return false;
            }
            // The entry is moved out, since the next ReadArchiveDirectory clears entries anyway.
            // Item keeps a pointer into archives, which must outlive items.
            items.push_back({&archive, std::move(e)});
        }
    }
    return true;
}

bool WriteEntry(const Item& item, const std::string& path, Journal& journal, std::string& error) {
    HANDLE h = CreateTargetFile(path, journal, error);
    if (h == INVALID_HANDLE_VALUE) return false;
    // A failed write sets the error text itself and stops the inflation, and InflateEntry then
    // leaves that text alone.
    const auto toFile = [&](const uint8_t* piece, size_t length, std::string& err) {
        return WriteAll(h, piece, length, path, err);
    };
    bool ok = InflateEntry(item.archive->data, item.entry, toFile, error);
    if (ok) {
        const FILETIME created = FromUnixTime(item.entry.creationTime);
        const FILETIME accessed = FromUnixTime(item.entry.lastAccessTime);
        const FILETIME written = FromUnixTime(item.entry.lastWriteTime);
        // Times are set through the still-open write handle and only after the content is
        // complete.
        SetFileTime(h, &created, &accessed, &written);
    }
    return CloseTargetFile(h, path, ok, error);
}

bool WriteInstallLog(const std::string& targetDir, const std::vector<std::string>& files, Journal& journal,
                     std::string& error) {
    std::string text;
    // One name per line with CRLF endings. The log is not in the list, since it is written after
    // the files.
    for (const std::string& f : files) text += f + "\r\n";
    const std::string path = Join(targetDir, kInstallLogName);
    // Going through CreateTargetFile means an existing log is moved aside and comes back on
    // rollback.
    HANDLE h = CreateTargetFile(path, journal, error);
    if (h == INVALID_HANDLE_VALUE) return false;
    return CloseTargetFile(h, path, WriteAll(h, text.data(), text.size(), path, error), error);
}

}  // namespace

bool InstallArchives(const std::vector<PackedArchive>& archives, const std::string& targetDir,
                     const ProgressFn& progress, InstallResult& result) {
    result.files.clear();
    result.error.clear();
    // A relative target is refused before any archive is read.
    if (RootLength(targetDir) == 0) {
        result.error = "the target folder \"" + targetDir + "\" is not an absolute path";
        return false;
    }
    std::vector<Item> items;
    if (!CheckArchives(archives, targetDir, items, result.error)) return false;

    Journal journal;
    bool ok = EnsureFolder(targetDir, journal, result.error);
    for (size_t i = 0; ok && i < items.size(); ++i) {
        // Progress gives the index of the item about to be written; the final count-of-count call
        // comes only after the commit.
        if (progress) progress(i, items.size());
        const std::string path = Join(targetDir, items[i].entry.name);
        // The file's own folder is the path up to its last backslash; Join always puts one there
        // when the target is not empty.
        ok = EnsureFolder(path.substr(0, path.rfind('\\')), journal, result.error) &&
             WriteEntry(items[i], path, journal, result.error);
        if (ok) result.files.push_back(items[i].entry.name);
    }
    ok = ok && WriteInstallLog(targetDir, result.files, journal, result.error);
    if (!ok) {
        // Rollback also removes the log and every folder this run created, and result.files is
        // emptied to match.
        journal.Rollback();
        result.files.clear();
        return false;
    }
    journal.Commit();
    if (progress) progress(items.size(), items.size());
    return true;
}

std::string DefaultTargetDir() {
    char folder[MAX_PATH];
    // Asks the shell for the local application data folder, then falls back to the LOCALAPPDATA
    // variable; empty when neither gives a path.
    if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) == S_OK && folder[0]) {
        return Join(folder, "Orvane");
    }
    const DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", folder, sizeof folder);
    // The return value is the length without the terminator on success, or the size needed when
    // the buffer is too small.
    if (n > 0 && n < sizeof folder) return Join(folder, "Orvane");
    return std::string();
}

std::string FullFolderPath(const std::string& dir) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(dir.c_str(), sizeof full, full, nullptr);
    // Zero means failure and a count at least the buffer size means truncation; both give an empty
    // string.
    if (n == 0 || n >= sizeof full) return std::string();
    std::string s(full, n);
    while (s.size() > RootLength(s) && s.back() == '\\') s.pop_back();
    return s;
}

}  // namespace runner
