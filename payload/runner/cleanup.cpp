#include "cleanup.h"

#include "win.h"

namespace runner {

std::string CleanUpCommandLine(const std::string& script, unsigned long pid) {
    // cmd drops the outer pair of quotes, leaving "<script>" <pid>.
    return "cmd.exe /c \"\"" + script + "\" " + std::to_string(pid) + "\"";
}

std::string CleanUpFolder(const std::string& script) {
    if (script.size() >= 2 && script[1] == ':') return script.substr(0, 2) + "\\";
    if (script.size() >= 2 && script[0] == '\\' && script[1] == '\\') {
        const size_t server = script.find('\\', 2);
        const size_t share = server == std::string::npos ? server : script.find('\\', server + 1);
        if (share != std::string::npos) return script.substr(0, share + 1);
    }
    return std::string();
}

bool StartCleanUp(const std::string& script, unsigned long pid, std::string& error) {
    // The interpreter by its full path: the current folder is the extraction
    // folder, and nothing in it should be able to stand in for cmd.exe.
    char system[MAX_PATH];
    const UINT n = GetSystemDirectoryA(system, sizeof system);
    if (n == 0 || n >= sizeof system) {
        error = "no system folder";
        return false;
    }
    const std::string interpreter = std::string(system) + "\\cmd.exe";
    std::string line = CleanUpCommandLine(script, pid);
    const std::string folder = CleanUpFolder(script);

    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // The runner leaves the extraction folder too, before it ends: a folder
    // that is the current one of a process still being torn down (Wine frees
    // it after the wait on that process has ended) cannot be removed, and the
    // script's last rmdir would leave it behind, empty.
    if (!folder.empty()) SetCurrentDirectoryA(folder.c_str());
    if (!CreateProcessA(interpreter.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW | DETACHED_PROCESS,
                        nullptr, folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        error = "cannot start the clean-up script (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace runner
