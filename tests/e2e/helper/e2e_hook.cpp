// e2e_hook.dll: window hooks that e2e_helper.exe installs for the whole Wine
// session, so that they run inside the launcher and the setup runner.
//
// A hook does something only in a process whose environment asks for it (the
// helper sets the variables for the launcher it starts; the runner inherits
// them), so the other processes of the session are left alone:
//
//   E2E_EVENTS=<file>      the launcher's splash appends what happens to it:
//                          "splash-initdialog", "splash-paint" (its first
//                          WM_PAINT taken from the queue), "splash-destroy",
//                          one per line.
//   E2E_CLOSE_SPLASH=1     once the splash has initialised, a WM_CLOSE is posted
//                          to it, as if the user closed it. Posted messages come
//                          before WM_PAINT, so the launcher meets the close in
//                          its splash phase, before anything is unpacked.
//   E2E_PAUSE_DIR=<dir>    after the splash's first paint the launcher waits
//                          (at most 30 s) until <dir>\resume exists, having made
//                          <dir>\painted: time for a screenshot.
//   E2E_SNAPSHOT_FROM=<path>[;<path>...] and E2E_SNAPSHOT_TO=<dir>
//                          when Zelvan.exe creates its first window (before it
//                          starts working), each FROM file or folder is copied
//                          into TO under its own name, then TO\done is made:
//                          the launcher's files as it handed them over, before
//                          the clean-up can remove them.
#include "win.h"

#include <string.h>

#include <string>

namespace {

HWND splash;                // the splash seen by WM_INITDIALOG
bool closePosted = false;
bool painted = false;
bool snapshotTaken = false;

std::string Env(const char* name) {
    char value[1024];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

void AppendEvent(const char* what) {
    std::string path = Env("E2E_EVENTS");
    if (path.empty()) return;
    HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::string line = std::string(what) + "\r\n";
    DWORD written = 0;
    WriteFile(h, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(h);
}

// The splash: a top-level standard dialog without a title. Message boxes have one.
bool IsSplash(HWND hwnd) {
    char cls[32];
    if (!GetClassNameA(hwnd, cls, sizeof cls) || strcmp(cls, "#32770") != 0) return false;
    if (GetParent(hwnd) || GetWindowTextLengthA(hwnd) != 0) return false;
    return GetDlgItem(hwnd, 0xFFFF) == nullptr;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Touch(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

void PauseAfterPaint(const std::string& dir) {
    // Let the drawing reach the X server: Wine flushes window surfaces while
    // the thread looks at its queue. Nothing is taken off the queue here.
    DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < 300) {
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(10);
    }
    Touch(dir + "\\painted");
    start = GetTickCount();
    while (!Exists(dir + "\\resume") && GetTickCount() - start < 30000) Sleep(20);
}

void CopyTree(const std::string& from, const std::string& to) {
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((from + "\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..")) continue;
        std::string src = from + "\\" + fd.cFileName, dst = to + "\\" + fd.cFileName;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CopyTree(src, dst);
        else
            CopyFileA(src.c_str(), dst.c_str(), FALSE);
    } while (FindNextFileA(find, &fd));
    FindClose(find);
}

bool IsRunnerProcess() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    const char* base = strrchr(path, '\\');
    base = base ? base + 1 : path;
    return lstrcmpiA(base, "Zelvan.exe") == 0;
}

}  // namespace

// Sent messages: the splash's initialisation and destruction.
extern "C" __declspec(dllexport) LRESULT CALLBACK E2eCallWndRetProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const CWPRETSTRUCT* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (m->message == WM_INITDIALOG && IsSplash(m->hwnd)) {
            splash = m->hwnd;
            AppendEvent("splash-initdialog");
            if (!closePosted && Env("E2E_CLOSE_SPLASH") == "1") {
                closePosted = true;
                PostMessageA(m->hwnd, WM_CLOSE, 0, 0);
            }
        } else if (m->message == WM_DESTROY && splash && m->hwnd == splash) {
            AppendEvent("splash-destroy");
            splash = nullptr;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Messages taken from the queue: the splash's first WM_PAINT. To pause after
// the picture is on the screen, the hook lets the splash paint right here; the
// launcher's own dispatch that follows finds nothing left to paint, as with
// any later paint.
extern "C" __declspec(dllexport) LRESULT CALLBACK E2eGetMessageProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        MSG* m = reinterpret_cast<MSG*>(lParam);
        if (m->message == WM_PAINT && splash && m->hwnd == splash && !painted) {
            painted = true;
            AppendEvent("splash-paint");
            std::string dir = Env("E2E_PAUSE_DIR");
            if (!dir.empty()) {
                DispatchMessageA(m);
                PauseAfterPaint(dir);
            }
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK E2eCbtProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && !snapshotTaken) {
        std::string from = Env("E2E_SNAPSHOT_FROM"), to = Env("E2E_SNAPSHOT_TO");
        if (!from.empty() && !to.empty() && IsRunnerProcess()) {
            snapshotTaken = true;
            CreateDirectoryA(to.c_str(), nullptr);
            size_t start = 0;
            while (start <= from.size()) {
                size_t end = from.find(';', start);
                if (end == std::string::npos) end = from.size();
                std::string src = from.substr(start, end - start);
                start = end + 1;
                if (src.empty()) continue;
                std::string dst = to + "\\" + src.substr(src.find_last_of('\\') + 1);
                DWORD attributes = GetFileAttributesA(src.c_str());
                if (attributes == INVALID_FILE_ATTRIBUTES) continue;
                if (attributes & FILE_ATTRIBUTE_DIRECTORY)
                    CopyTree(src, dst);
                else
                    CopyFileA(src.c_str(), dst.c_str(), FALSE);
            }
            Touch(to + "\\done");
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

