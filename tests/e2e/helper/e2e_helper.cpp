// e2e_helper.exe: runs the launcher for the end-to-end scenarios under Wine
// and plays the user's part.
//
//   e2e_helper langid            prints the user and system language ids and the
//                                ANSI code page this Wine session gives programs
//   e2e_helper temppath          prints what GetTempPathA gives programs
//   e2e_helper run JOBFILE       runs one launcher as JOBFILE says, answers its
//                                message boxes and writes what happened
//   e2e_helper shortpath HEX     prints the short (8.3) form of the path whose
//                                UTF-8 bytes HEX spells, as ANSI
//   e2e_helper setres EXE TYPE NAME LANGHEX FILE
//                                replaces one resource of EXE with FILE's bytes
//
// JOBFILE: one key=value a line (the value runs to the end of the line):
//   exe=<path>            the launcher (a Windows path)
//   tail=<text>           its arguments, appended to the quoted program name
//   cwd=<path>            its current directory (default: the helper's)
//   tmp=<path>            TMP and TEMP for it (GetTempPathA follows TMP)
//   env=<NAME>=<value>    more environment for it (repeatable); the hook
//                         library (e2e_hook.dll) reads its E2E_* settings there
//   answers=<a,b,...>     buttons for the message boxes in turn: ok, cancel,
//                         yes, no; a box beyond the list gets cancel, no or ok
//   setup_window=1        first open a minimised window of class
//                         "AfxFrameOrView42" titled "Orvane Setup", as an open
//                         setup would, and report on it afterwards
//   timeout_ms=<n>        give up on the launcher after n ms (default 60000)
//   linger_ms=<n>         after it ended, go on answering boxes of other
//                         processes (the runner) for n ms (default 0)
//   await_file=<path>     after it ended, keep the hooks in place until this
//                         file exists or no Zelvan.exe runs any more (at most
//                         60 s): the runner may open its first window only
//                         after the launcher has gone
//   out=<path>            where the report goes
//   close_when=<path>     once this file exists, another thread of this
//                         process sends the launcher's splash a close (as a
//                         program of the session can), and waits for the
//                         launcher to take it
//   close_message=close|syscommand
//                         what is sent: WM_CLOSE (default) or WM_SYSCOMMAND
//                         with SC_CLOSE
//   unelevated=1          start it without elevation (the limited linked
//                         token: the launcher's path without rights)
//   utf8=1                the job file is UTF-8: exe, tail,
//                         cwd, tmp and env reach the launcher through the wide
//                         calls, in any script
//
// The report: key=value lines, texts as the windows hold them (ANSI code
// page), with "\\", "\n" and "\r" escaped:
//   exit=<code>|timeout   boxes=<n>
//   box.<i>.process=launcher|other, .caption, .text, .buttons (e.g. "yes,no"),
//   .topmost, .icon, .owner, .splash_visible, .answer
//   setupwin.before_iconic, setupwin.iconic, setupwin.visible, setupwin.foreground
//   close.sent=0|1 (whether a splash was there to send to),
//   close.size=<n> the size of the close_when file once the launcher had
//   taken the close (-1: gone), close.launcher_ended=0|1 (it had ended by then)
//
// Exit code: 0 when the report was written, 2 when the job could not be run.
#include "win.h"

#include <tlhelp32.h>

#include "unelevated.h"
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct Job {
    std::string exe, tail, cwd, tmp, out;
    bool hasTmp = false;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> answers;
    bool setupWindow = false;
    DWORD timeoutMs = 60000;
    DWORD lingerMs = 0;
    std::string awaitFile;
    std::string closeWhen;
    bool closeBySysCommand = false;
    bool utf8 = false;
    bool unelevated = false;
};

