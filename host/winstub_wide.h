// Host stand-in: wide-character calls, code-page conversion, the last error,
// process start by wide command line and by the shell (see winstub.h).
//
// Model. WCHAR is the host's wchar_t; a test only ever uses characters of the
// Basic Multilingual Plane. The ANSI code page (CP_ACP) is Windows-1252 and the
// OEM code page (CP_OEMCP) is 437, as under Wine in its default set-up. The
// wide temp path and module path are scripted; unless a test
// scripts them they are the ANSI ones, widened. Short (8.3) names exist only
// where a test gives them (stub::SetShortName); everywhere else
// GetShortPathNameW hands the path back unchanged, as Windows does on a volume
// whose short names are switched off.
#ifndef ORVANE_HOST_WINSTUB_WIDE_H
#define ORVANE_HOST_WINSTUB_WIDE_H

#include "winstub_base.h"
#include "winstub_file.h"
#include "winstub_gui.h"

#include <string>

typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef BOOL* LPBOOL;

// The last error, per process (one thread is all there is).
DWORD GetLastError(void);
void SetLastError(DWORD error);
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_BAD_FORMAT 11
#define ERROR_DISK_FULL 112
#define ERROR_SHARING_VIOLATION 32
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_BAD_EXE_FORMAT 193
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_ELEVATION_REQUIRED 740
#define ERROR_CANCELLED 1223

// FormatMessageA (host/stub_strings.cpp) also gives the system's text for an
// error: FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, with or
// without FORMAT_MESSAGE_IGNORE_INSERTS, for the errors the tests provoke
// (host/stub_wide.cpp has the texts).
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000

// Waits: the stand-in does not sleep, it moves timeGetTime on by ms.
void Sleep(DWORD ms);

// Code pages.
#define CP_ACP 0
#define CP_OEMCP 1
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define MB_ERR_INVALID_CHARS 0x00000008
// Only CP_ACP and CP_OEMCP. A length of -1 counts the NUL. With size 0 the
// result is the size needed. A character the code page lacks becomes '?' and
// sets *usedDefault.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR out, int size,
                        LPCSTR defaultChar, LPBOOL usedDefault);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int size);

// Paths. As on Windows: the result is the length without
// the NUL when it fits, otherwise the size needed (temp and short paths) or the
// buffer filled and cut with ERROR_INSUFFICIENT_BUFFER (module path).
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
DWORD GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
// The Windows directory (scripted; default "C:\\WINDOWS", no backslash at
// the end), and the newer temp-path query, which kernel32 has only where a
// test gives it a path (stub::SetTempPath2W); GetProcAddress then finds it.
UINT GetSystemWindowsDirectoryW(LPWSTR buffer, UINT size);
DWORD WINAPI GetTempPath2W(DWORD size, LPWSTR buffer);

// Process start by a wide command line: recorded in stub::GuiLog() as
// "CreateProcessW|application|command line|directory|show" (UTF-8); starts
// nothing. The process handle is the runner of winstub_process.h.
#define STARTF_USESHOWWINDOW 0x00000001
typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess; HANDLE hThread; DWORD dwProcessId; DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;
typedef struct _STARTUPINFOW {
    DWORD cb; LPWSTR lpReserved; LPWSTR lpDesktop; LPWSTR lpTitle;
    DWORD dwX; DWORD dwY; DWORD dwXSize; DWORD dwYSize; DWORD dwXCountChars; DWORD dwYCountChars;
    DWORD dwFillAttribute; DWORD dwFlags; WORD wShowWindow; WORD cbReserved2; BYTE* lpReserved2;
    HANDLE hStdInput; HANDLE hStdOutput; HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags, LPVOID environment,
                    LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION process);

// Start through the shell: recorded as
// "ShellExecuteExW|verb|file|parameters|directory|show|mask" (UTF-8).
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400
#define SEE_MASK_NOASYNC 0x00000100
typedef struct _SHELLEXECUTEINFOW {
    DWORD cbSize; ULONG fMask; HWND hwnd; LPCWSTR lpVerb; LPCWSTR lpFile; LPCWSTR lpParameters;
    LPCWSTR lpDirectory; int nShow; HINSTANCE hInstApp; void* lpIDList; LPCWSTR lpClass; void* hkeyClass;
    DWORD dwHotKey; HANDLE hIcon; HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;
BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info);

namespace stub {
// Scripted wide values; null goes back to the widened ANSI value. SetTempPathW
// also gives GetTempPathA the path as ANSI ('?' for what 1252 lacks), as Windows does.
void SetTempPathW(const wchar_t* path);
void SetModuleFileNameW(const wchar_t* path);
void SetSystemWindowsDirectoryW(const wchar_t* path);
void SetTempPath2W(const wchar_t* path);   // null: kernel32 has no GetTempPath2W (the default)
// GetShortPathNameW replaces a leading longPath (exact spelling) by shortPath.
void SetShortName(const wchar_t* longPath, const wchar_t* shortPath);
// The errors CreateProcessW fails with, one per call, in order; when none are
// left it succeeds.
void QueueCreateProcessError(DWORD error);
// The errors ShellExecuteExW fails with, in order; when none are left it succeeds.
void QueueShellExecuteError(DWORD error);
void ResetWide();
}

#endif
