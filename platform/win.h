// The one door to the platform. Every source that calls Win32 or the Windows C
// runtime (io.h, direct.h) includes this header and nothing else for it: on the
// real build it is the MinGW SDK, on the host build our own small stand-in
// (host/), which implements exactly the calls the code makes.
#ifndef ORVANE_PLATFORM_WIN_H
#define ORVANE_PLATFORM_WIN_H

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
// ShellExecuteExW: the launcher's elevated restart when its runner needs rights
// (WIN32_LEAN_AND_MEAN leaves it out).
#  include <shellapi.h>
// Only that rare start needs the shell, and loading shell32 (with shlwapi)
// at every start costs time; platform/safe_load.cpp loads it on first use,
// from the system directory, and calls the real one.
#  define ShellExecuteExW LateShellExecuteExW
BOOL WINAPI LateShellExecuteExW(SHELLEXECUTEINFOW* info);
#  include <io.h>
#  include <direct.h>
// The platform runtime's formatter (msvcrt's _vsnprintf and _vscprintf), which
// the string class formats with; not MinGW's own C99 printf.
#  include <stdio.h>
// winmm's millisecond clock. Not <mmsystem.h>'s import (WIN32_LEAN_AND_MEAN
// keeps that header out, and it must stay out): winmm is no known DLL of the
// system, so the executable does not import it; platform/safe_load.cpp defines
// this and loads winmm from the system directory on first use.
#  ifdef __cplusplus
extern "C"
#  endif
DWORD WINAPI timeGetTime(void);
#else
#  include "winstub.h"
#endif

#endif