std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::wstring FromCodePage(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

bool ReadJob(const char* path, Job& job) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    for (std::string line : Split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (line.empty() || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "exe") job.exe = value;
        else if (key == "tail") job.tail = value;
        else if (key == "cwd") job.cwd = value;
        else if (key == "tmp") { job.tmp = value; job.hasTmp = true; }
        else if (key == "out") job.out = value;
        else if (key == "answers") job.answers = value.empty() ? std::vector<std::string>() : Split(value, ',');
        else if (key == "setup_window") job.setupWindow = value == "1";
        else if (key == "timeout_ms") job.timeoutMs = strtoul(value.c_str(), nullptr, 10);
        else if (key == "linger_ms") job.lingerMs = strtoul(value.c_str(), nullptr, 10);
        else if (key == "await_file") job.awaitFile = value;
        else if (key == "utf8") job.utf8 = value == "1";
        else if (key == "close_when") job.closeWhen = value;
        else if (key == "close_message") job.closeBySysCommand = value == "syscommand";
        else if (key == "unelevated") job.unelevated = value == "1";
        else if (key == "env") {
            size_t eq2 = value.find('=');
            if (eq2 == std::string::npos || eq2 == 0) return false;
            job.env.emplace_back(value.substr(0, eq2), value.substr(eq2 + 1));
        } else {
            fprintf(stderr, "e2e_helper: unknown key %s\n", key.c_str());
            return false;
        }
    }
    return !job.exe.empty() && !job.out.empty();
}

void PumpFor(DWORD ms) {
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

bool IsClass(HWND hwnd, const char* name) {
    char cls[64];
    return GetClassNameA(hwnd, cls, sizeof cls) && strcmp(cls, name) == 0;
}

struct Button {
    int id;
    const char* name;
};
const Button kButtons[] = {{IDOK, "ok"},         {IDCANCEL, "cancel"}, {IDABORT, "abort"}, {IDRETRY, "retry"},
                           {IDIGNORE, "ignore"}, {IDYES, "yes"},       {IDNO, "no"}};

struct Watch {
    DWORD launcherPid = 0;
    std::set<HWND> seen;
    std::vector<std::string> answers;
    std::string report;
    int boxes = 0;
    bool splashVisible = false;   // scratch for the enumeration below
};

BOOL CALLBACK FindSplash(HWND hwnd, LPARAM lParam) {
    Watch* w = reinterpret_cast<Watch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == w->launcherPid && IsClass(hwnd, "#32770") && GetWindowTextLengthA(hwnd) == 0 &&
        !GetDlgItem(hwnd, 0xFFFF) && IsWindowVisible(hwnd))
        w->splashVisible = true;
    return TRUE;
}

// A message box: a standard dialog with the message text's static control.
BOOL CALLBACK AnswerBox(HWND hwnd, LPARAM lParam) {
    Watch* w = reinterpret_cast<Watch*>(lParam);
    if (!IsClass(hwnd, "#32770") || !GetDlgItem(hwnd, 0xFFFF) || !IsWindowVisible(hwnd)) return TRUE;
    if (w->seen.count(hwnd)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId()) return TRUE;
    w->seen.insert(hwnd);

    char caption[1024] = "", text[4096] = "";
    GetWindowTextA(hwnd, caption, sizeof caption);
    GetDlgItemTextA(hwnd, 0xFFFF, text, sizeof text);
    std::string buttons;
    std::vector<const Button*> present;
    for (const Button& b : kButtons) {
        HWND c = GetDlgItem(hwnd, b.id);
        if (c && IsWindowVisible(c)) {
            buttons += (buttons.empty() ? "" : ",") + std::string(b.name);
            present.push_back(&b);
        }
    }
    HWND icon = GetDlgItem(hwnd, 0x440);   // the box's icon control; it holds an icon only when asked for
    w->splashVisible = false;
    EnumWindows(FindSplash, lParam);

    int i = w->boxes++;
    std::string p = "box." + std::to_string(i) + ".";
    std::string answer = i < int(w->answers.size()) ? w->answers[i] : std::string();
    const Button* chosen = nullptr;
    for (const Button* b : present)
        if (answer == b->name) chosen = b;
    if (!chosen) {   // not in the script: get out of the way as a user would
        for (const char* fallback : {"cancel", "no", "ok"})
            for (const Button* b : present)
                if (!chosen && strcmp(b->name, fallback) == 0) chosen = b;
    }
    w->report += p + "process=" + (pid == w->launcherPid ? "launcher" : "other") + "\n";
    w->report += p + "caption=" + Escape(caption) + "\n";
    w->report += p + "text=" + Escape(text) + "\n";
    w->report += p + "buttons=" + buttons + "\n";
    w->report += p + "topmost=" + ((GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) ? "1" : "0") + "\n";
    w->report += p + "icon=" + (icon && SendMessageA(icon, STM_GETICON, 0, 0) ? "1" : "0") + "\n";
    w->report += p + "owner=" + (GetWindow(hwnd, GW_OWNER) ? "1" : "0") + "\n";
    w->report += p + "splash_visible=" + (w->splashVisible ? "1" : "0") + "\n";
    w->report += p + "answer=" + (chosen ? chosen->name : "none") + "\n";
    if (chosen)
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(chosen->id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, chosen->id)));
    return TRUE;
}

