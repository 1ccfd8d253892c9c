// Host stand-in: wide calls, code pages, last error, wide and shell process start.
#include "stub_internal.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace {
// Upper halves of the two code pages (0x80..0xFF to Unicode). Windows-1252's
// five unassigned bytes map to the C1 controls of the same number, as Windows does.
const uint16_t k1252[128] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
    0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
    0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
    0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
    0x00a0, 0x00a1, 0x00a2, 0x00a3, 0x00a4, 0x00a5, 0x00a6, 0x00a7,
    0x00a8, 0x00a9, 0x00aa, 0x00ab, 0x00ac, 0x00ad, 0x00ae, 0x00af,
    0x00b0, 0x00b1, 0x00b2, 0x00b3, 0x00b4, 0x00b5, 0x00b6, 0x00b7,
    0x00b8, 0x00b9, 0x00ba, 0x00bb, 0x00bc, 0x00bd, 0x00be, 0x00bf,
    0x00c0, 0x00c1, 0x00c2, 0x00c3, 0x00c4, 0x00c5, 0x00c6, 0x00c7,
    0x00c8, 0x00c9, 0x00ca, 0x00cb, 0x00cc, 0x00cd, 0x00ce, 0x00cf,
    0x00d0, 0x00d1, 0x00d2, 0x00d3, 0x00d4, 0x00d5, 0x00d6, 0x00d7,
    0x00d8, 0x00d9, 0x00da, 0x00db, 0x00dc, 0x00dd, 0x00de, 0x00df,
    0x00e0, 0x00e1, 0x00e2, 0x00e3, 0x00e4, 0x00e5, 0x00e6, 0x00e7,
    0x00e8, 0x00e9, 0x00ea, 0x00eb, 0x00ec, 0x00ed, 0x00ee, 0x00ef,
    0x00f0, 0x00f1, 0x00f2, 0x00f3, 0x00f4, 0x00f5, 0x00f6, 0x00f7,
    0x00f8, 0x00f9, 0x00fa, 0x00fb, 0x00fc, 0x00fd, 0x00fe, 0x00ff,
};
// Laid out like k1252: entry i is the character of byte 0x80 + i. FromByte indexes it directly,
// while ToByte scans it linearly for the reverse direction.
const uint16_t k437[128] = {
    0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7,
    0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee, 0x00ec, 0x00c4, 0x00c5,
    0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9,
    0x00ff, 0x00d6, 0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192,
    0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa, 0x00ba,
    0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510,
    0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f,
    0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b,
    0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
    0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4,
    0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6, 0x03b5, 0x2229,
    0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248,
    0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0,
};

// What the tests script; ResetWide puts back these defaults. An empty
// optional is a value a test did not give.
struct Wide {
    // Read and written only through GetLastError and SetLastError. The conversion and module-name
    // calls below report their errors here.
    DWORD lastError = 0;
    std::wstring windowsDirectory = L"C:\\WINDOWS";
    std::optional<std::wstring> tempPath2;    // none: kernel32 has no GetTempPath2W
    std::optional<std::wstring> tempPathW;    // none: GetTempPathA's, widened
    std::optional<std::wstring> moduleFileNameW;   // none: GetModuleFileNameA's, widened
    // Prefix rewrites for GetShortPathNameW, tried in insertion order. The first entry that
    // prefixes the input wins, so an earlier entry hides any later one with the same or a longer
    // matching prefix.
    std::vector<std::pair<std::wstring, std::wstring>> shortNames;
    // Queues consumed front first: each CreateProcessW or ShellExecuteExW call takes one queued
    // error and fails with it. Once a queue is empty, those calls succeed.
    std::deque<DWORD> createProcessErrors;
    std::deque<DWORD> shellExecuteErrors;
};
// The one state object every function below reads and writes. ResetWide replaces it whole.
Wide g;

// Maps a null pointer to an empty optional, so a setter called with null returns that field to its
// fallback.
std::optional<std::wstring> Given(const wchar_t* text) {
    return text ? std::optional<std::wstring>(text) : std::nullopt;
}

