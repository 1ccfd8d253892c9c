// Zelvan.exe, the setup runner. The launcher unpacks it into the extraction
// folder and starts it there with
//   Zelvan.exe OVSetup ... ResourceFile="<launcher>" CleanUp="<script>" <tail>
// It installs the two archives that the launcher left packed in its own
// resources (APPBASE, PHOTOUNINST) into the target folder, then starts the
// clean-up script with its own process id and ends; the script waits for it
// to be gone before it deletes the extraction folder, this program included.
//
// Exit codes: 0 installed and clean-up started; 1 installation failed (nothing
// of this run is left in the target folder; the clean-up is still started, so
// the unpacked setup does not stay in the temp folder either);
// 2 bad command line; 3 installed, but the clean-up could not be started.
//
// For tests and demos: when the environment variable OV_RECORD names a file,
// the runner appends how it was started (CommandLine=, CommandLineHex= the
// wide command line's UTF-8 bytes in hex, CurrentDirectory=) and
// how it ended (Error= when it failed, Exit=) to it, one key=value a line.
#include "cleanup.h"
#include "cmdline.h"
#include "install.h"
#include "ovarc/ovarc.h"
#include "win.h"

#include <commctrl.h>

#include <string>
#include <vector>

namespace {

enum ExitCode { kExitOk = 0, kExitInstallFailed = 1, kExitBadCommandLine = 2, kExitCleanUpNotStarted = 3 };

const char kTitle[] = "Orvane Setup";
// The launcher looks for an open setup by this class and title and brings it
// forward instead of unpacking a second time.
const char kWindowClass[] = "AfxFrameOrView42";

std::string Env(const char* name) {
    char value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

void AppendRecord(const std::string& text) {
    const std::string path = Env("OV_RECORD");
    if (path.empty()) return;
    HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(h);
}

// The wide command line as hex of its UTF-8 bytes: arguments in any script,
// unchanged, in a record that stays plain ASCII.
std::string WideCommandLineHex() {
    const wchar_t* wide = GetCommandLineW();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::vector<char> utf8(static_cast<size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), n, nullptr, nullptr);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i + 1 < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(utf8[static_cast<size_t>(i)]);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

void RecordStart() {
    char cwd[MAX_PATH];
    const DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
    AppendRecord(std::string("CommandLine=") + GetCommandLineA() + "\r\nCommandLineHex=" + WideCommandLineHex() +
                 "\r\nCurrentDirectory=" +
                 (n > 0 && n < sizeof cwd ? std::string(cwd, n) : std::string()) + "\r\n");
}

int Finish(int code, const std::string& error) {
    AppendRecord((error.empty() ? std::string() : "Error=" + error + "\r\n") + "Exit=" + std::to_string(code) + "\r\n");
    return code;
}

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // No cancelling halfway: closing is refused until the runner is done.
    if (msg == WM_CLOSE) return 0;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A small window with a text line and a progress bar. In silent mode it is
// created but never shown, so that the launcher still finds the open setup.
class ProgressWindow {
public:
    ProgressWindow(HINSTANCE instance, bool visible) {
        WNDCLASSA wc;
        ZeroMemory(&wc, sizeof wc);
        wc.lpfnWndProc = ProgressProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kWindowClass;
        RegisterClassA(&wc);

        const DWORD style = WS_OVERLAPPED | WS_CAPTION;
        RECT r = {0, 0, 360, 84};
        AdjustWindowRect(&r, style, FALSE);
        const int w = r.right - r.left, h = r.bottom - r.top;
        const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
        window_ = CreateWindowExA(0, kWindowClass, kTitle, style, x, y, w, h, nullptr, nullptr, instance, nullptr);
        if (!window_) return;
        const HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
        text_ = CreateWindowExA(0, "STATIC", "Installing Orvane...", WS_CHILD | WS_VISIBLE | SS_LEFT, 16, 14, 328, 18,
                                window_, nullptr, instance, nullptr);
        bar_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 16, 42, 328, 18, window_, nullptr,
                               instance, nullptr);
        if (text_) SendMessageA(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (visible) {
            ShowWindow(window_, SW_SHOW);
            UpdateWindow(window_);
        }
        Pump();
    }
    ~ProgressWindow() {
        if (window_) DestroyWindow(window_);
    }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    HWND Handle() const { return window_; }

    void Update(size_t done, size_t total) {
        if (!window_) return;
        const size_t shown = done < total ? done + 1 : total;
        const std::string line =
            "Installing Orvane... " + std::to_string(shown) + " of " + std::to_string(total) + " files";
        if (text_) SetWindowTextA(text_, line.c_str());
        if (bar_) {
            SendMessageA(bar_, PBM_SETRANGE32, 0, LPARAM(total));
            SendMessageA(bar_, PBM_SETPOS, WPARAM(done), 0);
        }
        Pump();
    }

private:
    static void Pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    HWND window_ = nullptr;
    HWND text_ = nullptr;
    HWND bar_ = nullptr;
};

// The resource's bytes must lie inside the file as it is mapped: the resource
// directory of a damaged file could claim more.
bool InsideMappedFile(const void* data, DWORD size) {
    MEMORY_BASIC_INFORMATION mbi;
    if (!VirtualQuery(data, &mbi, sizeof mbi) || mbi.State != MEM_COMMIT) return false;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const auto end = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    return start <= end && size <= end - start;
}

// Opens the resource file as data and finds the archives in it; the module
// stays loaded (the archives are read in place) until the caller frees it.
HMODULE OpenArchives(const std::string& resourceFile, std::vector<runner::PackedArchive>& archives,
                     std::string& error) {
    HMODULE module = LoadLibraryExA(resourceFile.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        error = "cannot open the resource file \"" + resourceFile + "\" (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    // The archives the launcher leaves packed: the last two of the eight.
    for (size_t index = ovarc::kUnpackedCount; index < ovarc::kArchiveCount; ++index) {
        const char* name = ovarc::kArchiveNames[index];
        HRSRC found = FindResourceA(module, name, "OVArc");
        const DWORD size = found ? SizeofResource(module, found) : 0;
        HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (!found || !data) {
            error = std::string("the resource file holds no archive ") + name;
        } else if (!InsideMappedFile(data, size)) {
            error = std::string("the archive ") + name + " runs past the end of the resource file";
        } else {
            runner::PackedArchive a;
            a.name = name;
            a.data = static_cast<const uint8_t*>(data);
            a.size = size;
            archives.push_back(a);
            continue;
        }
        FreeLibrary(module);
        archives.clear();
        return nullptr;
    }
    return module;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    RecordStart();

    runner::RunnerArgs args;
    std::string error;
    if (!runner::ParseRunnerCommandLine(GetCommandLineA(), args, error)) {
        if (!args.silent) MessageBoxA(nullptr, ("Orvane Setup cannot start: " + error).c_str(), kTitle, MB_OK | MB_ICONERROR);
        return Finish(kExitBadCommandLine, error);
    }

    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);

    int code = kExitOk;
    {
        ProgressWindow window(instance, !args.silent);
        const std::string wanted = args.targetDir.empty() ? runner::DefaultTargetDir() : args.targetDir;
        const std::string target = wanted.empty() ? std::string() : runner::FullFolderPath(wanted);
        std::vector<runner::PackedArchive> archives;
        HMODULE module = nullptr;
        if (target.empty()) {
            error = wanted.empty() ? "no folder to install into" : "the folder \"" + wanted + "\" is not valid";
        } else {
            module = OpenArchives(args.resourceFile, archives, error);
        }
        runner::InstallResult result;
        if (module) {
            const auto progress = [&window](size_t done, size_t total) { window.Update(done, total); };
            if (!runner::InstallArchives(archives, target, progress, result)) error = result.error;
            FreeLibrary(module);
        }
        if (!error.empty()) {
            if (!args.silent) {
                MessageBoxA(window.Handle(), ("Orvane could not be installed.\n\n" + error).c_str(), kTitle,
                            MB_OK | MB_ICONERROR);
            }
            code = kExitInstallFailed;
        }
    }
    // The clean-up runs whatever became of the installation: once the runner
    // has given up, the unpacked setup in the temp folder is of no use, and
    // nobody else would ever remove it.
    std::string cleanUpError;
    const bool cleanUpStarted = runner::StartCleanUp(args.cleanUp, GetCurrentProcessId(), cleanUpError);
    if (code != kExitOk) return Finish(code, error);
    if (!cleanUpStarted) return Finish(kExitCleanUpNotStarted, cleanUpError);
    return Finish(kExitOk, std::string());
}
