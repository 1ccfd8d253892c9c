// File helpers for the launcher's tests, through the platform calls (the
// host stand-in's drives, real files under Wine).
#ifndef ORVANE_LAUNCHER_TESTS_TEST_FILES_H
#define ORVANE_LAUNCHER_TESTS_TEST_FILES_H

#include <stdlib.h>

#include <string>
#include <vector>

#include "strings/VqString.h"
#include "win.h"

namespace testfiles {

// Copies exactly GetLength() bytes from the VqString's character pointer, so the result ends at
// the recorded length and keeps any zero bytes inside it.
inline std::string S(const VqString& s) { return std::string(static_cast<const char*>(s), s.GetLength()); }

// Mode 0 of _access tests only for existence, which is true for files and directories alike.
inline bool Exists(const std::string& path) { return _access(path.c_str(), 0) == 0; }

// The whole file, or "<missing>" when it cannot be opened.
inline std::string Read(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(h);
    return out;
}

inline void Write(const std::string& path, const std::string& data) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that cannot be created aborts the whole test program.
    if (h == INVALID_HANDLE_VALUE) abort();
    DWORD done = 0;
    // An empty string skips WriteFile; CREATE_ALWAYS has already left the file at zero bytes.
    if (!data.empty()) WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &done, nullptr);
    CloseHandle(h);
}

inline std::string CurrentDirectory() {
    std::string out;
    // With a null buffer _getcwd allocates one that must be freed here; when it fails the result
    // stays empty.
    if (char* cwd = _getcwd(nullptr, 0)) {
        out = cwd;
        free(cwd);
    }
    return out;
}

// Works for any list whose elements bind to const VqString&, keeping its iteration order, so
// expected Names compare directly against the record's lists.
template <class List>
std::vector<std::string> Strings(const List& list) {
    std::vector<std::string> out;
    for (const VqString& s : list) out.push_back(S(s));
    return out;
}

}  // namespace testfiles

#endif