// Only CP_OEMCP selects the OEM table; CP_ACP and every other value get Windows-1252. The public
// conversions therefore reject other code pages before they get here.
const uint16_t* Table(UINT codePage) { return codePage == CP_OEMCP ? k437 : k1252; }

// One character to the code page; false when it has none.
bool ToByte(UINT codePage, wchar_t c, char& out) {
    // Both tables share the bytes below 0x80, so only characters at 0x80 and above need the
    // lookup.
    if (c < 0x80) {
        out = static_cast<char>(c);
        return true;
    }
    const uint16_t* table = Table(codePage);
    // The first matching entry wins. On a miss, out is left as it was, which ConvertLetters relies
    // on.
    for (int i = 0; i < 128; ++i) {
        if (table[i] == static_cast<uint32_t>(c)) {
            out = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// Every byte has a character, so widening never fails and never needs a default.
wchar_t FromByte(UINT codePage, unsigned char b) { return b < 0x80 ? b : Table(codePage)[b - 0x80]; }

std::wstring Widen(const std::string& text) {
    std::wstring out;
    for (unsigned char b : text) out += FromByte(CP_ACP, b);
    return out;
}

// Characters Windows-1252 lacks become '?', so a wide path may reach the ANSI side altered.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        char b;
        out += ToByte(CP_ACP, c, b) ? b : '?';
    }
    return out;
}

// Copies text with its NUL when it fits and returns its length; otherwise the size needed.
DWORD Deliver(const std::wstring& text, LPWSTR buffer, DWORD size) {
    DWORD len = static_cast<DWORD>(text.size());
    // Too small means no room for the terminator. For a 5-character text, size 5 writes nothing
    // and returns 6, while size 6 copies six wide characters and returns 5.
    if (!buffer || size < len + 1) return len + 1;
    std::memcpy(buffer, text.c_str(), (len + 1) * sizeof(wchar_t));
    return len;
}

// Null fields are logged as empty text, so the log does not tell null from an empty string.
std::string Text(LPCWSTR text) { return text ? stub::Utf8(text) : std::string(); }
}  // namespace

namespace stub {
// A path is stored in both forms: kept verbatim for GetTempPathW and narrowed for the ANSI temp
// path. Null only clears the wide value, so GetTempPathW falls back to the unchanged ANSI path.
void SetTempPathW(const wchar_t* path) {
    g.tempPathW = Given(path);
    if (path) {
        std::string ansi = Narrow(path);
        SetTempPath(ansi.c_str());
    }
}
void SetModuleFileNameW(const wchar_t* path) { g.moduleFileNameW = Given(path); }
// Entries are only appended. A second entry for the same long path is never used, because the
// earlier one matches first.
void SetShortName(const wchar_t* longPath, const wchar_t* shortPath) { g.shortNames.emplace_back(longPath, shortPath); }
void QueueCreateProcessError(DWORD error) { g.createProcessErrors.push_back(error); }
void QueueShellExecuteError(DWORD error) { g.shellExecuteErrors.push_back(error); }
// Only these five codes have text, and each ends in "\r\n". Any other code yields an empty string,
// which FormatMessageA turns into a failure.
std::string SystemMessage(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED: return "Access is denied.\r\n";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.\r\n";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.\r\n";
    case ERROR_ELEVATION_REQUIRED: return "The requested operation requires elevation.\r\n";
    case ERROR_CANCELLED: return "The operation was canceled by the user.\r\n";
    default: return std::string();
    }
}
// Each unit becomes one, two or three bytes depending on its value. For example, 0xE9 is below
// 0x800, so it gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9. The pointer must not be null; Text
// guards that.
std::string Utf8(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) {
        uint32_t c = static_cast<uint32_t>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
// Also empties both error queues and the short-name list.
void ResetWide() { g = Wide(); }
}  // namespace stub

