#include "launcher/runner_start.h"

#include <cstring>

#include "launcher/retry.h"

namespace {
const char kLaunchFormat[] =
    "Zelvan.exe OVSetup SetupProgram=RADozed Wnd=Normal Server=None Wnd=Maximized "
    "ResourceFile=\"%s\" CleanUp=\"%s\" %s";
// The system takes a command line of at most 32767 characters with its NUL.
// Checked here: Wine cuts a longer one short and starts the program anyway,
// which would hand the runner a tail that is not the user's.
const size_t kLongestCommandLine = 32767;
const DWORD kInputIdleMs = 30000;
const DWORD kErrorGenFailure = 31;
}  // namespace

WideText LaunchCommandLine(const char* resourceFile, const char* scriptPath, const wchar_t* tail) {
    VqString ownPart;
    ownPart.Format(kLaunchFormat, resourceFile, scriptPath, "");
    WideText commandLine = ToWide(ownPart);
    commandLine.pop_back();
    for (const wchar_t* c = tail ? tail : L""; *c; ++c) commandLine.push_back(*c);
    commandLine.push_back(0);
    return commandLine;
}

unsigned long StartSetupRunner(const wchar_t* commandLine, const VqString& extractionDir, void** processOut) {
    // The runner is named by its full path in the extraction directory. Started
    // by its bare name, Windows would look in the launcher's own folder first,
    // and a Zelvan.exe lying next to a downloaded launcher would run instead of
    // ours. The command line itself stays exactly as the runner expects it.
    const WideText runner = ToWide(extractionDir + "Zelvan.exe");
    const WideText directory = ToWide(extractionDir);
    WideText line;
    for (const wchar_t* c = commandLine; *c; ++c) line.push_back(*c);
    line.push_back(0);
    if (line.size() > kLongestCommandLine) return ERROR_FILENAME_EXCED_RANGE;

    HANDLE process = nullptr;
    DWORD error = 0;
    for (int attempt = 0; attempt < kRetryAttempts; ++attempt) {
        if (attempt > 0) Sleep(kRetryPauseMs);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOW;
        PROCESS_INFORMATION info = {};
        // CreateProcessW may write into the command line it is given: a copy each time.
        WideText writable = line;
        if (CreateProcessW(runner.data(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.data(),
                           &startup, &info)) {
            CloseHandle(info.hThread);
            process = info.hProcess;
            error = 0;
            break;
        }
        error = GetLastError();
        if (error == 0) error = kErrorGenFailure;   // a refusal without a reason is still one
        // Anything else, 740 (the runner needs rights the launcher lacks)
        // included, is the caller's to answer.
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
    }
    if (error != 0) return error;
    if (process) {
        // As WinExec does: give the runner up to 30 s to reach its message
        // loop, so its window is up (and takes the focus from the splash)
        // before the final wait begins.
        WaitForInputIdle(process, kInputIdleMs);
    }
    if (processOut)
        *processOut = process;
    else if (process)
        CloseHandle(process);
    return 0;
}

void DirectoryChange::Enter(const char* directory) {
    if (!_getcwd(previous_, MAX_PATH)) std::strcpy(previous_, "\\");
    _chdir(directory);
}

void DirectoryChange::Leave() { _chdir(previous_); }
