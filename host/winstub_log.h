// Host stand-in: what the launch log needs (see winstub.h): the environment
// and its expansion, the clock, the process id, and opening a file by a wide
// name for appending, with a look at what was opened.
//
// Model. The environment is a table of the test's own (stub::SetEnvironment),
// empty after a reset; names are compared without regard to case, as on
// Windows. The clock and the process id are fixed: 2026-01-02 03:04:05.678
// UTC, process 4242. CreateFileW maps the wide name to Windows-1252 and then
// behaves as CreateFileA (winstub_file.h), plus: FILE_APPEND_DATA alone opens
// for writing at the end (every write lands there); a host symbolic link
// stands for a reparse point, opened as itself (writes go to the link's own
// data, stub::LinkWrites, never to the target) with
// FILE_FLAG_OPEN_REPARSE_POINT and followed without it.
#ifndef ORVANE_HOST_WINSTUB_LOG_H
#define ORVANE_HOST_WINSTUB_LOG_H

#include "winstub_base.h"
#include "winstub_file.h"
#include "winstub_wide.h"

#include <string>

// Environment strings: "%NAME%" replaced by the value of NAME when it is set,
// left as it stands otherwise. The result is the size the expansion needs,
// NUL included; the buffer is written only when it has that room. 0 on failure.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR buffer, DWORD size);

typedef struct _SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;
void GetSystemTime(LPSYSTEMTIME time);
DWORD GetCurrentProcessId(void);

// FILE_APPEND_DATA, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT and the
// attributes: winstub_file.h.
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// Disk for every handle CreateFileA/W gave out (no pipes or devices are modelled).
DWORD GetFileType(HANDLE file);
// FILETIME, BY_HANDLE_FILE_INFORMATION and GetFileInformationByHandle: winstub_file.h.
// Of the name itself (a link is a reparse point); INVALID_FILE_ATTRIBUTES when missing.
DWORD GetFileAttributesW(LPCWSTR path);

namespace stub {
// Sets (or, with a null value, removes) an environment variable; empty after a reset.
void SetEnvironment(const wchar_t* name, const wchar_t* value);
// What was written through handles that opened a link as itself (reset by ResetFiles).
const std::string& LinkWrites();
}

#endif