// CharToOemA / OemToCharA: only the accented Latin letters of Windows-1252
// (U+00C0..U+00FF but the division sign) that code page 437 has, which are
// also where code page 850 has them (e-acute 0xE9 <-> 0x82, sharp s 0xDF <->
// 0xE1). ASCII and every other byte pass unchanged: the identity rather than
// the platform's best fit. src and dst may be the same buffer.
namespace {
bool OemLetter(wchar_t c) { return c >= 0xC0 && c <= 0xFF && c != 0xF7; }

// Widens each byte with the source table and, only for a letter in OemLetter's range, narrows it
// through the target table. When the target lacks the letter, ToByte leaves out at the original
// byte. Reading src[i] before writing dst[i] is what lets one buffer serve as both. The
// terminating NUL is copied before the loop returns.
BOOL ConvertLetters(LPCSTR src, LPSTR dst, bool toOem) {
    if (!src || !dst) return FALSE;
    for (size_t i = 0;; ++i) {
        const unsigned char b = static_cast<unsigned char>(src[i]);
        const wchar_t c = FromByte(toOem ? CP_ACP : CP_OEMCP, b);
        char out = static_cast<char>(b);
        if (b >= 0x80 && OemLetter(c)) ToByte(toOem ? CP_OEMCP : CP_ACP, c, out);
        dst[i] = out;
        if (b == 0) return TRUE;
    }
}
}  // namespace

BOOL CharToOemA(LPCSTR src, LPSTR dst) { return ConvertLetters(src, dst, true); }
BOOL OemToCharA(LPCSTR src, LPSTR dst) { return ConvertLetters(src, dst, false); }

DWORD GetLastError(void) { return g.lastError; }
void SetLastError(DWORD error) { g.lastError = error; }

// Does not block: it sets the clock to the current timeGetTime plus ms.
void Sleep(DWORD ms) { stub::SetTime(timeGetTime() + ms); }

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideLength, LPSTR out, int size, LPCSTR defaultChar,
                        LPBOOL usedDefault) {
    // Any other code page returns 0 without touching the last error.
    if (codePage != CP_ACP && codePage != CP_OEMCP) return 0;
    // A negative length means NUL-terminated, and the NUL is converted and counted: L"ab" with -1
    // gives 3 bytes.
    size_t n = wideLength < 0 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideLength);
    std::string text;
    bool lossy = false;
    for (size_t i = 0; i < n; ++i) {
        char b;
        if (!ToByte(codePage, wide[i], b)) {
            // Without defaultChar, unmappable characters become '?'. Either way, usedDefault
            // reports the substitution.
            b = defaultChar ? *defaultChar : '?';
            lossy = true;
        }
        text += b;
    }
    if (usedDefault) *usedDefault = lossy;
    // Size 0 is a size query: the byte count comes back and out is not touched.
    if (size == 0) return static_cast<int>(text.size());
    // A short buffer fails whole: nothing is written and 0 comes back.
    if (static_cast<size_t>(size) < text.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text.data(), text.size());
    return static_cast<int>(text.size());
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR out, int size) {
    if (codePage != CP_ACP && codePage != CP_OEMCP) return 0;
    // Each byte maps to exactly one wide character, so n is both the input and the output count,
    // including the NUL when length is negative.
    size_t n = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    if (size == 0) return static_cast<int>(n);
    if (static_cast<size_t>(size) < n) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < n; ++i) out[i] = FromByte(codePage, static_cast<unsigned char>(text[i]));
    return static_cast<int>(n);
}

namespace stub {
void SetSystemWindowsDirectoryW(const wchar_t* path) { g.windowsDirectory = path; }
void SetTempPath2W(const wchar_t* path) { g.tempPath2 = Given(path); }
bool HasTempPath2() { return g.tempPath2.has_value(); }
}

UINT GetSystemWindowsDirectoryW(LPWSTR buffer, UINT size) { return Deliver(g.windowsDirectory, buffer, size); }