// A close sent from outside the launcher, from a thread of its own so that
// the helper goes on answering boxes while the send waits.
struct Closer {
    std::string when;
    bool bySysCommand = false;
    DWORD launcherPid = 0;
    HANDLE launcher = nullptr;
    HWND splash = nullptr;
    bool sent = false;
    long long size = -1;
    bool launcherEnded = false;
};

BOOL CALLBACK FindLauncherSplash(HWND hwnd, LPARAM lParam) {
    Closer* c = reinterpret_cast<Closer*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == c->launcherPid && IsClass(hwnd, "#32770") && GetWindowTextLengthA(hwnd) == 0 &&
        !GetDlgItem(hwnd, 0xFFFF)) {
        c->splash = hwnd;
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI SendClose(void* param) {
    Closer* c = static_cast<Closer*>(param);
    const DWORD start = GetTickCount();
    while (GetFileAttributesA(c->when.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (WaitForSingleObject(c->launcher, 0) == WAIT_OBJECT_0 || GetTickCount() - start > 60000) return 0;
        Sleep(2);
    }
    EnumWindows(FindLauncherSplash, reinterpret_cast<LPARAM>(c));
    if (!c->splash) return 0;
    c->sent = true;
    // Returns once the launcher's window procedure has dealt with it.
    if (c->bySysCommand)
        SendMessageA(c->splash, WM_SYSCOMMAND, SC_CLOSE, 0);
    else
        SendMessageA(c->splash, WM_CLOSE, 0, 0);
    c->launcherEnded = WaitForSingleObject(c->launcher, 0) == WAIT_OBJECT_0;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(c->when.c_str(), GetFileExInfoStandard, &data))
        c->size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return 0;
}

// Whether a process named Zelvan.exe is running in this session.
bool RunnerRunning() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry))
        found = lstrcmpiA(entry.szExeFile, "Zelvan.exe") == 0;
    CloseHandle(snapshot);
    return found;
}

HWND OpenSetupWindow() {
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "AfxFrameOrView42";
    if (!RegisterClassA(&wc)) return nullptr;
    HWND hwnd = CreateWindowExA(0, "AfxFrameOrView42", "Orvane Setup", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                                nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return nullptr;
    ShowWindow(hwnd, SW_SHOWMINIMIZED);
    PumpFor(200);
    return hwnd;
}

// Global hooks from e2e_hook.dll (beside this program); they act only in the
// processes that get the E2E_* settings.
void InstallHooks(std::vector<HHOOK>& hooks) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    std::string dll(path, n);
    dll = dll.substr(0, dll.find_last_of('\\') + 1) + "e2e_hook.dll";
    HMODULE module = LoadLibraryA(dll.c_str());
    if (!module) {
        fprintf(stderr, "e2e_helper: cannot load %s\n", dll.c_str());
        return;
    }
    HOOKPROC ret = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "E2eCallWndRetProc@12")));
    if (!ret) ret = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "E2eCallWndRetProc")));
    HOOKPROC cbt = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "E2eCbtProc@12")));
    if (!cbt) cbt = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "E2eCbtProc")));
    HOOKPROC get = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "E2eGetMessageProc@12")));
    if (!get) get = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "E2eGetMessageProc")));
    if (ret) hooks.push_back(SetWindowsHookExA(WH_CALLWNDPROCRET, ret, module, 0));
    if (get) hooks.push_back(SetWindowsHookExA(WH_GETMESSAGE, get, module, 0));
    if (cbt) hooks.push_back(SetWindowsHookExA(WH_CBT, cbt, module, 0));
}

