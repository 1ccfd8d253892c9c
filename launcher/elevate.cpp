#include "launcher/elevate.h"

#include <vector>

#include "launcher/deploy.h"
#include "launcher/state.h"

namespace {
// Long paths (\\?\ names) stop at 32767 characters.
const DWORD kLongestPath = 32768;

// The launcher's own full path, wide and whole: the shell needs the file
// itself, not a short form made for ANSI.
bool ReadOwnPath(std::vector<WCHAR>& path) {
    for (DWORD size = MAX_PATH; size <= kLongestPath; size *= 2) {
        path.assign(size, 0);
        const DWORD n = GetModuleFileNameW(moduleInstance, path.data(), size);
        if (n == 0) return false;
        if (n < size) return true;
    }
    return false;
}
}  // namespace

DWORD RestartElevated(const WCHAR* tail, bool waitForIt, DWORD* exitCode) {
    static const WCHAR kEmpty[1] = {0};
    std::vector<WCHAR> self;
    if (!ReadOwnPath(self)) {
        const DWORD error = GetLastError();
        return error ? error : ERROR_FILENAME_EXCED_RANGE;
    }
    static const WCHAR kRunAs[] = {'r', 'u', 'n', 'a', 's', 0};
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // No shell message of its own: the launcher tells the user itself.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.hwnd = splashWindow;   // the prompt belongs to the splash the user sees
    info.lpVerb = kRunAs;
    info.lpFile = self.data();
    info.lpParameters = tail ? tail : kEmpty;
    info.nShow = SW_SHOW;
    if (!ShellExecuteExW(&info)) {
        const DWORD error = GetLastError();
        return error ? error : 31;   // ERROR_GEN_FAILURE: a refusal without a reason is still one
    }
    // The elevated instance shows its own splash.
    DestroyWindow(splashWindow);
    if (waitForIt) {
        // Without its handle its end cannot be seen, nor its code read.
        *exitCode = info.hProcess ? deploy::WaitForRunner(info.hProcess) : deploy::kRunnerExitUnknown;
    } else if (info.hProcess) {
        CloseHandle(info.hProcess);
    }
    return 0;
}