DWORD WINAPI GetTempPath2W(DWORD size, LPWSTR buffer) {
    // Without a scripted value, this returns 0 and leaves the last error untouched.
    return g.tempPath2 ? Deliver(*g.tempPath2, buffer, size) : 0;
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    if (g.tempPathW) return Deliver(*g.tempPathW, buffer, size);
    char ansi[MAX_PATH];
    // The ANSI path goes through a MAX_PATH buffer. A result of MAX_PATH or more is the size that
    // buffer would have needed, and it is passed back unchanged.
    DWORD n = GetTempPathA(MAX_PATH, ansi);
    if (n == 0) return 0;
    if (n >= MAX_PATH) return n;
    return Deliver(Widen(ansi), buffer, size);
}

DWORD GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size) {
    // Matching is a case-sensitive prefix compare, not per path component: an entry for C:\Long
    // also rewrites C:\Longer\x. Unmatched paths come back unchanged.
    std::wstring text = path;
    for (const auto& entry : g.shortNames) {
        if (text.compare(0, entry.first.size(), entry.first) == 0) {
            text = entry.second + text.substr(entry.first.size());
            break;
        }
    }
    return Deliver(text, buffer, size);
}

DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
    // Without a scripted wide name, the ANSI module name is fetched into a 32768-byte buffer and
    // widened through Windows-1252.
    std::wstring path = g.moduleFileNameW ? *g.moduleFileNameW : [] {
        char ansi[32768];
        GetModuleFileNameA(nullptr, ansi, sizeof ansi);
        return Widen(ansi);
    }();
    // Size 0 writes nothing and reports the error.
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // With a 10-character path and size 4, three characters and a NUL are written, and 4 is
    // returned along with ERROR_INSUFFICIENT_BUFFER.
    if (path.size() + 1 > size) {
        // As Windows (Vista and later): cut, terminated, the full size returned.
        std::memcpy(buffer, path.c_str(), (size - 1) * sizeof(wchar_t));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    // Success sets the last error explicitly rather than leaving a stale one.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID, LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION process) {
    // The show state is logged only when STARTF_USESHOWWINDOW is set; otherwise the field is '-'.
    std::string show = (startup && (startup->dwFlags & STARTF_USESHOWWINDOW)) ? std::to_string(startup->wShowWindow) : "-";
    // The call is logged before the error queue is checked, so failing calls are recorded too.
    stub::GuiLog().push_back("CreateProcessW|" + Text(application) + "|" + Text(commandLine) + "|" + Text(directory) +
                             "|" + show);
    if (!g.createProcessErrors.empty()) {
        SetLastError(g.createProcessErrors.front());
        g.createProcessErrors.pop_front();
        return FALSE;
    }
    // The thread handle is null, which CloseHandle refuses quietly; the process
    // handle is the process stand-in's runner (host/stub_process.cpp).
    process->hProcess = stub::StartRunner();
    process->hThread = nullptr;
    // Every successful call reports these same two ids.
    process->dwProcessId = 4242;
    process->dwThreadId = 4243;
    return TRUE;
}

BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info) {
    char mask[16];
    // The mask is logged in hex so the test log can compare the flags exactly.
    std::snprintf(mask, sizeof mask, "0x%lx", static_cast<unsigned long>(info->fMask));
    stub::GuiLog().push_back("ShellExecuteExW|" + Text(info->lpVerb) + "|" + Text(info->lpFile) + "|" +
                             Text(info->lpParameters) + "|" + Text(info->lpDirectory) + "|" +
                             std::to_string(info->nShow) + "|" + mask);
    if (!g.shellExecuteErrors.empty()) {
        SetLastError(g.shellExecuteErrors.front());
        g.shellExecuteErrors.pop_front();
        return FALSE;
    }
    // The process handle only when asked for (SEE_MASK_NOCLOSEPROCESS), as the shell does.
    info->hProcess = (info->fMask & SEE_MASK_NOCLOSEPROCESS) ? stub::StartRunner() : nullptr;
    return TRUE;
}