int Run(const char* jobPath) {
    Job job;
    if (!ReadJob(jobPath, job)) {
        fprintf(stderr, "e2e_helper: bad job file %s\n", jobPath);
        return 2;
    }
    Watch w;
    w.answers = job.answers;

    HWND setup = nullptr;
    if (job.setupWindow) {
        setup = OpenSetupWindow();
        if (!setup) {
            fprintf(stderr, "e2e_helper: cannot open the setup window\n");
            return 2;
        }
        w.report += std::string("setupwin.before_iconic=") + (IsIconic(setup) ? "1" : "0") + "\n";
    }

    std::vector<HHOOK> hooks;
    InstallHooks(hooks);

    // The launcher's environment: this one's, with the job's settings.
    if (job.hasTmp) {
        if (job.utf8) {
            SetEnvironmentVariableW(L"TMP", FromUtf8(job.tmp).c_str());
            SetEnvironmentVariableW(L"TEMP", FromUtf8(job.tmp).c_str());
        } else {
            SetEnvironmentVariableA("TMP", job.tmp.c_str());
            SetEnvironmentVariableA("TEMP", job.tmp.c_str());
        }
    }
    for (const auto& e : job.env) {
        if (job.utf8)
            SetEnvironmentVariableW(FromUtf8(e.first).c_str(), FromUtf8(e.second).c_str());
        else
            SetEnvironmentVariableA(e.first.c_str(), e.second.c_str());
    }

    std::string commandLine = "\"" + job.exe + "\"" + (job.tail.empty() ? "" : " " + job.tail);
    PROCESS_INFORMATION pi;
    BOOL started;
    if (job.unelevated) {
        std::wstring wide = job.utf8 ? FromUtf8(commandLine) : FromCodePage(commandLine);
        std::vector<wchar_t> cl(wide.begin(), wide.end());
        cl.push_back(L'\0');
        STARTUPINFOW si;
        ZeroMemory(&si, sizeof si);
        si.cb = sizeof si;
        std::wstring exe = job.utf8 ? FromUtf8(job.exe) : FromCodePage(job.exe);
        std::wstring cwd = job.utf8 ? FromUtf8(job.cwd) : FromCodePage(job.cwd);
        started = CreateProcessUnelevated(exe.c_str(), cl.data(), job.cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    } else if (job.utf8) {
        std::wstring wide = FromUtf8(commandLine);
        std::vector<wchar_t> cl(wide.begin(), wide.end());
        cl.push_back(L'\0');
        STARTUPINFOW si;
        ZeroMemory(&si, sizeof si);
        si.cb = sizeof si;
        std::wstring exe = FromUtf8(job.exe), cwd = FromUtf8(job.cwd);
        started = CreateProcessW(exe.c_str(), cl.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 job.cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    } else {
        std::vector<char> cl(commandLine.begin(), commandLine.end());
        cl.push_back('\0');
        STARTUPINFOA si;
        ZeroMemory(&si, sizeof si);
        si.cb = sizeof si;
        started = CreateProcessA(job.exe.c_str(), cl.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 job.cwd.empty() ? nullptr : job.cwd.c_str(), &si, &pi);
    }
    if (!started) {
        fprintf(stderr, "e2e_helper: cannot start %s (error %lu)\n", job.exe.c_str(), GetLastError());
        return 2;
    }
    CloseHandle(pi.hThread);
    // The settings were for the launcher (and what it starts), not for this process.
    for (const auto& e : job.env) {
        if (job.utf8)
            SetEnvironmentVariableW(FromUtf8(e.first).c_str(), nullptr);
        else
            SetEnvironmentVariableA(e.first.c_str(), nullptr);
    }
    w.launcherPid = pi.dwProcessId;
    Closer closer;
    HANDLE closerThread = nullptr;
    if (!job.closeWhen.empty()) {
        closer.when = job.closeWhen;
        closer.bySysCommand = job.closeBySysCommand;
        closer.launcherPid = pi.dwProcessId;
        closer.launcher = pi.hProcess;
        closerThread = CreateThread(nullptr, 0, SendClose, &closer, 0, nullptr);
    }

    DWORD start = GetTickCount();
    bool timedOut = false;
    for (;;) {
        EnumWindows(AnswerBox, reinterpret_cast<LPARAM>(&w));
        DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 10, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) break;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (GetTickCount() - start > job.timeoutMs) {
            timedOut = true;
            TerminateProcess(pi.hProcess, 999);
            WaitForSingleObject(pi.hProcess, 5000);
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    if (closerThread) {
        // A send to a process that has ended returns; give it a moment to notice.
        if (WaitForSingleObject(closerThread, 10000) != WAIT_OBJECT_0) TerminateThread(closerThread, 1);
        CloseHandle(closerThread);
        w.report += std::string("close.sent=") + (closer.sent ? "1" : "0") + "\n";
        w.report += "close.size=" + std::to_string(closer.size) + "\n";
        w.report += std::string("close.launcher_ended=") + (closer.launcherEnded ? "1" : "0") + "\n";
    }
    CloseHandle(pi.hProcess);

    if (!job.awaitFile.empty()) {
        DWORD awaitStart = GetTickCount();
        while (GetFileAttributesA(job.awaitFile.c_str()) == INVALID_FILE_ATTRIBUTES && RunnerRunning() &&
               GetTickCount() - awaitStart < 60000) {
            EnumWindows(AnswerBox, reinterpret_cast<LPARAM>(&w));
            PumpFor(20);
        }
    }
    if (job.lingerMs) {
        DWORD lingerStart = GetTickCount();
        while (GetTickCount() - lingerStart < job.lingerMs) {
            EnumWindows(AnswerBox, reinterpret_cast<LPARAM>(&w));
            PumpFor(20);
        }
    }
    for (HHOOK h : hooks)
        if (h) UnhookWindowsHookEx(h);

    if (setup) {
        PumpFor(200);
        w.report += std::string("setupwin.iconic=") + (IsIconic(setup) ? "1" : "0") + "\n";
        w.report += std::string("setupwin.visible=") + (IsWindowVisible(setup) ? "1" : "0") + "\n";
        w.report += std::string("setupwin.foreground=") + (GetForegroundWindow() == setup ? "1" : "0") + "\n";
        DestroyWindow(setup);
    }

    std::string report = std::string("exit=") + (timedOut ? std::string("timeout") : std::to_string(code)) + "\n" +
                         "boxes=" + std::to_string(w.boxes) + "\n" + w.report;
    FILE* f = fopen(job.out.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "e2e_helper: cannot write %s\n", job.out.c_str());
        return 2;
    }
    fwrite(report.data(), 1, report.size(), f);
    fclose(f);
    return 0;
}

}  // namespace

// Replaces one resource of an executable (type and name as text, language as
// a hexadecimal id) with the bytes of a file.
int SetResource(const char* exe, const char* type, const char* name, const char* lang, const char* file) {
    FILE* f = fopen(file, "rb");
    if (!f) return 2;
    std::vector<char> data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    HANDLE update = BeginUpdateResourceA(exe, FALSE);
    if (!update) {
        fprintf(stderr, "e2e_helper: cannot open %s for resource changes (error %lu)\n", exe, GetLastError());
        return 2;
    }
    WORD language = static_cast<WORD>(strtoul(lang, nullptr, 16));
    if (!UpdateResourceA(update, type, name, language, data.data(), static_cast<DWORD>(data.size())) ||
        !EndUpdateResourceA(update, FALSE)) {
        fprintf(stderr, "e2e_helper: cannot replace %s/%s in %s (error %lu)\n", type, name, exe, GetLastError());
        return 2;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "langid") == 0) {
        printf("user=%04x system=%04x acp=%u\n", GetUserDefaultLangID(), GetSystemDefaultLangID(), GetACP());
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "temppath") == 0) {
        char path[MAX_PATH];
        DWORD n = GetTempPathA(MAX_PATH, path);
        if (n == 0 || n >= MAX_PATH) return 2;
        printf("%s\n", path);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "shortpath") == 0) {
        std::string utf8;
        for (const char* h = argv[2]; h[0] && h[1]; h += 2) {
            char pair[3] = {h[0], h[1], 0};
            utf8 += static_cast<char>(strtoul(pair, nullptr, 16));
        }
        std::wstring wide = FromUtf8(utf8);
        wchar_t shortForm[32768];
        DWORD n = GetShortPathNameW(wide.c_str(), shortForm, 32768);
        if (n == 0 || n >= 32768) return 2;
        char ansi[32768];
        BOOL lossy = FALSE;
        if (!WideCharToMultiByte(CP_ACP, 0, shortForm, -1, ansi, sizeof ansi, nullptr, &lossy)) return 2;
        printf("%s\n", ansi);
        return lossy ? 3 : 0;
    }
    if (argc == 3 && strcmp(argv[1], "run") == 0) return Run(argv[2]);
    if (argc == 7 && strcmp(argv[1], "setres") == 0) return SetResource(argv[2], argv[3], argv[4], argv[5], argv[6]);
    fprintf(stderr, "usage: e2e_helper langid | temppath | run JOBFILE | setres EXE TYPE NAME LANGHEX FILE\n");
    return 2;
}
