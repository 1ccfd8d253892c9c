#include "launcher/log.h"

#include <cstdarg>
#include <vector>

namespace launchlog {
namespace {

// Not every SDK names these.
const DWORD kFileAppendData = 0x0004;          // FILE_APPEND_DATA: every write lands at the end
const DWORD kFileReadAttributes = 0x0080;      // FILE_READ_ATTRIBUTES
const DWORD kOpenReparsePoint = 0x00200000;    // FILE_FLAG_OPEN_REPARSE_POINT: the link itself, not its target
const DWORD kAttributeDirectory = 0x0010;
const DWORD kAttributeReparsePoint = 0x0400;
const DWORD kFileTypeDisk = 0x0001;
const DWORD kLongestPath = 32767;

HANDLE g_log = nullptr;

// Bytes of a line. Not std::string: the launcher links none of it
// (launcher/runtime_throw.cpp).
typedef std::vector<char> Bytes;

void Append(Bytes& out, const char* text) {
    while (*text) out.push_back(*text++);
}

// UTF-8 of wide text. WCHAR is UTF-16 on Windows (pairs of surrogates
// combined); a wider host WCHAR holds whole code points.
void AppendUtf8(const WCHAR* text, size_t length, Bytes& out) {
    for (size_t i = 0; i < length; ++i) {
        unsigned long c = static_cast<unsigned long>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
            const unsigned long low = static_cast<unsigned long>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

// ANSI text as UTF-8, line breaks as blanks.
void AppendAnsi(const char* text, Bytes& out) {
    if (!text || !*text) return;
    int length = 0;
    while (text[length]) ++length;
    std::vector<WCHAR> wide(static_cast<size_t>(length) + 1);
    const int n = MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), length + 1);
    for (int i = 0; i < n; ++i)
        if (wide[i] == '\r' || wide[i] == '\n') wide[i] = ' ';
    AppendUtf8(wide.data(), n > 0 ? static_cast<size_t>(n) : 0, out);
}

// Whether the folder that holds path is a link itself. A log in a folder
// that someone has turned into a junction would be written wherever the
// junction leads.
bool ParentIsLink(const std::vector<WCHAR>& path) {
    size_t cut = 0;
    for (size_t i = 0; i < path.size() && path[i]; ++i)
        if (path[i] == '\\' || path[i] == '/') cut = i;
    if (cut < 3) return false;   // "C:\x.log": the root of a drive
    std::vector<WCHAR> parent(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(cut));
    parent.push_back(0);
    const DWORD attributes = GetFileAttributesW(parent.data());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kAttributeReparsePoint) != 0;
}

}  // namespace

bool Open(const WCHAR* path) {
    Close();
    if (!path || !*path) return false;
    // Two calls: the first gives the size the expansion needs, NUL included.
    const DWORD needed = ExpandEnvironmentStringsW(path, nullptr, 0);
    if (needed < 2 || needed > kLongestPath) return false;
    std::vector<WCHAR> expanded(needed + 1, 0);
    const DWORD got = ExpandEnvironmentStringsW(path, expanded.data(), needed + 1);
    if (got < 2 || got > needed + 1) return false;
    if (ParentIsLink(expanded)) return false;

    HANDLE file = CreateFileW(expanded.data(), kFileAppendData | kFileReadAttributes,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | kOpenReparsePoint, nullptr);
    if (file == INVALID_HANDLE_VALUE || !file) return false;
    // Opened without following a link: refuse what was opened unless it is a
    // plain file on a disk with no other name.
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool plainFile = GetFileType(file) == kFileTypeDisk && GetFileInformationByHandle(file, &info) &&
                           (info.dwFileAttributes & (kAttributeReparsePoint | kAttributeDirectory)) == 0 &&
                           info.nNumberOfLinks <= 1;
    if (!plainFile) {
        CloseHandle(file);
        return false;
    }
    g_log = file;
    return true;
}

bool IsOpen() { return g_log != nullptr; }

void Write(const char* phase, const char* text) {
    if (!g_log) return;
    SYSTEMTIME now = {};
    GetSystemTime(&now);
    VqString head;
    head.Format("%04u-%02u-%02u %02u:%02u:%02u.%03uZ pid %lu ", static_cast<unsigned>(now.wYear),
                static_cast<unsigned>(now.wMonth), static_cast<unsigned>(now.wDay), static_cast<unsigned>(now.wHour),
                static_cast<unsigned>(now.wMinute), static_cast<unsigned>(now.wSecond),
                static_cast<unsigned>(now.wMilliseconds), static_cast<unsigned long>(GetCurrentProcessId()));
    Bytes line;
    Append(line, head);
    AppendAnsi(phase, line);
    Append(line, ": ");
    AppendAnsi(text, line);
    Append(line, "\r\n");
    // One write per line: with append access the system puts it at the end
    // whole, also when another run appends to the same file.
    DWORD written = 0;
    WriteFile(g_log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void Writef(const char* phase, const char* format, ...) {
    if (!g_log) return;
    VqString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    Write(phase, text);
}

VqString ErrorText(DWORD error) {
    const VqString text = SystemMessageText(error);
    VqString numbered;
    if (text.IsEmpty())
        numbered.Format("error %lu", static_cast<unsigned long>(error));
    else
        numbered.Format("%s (error %lu)", static_cast<const char*>(text), static_cast<unsigned long>(error));
    return numbered;
}

void Close() {
    if (g_log) CloseHandle(g_log);
    g_log = nullptr;
}

}  // namespace launchlog

VqString SystemMessageText(DWORD error) {
    VqString text;
    char* message = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<LPSTR>(&message), 0, nullptr);
    if (n && message) {
        text = message;
        text.TrimRight();
    }
    if (message) LocalFree(message);
    return text;
}
