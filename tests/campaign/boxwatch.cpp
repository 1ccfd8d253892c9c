// ov_boxwatch: plays the user for the campaign. It runs beside the launcher
// runs under the same Wine session and answers every message box captioned
// "Orvane Setup", after writing down what the box showed.
//
//   ov_boxwatch watch LOG STOP   poll for boxes until the file STOP exists;
//                                one line per box is appended to LOG:
//                                box <pid> topmost=<0|1> icon=<error|other|none> buttons=<texts> text=<text>
//                                (text with \n, \r, \t and \\ escaped); "ready" first
//   ov_boxwatch crash            dies of an access violation: shows that the
//                                campaign tells a crash from an orderly end
//   ov_boxwatch start JOB        starts a program as a job file says and returns
//                                its exit code; JOB holds UTF-8 lines
//                                "env NAME=VALUE" (set for the program) and one
//                                "line COMMAND LINE" (started exactly as written),
//                                and "unelevated" to start it without elevation.
//                                cmd cannot do this: it takes no line longer
//                                than 8191 characters.
//   ov_boxwatch short FILE       prints the short form of the path held in FILE
//                                (UTF-8): what a message names for a folder
//                                the ANSI code page cannot hold
#include "win.h"

#include "../e2e/helper/unelevated.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

const char kCaption[] = "Orvane Setup";
const char kDialogClass[] = "#32770";
const DWORD kPollMs = 20;

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

// Another process's window text, through the message the control answers.
std::string TextOf(HWND hwnd) {
    char buffer[4096];
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                             2000, &n))
        return std::string();
    if (n >= sizeof buffer) n = sizeof buffer - 1;
    return std::string(buffer, static_cast<size_t>(n));
}

std::string ClassOf(HWND hwnd) {
    char name[64] = "";
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

struct Box {
    std::string text;          // the longest static text: the message
    std::string buttons;       // button texts, comma-separated
    HWND firstButton = nullptr;
    std::string icon = "none";
};

// Pixels of a rectangle of the screen, 32 bits each.
std::vector<DWORD> Grab(HDC source, int x, int y, int w, int h) {
    HDC mem = CreateCompatibleDC(source);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, source, x, y, SRCCOPY);
    GdiFlush();
    std::vector<DWORD> out(static_cast<const DWORD*>(bits), static_cast<const DWORD*>(bits) + w * h);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    return out;
}

// Which system icon the box shows. An icon handle of another process means
// nothing here, so the picture on the screen is compared with each system
// icon drawn on the same background.
std::string IconKind(HWND control) {
    RECT r;
    GetClientRect(control, &r);
    const int w = r.right, h = r.bottom;
    if (w <= 0 || h <= 0 || w > 256 || h > 256) return "other";
    POINT origin = {0, 0};
    ClientToScreen(control, &origin);
    HDC screen = GetDC(nullptr);
    const std::vector<DWORD> shown = Grab(screen, origin.x, origin.y, w, h);
    static const struct { LPCSTR id; const char* name; } kIcons[] = {
        {IDI_HAND, "error"}, {IDI_EXCLAMATION, "warning"}, {IDI_ASTERISK, "information"}, {IDI_QUESTION, "question"}};
    std::string kind = "other";
    for (const auto& k : kIcons) {
        HDC mem = CreateCompatibleDC(screen);
        HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
        HGDIOBJ old = SelectObject(mem, bmp);
        // The corner pixel is the background in every system icon.
        const DWORD c = shown[0];
        HBRUSH back = CreateSolidBrush(RGB(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF));
        RECT all = {0, 0, w, h};
        FillRect(mem, &all, back);
        DeleteObject(back);
        DrawIconEx(mem, 0, 0, LoadIconA(nullptr, k.id), w, h, 0, nullptr, DI_NORMAL);
        const std::vector<DWORD> drawn = Grab(mem, 0, 0, w, h);
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
        size_t differ = 0;
        for (size_t i = 0; i < drawn.size(); ++i) differ += (drawn[i] & 0xFFFFFF) != (shown[i] & 0xFFFFFF);
        if (getenv("OV_BOXWATCH_DEBUG")) fprintf(stderr, "icon at %ld,%ld %dx%d %s differs in %u\n", origin.x, origin.y, w, h, k.name, (unsigned)differ);
        if (differ == 0) {
            kind = k.name;
            break;
        }
    }
    ReleaseDC(nullptr, screen);
    return kind;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
    Box& box = *reinterpret_cast<Box*>(param);
    const std::string cls = ClassOf(child);
    if (_stricmp(cls.c_str(), "Button") == 0) {
        if (!box.buttons.empty()) box.buttons += ",";
        box.buttons += TextOf(child);
        if (!box.firstButton) box.firstButton = child;
    } else if (_stricmp(cls.c_str(), "Static") == 0) {
        const LONG style = GetWindowLongA(child, GWL_STYLE);
        if ((style & SS_TYPEMASK) == SS_ICON) {
            DWORD_PTR icon = 0;
            SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &icon);
            if (icon) box.icon = IconKind(child);
        } else {
            const std::string t = TextOf(child);
            if (t.size() > box.text.size()) box.text = t;
        }
    }
    return TRUE;
}

struct Search {
    std::set<HWND>* answered;
    HWND found = nullptr;
};

