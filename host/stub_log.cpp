// Host stand-in: environment, clock and process id for the launch log.
// CreateFileW and the file queries are in stub_file.cpp, beside the file model.
#include "stub_internal.h"

#include <cwctype>
#include <map>
#include <string>

namespace {
// Orders names case-insensitively by comparing towupper of each character, so "Path" and "PATH"
// are one key. A shorter prefix sorts first.
struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            const wint_t x = std::towupper(a[i]), y = std::towupper(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};
std::map<std::wstring, std::wstring, NoCase> g_environment;
}  // namespace

namespace stub {
// A null value removes the name. Setting an existing name keeps the key spelling it was first
// stored under.
void SetEnvironment(const wchar_t* name, const wchar_t* value) {
    if (value)
        g_environment[name] = value;
    else
        g_environment.erase(name);
}
void ResetLog() { g_environment.clear(); }
}  // namespace stub

// Expands %NAME% pairs from left to right, and a lone '%' copies the rest as written. With
// TEMP=C:\t, "%TEMP%\x%Y" gives "C:\t\x%Y". The return value counts the terminator (9 here), and
// the buffer is written only when it can hold all of it.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR buffer, DWORD size) {
    if (!source) return 0;
    std::wstring out;
    const std::wstring in(source);
    size_t at = 0;
    while (at < in.size()) {
        const size_t open = in.find(L'%', at);
        if (open == std::wstring::npos) {
            out += in.substr(at);
            break;
        }
        out += in.substr(at, open - at);
        const size_t close = in.find(L'%', open + 1);
        if (close == std::wstring::npos) {
            out += in.substr(open);
            break;
        }
        auto found = g_environment.find(in.substr(open + 1, close - open - 1));
        // An unknown name stays as written, percent signs and all.
        out += found != g_environment.end() ? found->second : in.substr(open, close - open + 1);
        at = close + 1;
    }
    const DWORD needed = static_cast<DWORD>(out.size() + 1);
    if (buffer && size >= needed) {
        for (size_t i = 0; i < out.size(); ++i) buffer[i] = out[i];
        buffer[out.size()] = 0;
    }
    return needed;
}

void GetSystemTime(LPSYSTEMTIME time) {
    // Always the same fixed time, so log lines can be compared exactly.
    if (time) *time = SYSTEMTIME{2026, 1, 0, 2, 3, 4, 5, 678};
}

// A fixed id, so log lines can be compared exactly.
DWORD GetCurrentProcessId(void) { return 4242; }
