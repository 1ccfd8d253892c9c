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
#  include <mmsystem.h>   // timeGetTime (winmm); WIN32_LEAN_AND_MEAN leaves it out
#  include <io.h>
#  include <direct.h>
#else
#  include "winstub.h"
#endif

#endif