BOOL CALLBACK FindBox(HWND hwnd, LPARAM param) {
    Search& s = *reinterpret_cast<Search*>(param);
    if (!IsWindowVisible(hwnd) || s.answered->count(hwnd)) return TRUE;
    if (ClassOf(hwnd) != kDialogClass) return TRUE;
    char caption[128] = "";
    GetWindowTextA(hwnd, caption, sizeof caption);
    if (strcmp(caption, kCaption) != 0) return TRUE;
    // The splash is a dialog too, but has no button.
    if (!FindWindowExA(hwnd, nullptr, "Button", nullptr)) return TRUE;
    s.found = hwnd;
    return FALSE;
}

void Append(const char* log, const std::string& line) {
    HANDLE h = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
}

int Watch(const char* log, const char* stop) {
    std::set<HWND> answered;
    Append(log, "ready");
    while (GetFileAttributesA(stop) == INVALID_FILE_ATTRIBUTES) {
        // A closed box's handle may come back for a new window.
        for (auto it = answered.begin(); it != answered.end();) it = IsWindow(*it) ? std::next(it) : answered.erase(it);
        Search s;
        s.answered = &answered;
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&s));
        if (!s.found) {
            Sleep(kPollMs);
            continue;
        }
        DWORD pid = 0;
        GetWindowThreadProcessId(s.found, &pid);
        const bool topmost = (GetWindowLongA(s.found, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        // The box's icon is read off the screen, so nothing may cover it (Wine
        // does not raise a box for MB_TOPMOST, and the splash may lie above it).
        // A box wider than the screen (a long path in its text) starts left of
        // it: its left edge, where the icon is, is brought onto the screen.
        RECT frame;
        GetWindowRect(s.found, &frame);
        SetWindowPos(s.found, HWND_TOPMOST, frame.left < 0 ? 0 : frame.left, frame.top < 0 ? 0 : frame.top, 0, 0,
                     SWP_NOSIZE | SWP_NOACTIVATE);
        // Let the box finish its set-up and paint before it is read.
        Sleep(100);
        Box box;
        EnumChildWindows(s.found, CollectChild, reinterpret_cast<LPARAM>(&box));
        char head[128];
        snprintf(head, sizeof head, "box %lu topmost=%d icon=%s ", static_cast<unsigned long>(pid), topmost ? 1 : 0,
                 box.icon.c_str());
        Append(log, head + ("buttons=" + Escape(box.buttons)) + " text=" + Escape(box.text));
        answered.insert(s.found);
        // The first button of a one-button box is its OK.
        if (box.firstButton)
            PostMessageA(s.found, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box.firstButton), BN_CLICKED),
                         reinterpret_cast<LPARAM>(box.firstButton));
        else
            PostMessageA(s.found, WM_COMMAND, IDOK, 0);
    }
    return 0;
}

std::wstring Wide(const std::string& s) {
    if (s.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

bool ReadWhole(const char* name, std::string& text) {
    FILE* f = fopen(name, "rb");
    if (!f) {
        fprintf(stderr, "ov_boxwatch: cannot read %s\n", name);
        return false;
    }
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
    fclose(f);
    return true;
}

int Short(const char* file) {
    std::string text;
    if (!ReadWhole(file, text)) return 64;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::wstring path = Wide(text);
    std::vector<wchar_t> shortPath(32768);
    const DWORD n = GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (n == 0 || n >= shortPath.size()) {
        fprintf(stderr, "ov_boxwatch: no short form (error %lu)\n", static_cast<unsigned long>(GetLastError()));
        return 65;
    }
    std::vector<char> out(shortPath.size() * 3);
    const int m = WideCharToMultiByte(CP_UTF8, 0, shortPath.data(), static_cast<int>(n), out.data(),
                                      static_cast<int>(out.size()), nullptr, nullptr);
    fwrite(out.data(), 1, static_cast<size_t>(m), stdout);
    return 0;
}

int Start(const char* job) {
    std::string text;
    if (!ReadWhole(job, text)) return 64;
    std::wstring line;
    bool unelevated = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(pos, end - pos);
        pos = end + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.compare(0, 4, "env ") == 0) {
            const std::wstring w = Wide(l.substr(4));
            const size_t eq = w.find(L'=');
            if (eq == std::wstring::npos || !SetEnvironmentVariableW(w.substr(0, eq).c_str(), w.c_str() + eq + 1)) {
                fprintf(stderr, "ov_boxwatch: bad env line %s\n", l.c_str());
                return 64;
            }
        } else if (l == "unelevated") {
            unelevated = true;
        } else if (l.compare(0, 5, "line ") == 0) {
            line = Wide(l.substr(5));
        }
    }
    if (line.empty()) {
        fprintf(stderr, "ov_boxwatch: %s names no command line\n", job);
        return 64;
    }
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    const BOOL started =
        unelevated ? CreateProcessUnelevated(nullptr, buffer.data(), nullptr, &si, &pi)
                   : CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    if (!started) {
        fprintf(stderr, "ov_boxwatch: the program did not start (error %lu)\n",
                static_cast<unsigned long>(GetLastError()));
        return 65;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "watch") == 0) return Watch(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "box") == 0)
        return MessageBoxA(nullptr, "probe", kCaption, static_cast<UINT>(strtoul(argv[2], nullptr, 0)));
    if (argc == 3 && strcmp(argv[1], "start") == 0) return Start(argv[2]);
    if (argc == 3 && strcmp(argv[1], "short") == 0) return Short(argv[2]);
    if (argc == 2 && strcmp(argv[1], "crash") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        return 0;
    }
    fprintf(stderr, "usage: ov_boxwatch watch LOG STOP | start JOB | short FILE | crash\n");
    return 64;
}
