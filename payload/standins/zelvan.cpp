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
// CleanUp="..." as `cmd /c ""<script>" <own process id>"`, hidden, in the
// script's folder, and exits;
// the script's wait4pid line waits for this process to end before it deletes
// the unpacked files (this program among them).
//
// Exit code: 0, or the number in ZELVAN_EXIT_CODE (decimal or 0x hex), as a
// real runner ends with 3010 when the computer must restart.
//
// Plain C runtime and Win32 only, to keep the stand-in small.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const DWORD kPathSize = 1024;

// The variable's value, or false when it is not set (or too long).
bool Env(const char* name, char* out, DWORD size) {
    DWORD n = GetEnvironmentVariableA(name, out, size);
    return n > 0 && n < size;
}

void RecordPath(char* out, DWORD size) {
    if (Env("ZELVAN_RECORD", out, size)) return;
    DWORD n = GetTempPathA(size, out);
    if (n == 0 || n >= size) out[0] = '\0';
    strncat(out, "zelvan-record.txt", size - strlen(out) - 1);
}

// The text after CleanUp=" up to the closing quote; false when there is none.
bool CleanUpScript(const char* commandLine, char* out, size_t size) {
    const char* key = strstr(commandLine, "CleanUp=\"");
    if (!key) return false;
    key += strlen("CleanUp=\"");
    const char* end = strchr(key, '"');
    if (!end || static_cast<size_t>(end - key) >= size) return false;
    memcpy(out, key, end - key);
    out[end - key] = '\0';
    return true;
}

void RunCleanUp(const char* script) {
    char system[MAX_PATH];
    UINT n = GetSystemDirectoryA(system, sizeof system);
    if (n == 0 || n >= sizeof system) system[0] = '\0';
    char line[3 * kPathSize];
    snprintf(line, sizeof line, "\"%s%scmd.exe\" /c \"\"%s\" %lu\"", system, system[0] ? "\\" : "", script,
             static_cast<unsigned long>(GetCurrentProcessId()));
    // The script starts in its own folder, not in ours: a process whose
    // current directory is the extraction directory (the script's console
    // host among them) would keep the script from removing it.
    char folder[kPathSize];
    snprintf(folder, sizeof folder, "%s", script);
    char* slash = strrchr(folder, '\\');
    if (slash) slash[slash == folder + 2 && folder[1] == ':' ? 1 : 0] = '\0';
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // And this process leaves it as well before it ends (see the demo runner).
    if (slash) SetCurrentDirectoryA(folder);
    if (CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, slash ? folder : nullptr,
                       &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
    const char* commandLine = GetCommandLineA();
    char cwd[kPathSize];
    DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
    if (n == 0 || n >= sizeof cwd) cwd[0] = '\0';

    char record[kPathSize];
    RecordPath(record, sizeof record);
    if (FILE* f = fopen(record, "wb")) {
        fprintf(f, "CommandLine=%s\r\nCurrentDirectory=%s\r\nArguments=%s\r\n", commandLine, cwd,
                arguments ? arguments : "");
        fclose(f);
    }
    char flag[8];
    char script[kPathSize];
    if (Env("ZELVAN_RUN_CLEANUP", flag, sizeof flag) && strcmp(flag, "1") == 0 &&
        CleanUpScript(commandLine, script, sizeof script))
        RunCleanUp(script);
    char code[16];
    if (Env("ZELVAN_EXIT_CODE", code, sizeof code)) return static_cast<int>(strtoul(code, nullptr, 0));
    return 0;
}
