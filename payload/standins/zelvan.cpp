// Stand-in for the setup runner Zelvan.exe, for builds without the real
// payload. It does no setup: it records how the launcher started it, so a
// demo or a test can see the hand-over, and optionally runs the clean-up
// script the way a runner would when it is done.
//
// Record: the file named by the environment variable ZELVAN_RECORD, else
// "zelvan-record.txt" in the temporary directory (GetTempPathA), overwritten
// on each start, three lines each ending in CR LF:
//   CommandLine=<the process command line, exactly as given>
//   CurrentDirectory=<the current directory at start>
//   Arguments=<the text after the program name>
//
// With ZELVAN_RUN_CLEANUP set to 1 it then starts the clean-up script named by
// CleanUp="..." as `cmd /c "<script>" <own process id>`, hidden, and exits;
// the script's wait4pid line waits for this process to end before it deletes
// the unpacked files (this program among them).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

std::string Env(const char* name) {
    char buffer[MAX_PATH];
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

std::string RecordPath() {
    std::string path = Env("ZELVAN_RECORD");
    if (!path.empty()) return path;
    char temp[MAX_PATH];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp) return "zelvan-record.txt";
    return std::string(temp) + "zelvan-record.txt";
}

// The text after CleanUp=" up to the closing quote.
std::string CleanUpScript(const char* commandLine) {
    const char* key = strstr(commandLine, "CleanUp=\"");
    if (!key) return std::string();
    key += strlen("CleanUp=\"");
    const char* end = strchr(key, '"');
    return end ? std::string(key, end - key) : std::string();
}

void RunCleanUp(const std::string& script) {
    char system[MAX_PATH];
    UINT n = GetSystemDirectoryA(system, sizeof system);
    std::string cmd = (n > 0 && n < sizeof system) ? std::string(system) + "\\cmd.exe" : "cmd.exe";
    char pid[16];
    snprintf(pid, sizeof pid, "%lu", static_cast<unsigned long>(GetCurrentProcessId()));
    std::string line = "\"" + cmd + "\" /c \"\"" + script + "\" " + pid + "\"";
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
    const char* commandLine = GetCommandLineA();
    char cwd[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
    if (n == 0 || n >= sizeof cwd) cwd[0] = '\0';

    FILE* f = fopen(RecordPath().c_str(), "wb");
    if (f) {
        fprintf(f, "CommandLine=%s\r\nCurrentDirectory=%s\r\nArguments=%s\r\n", commandLine, cwd,
                arguments ? arguments : "");
        fclose(f);
    }
    if (Env("ZELVAN_RUN_CLEANUP") == "1") {
        std::string script = CleanUpScript(commandLine);
        if (!script.empty()) RunCleanUp(script);
    }
    return 0;
}
