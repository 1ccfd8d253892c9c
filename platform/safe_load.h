// Where the launcher may load code from. It is started from folders full of
// other people's files (a Downloads folder), and Windows looks for a DLL in the
// program's own folder before the system directory; a file named like a
// system DLL lying there would run inside the launcher. So every DLL is taken
// from the system directory only.
#ifndef ORVANE_PLATFORM_SAFE_LOAD_H
#define ORVANE_PLATFORM_SAFE_LOAD_H

#include "win.h"

// The launcher's first action: restricts the DLL search of this process to
// the system directory (SetDefaultDllDirectories where kernel32 has it, on
// Windows 8 and later and on Vista/7 with update KB2533623); elsewhere it at
// least takes the current directory out of the search (SetDllDirectoryA("")).
// Only that last setting is handed on to the processes the launcher starts;
// for the setup runner it takes out its current directory, the extraction
// folder, which is its own folder and searched first anyway.
void HardenDllSearch();

// Loads the named DLL ("winmm.dll") from the system directory and nowhere else,
// whether or not HardenDllSearch ran, with its own dependencies also looked
// for there rather than in the program's folder. Null when it cannot be loaded.
HMODULE LoadSystemLibrary(const char* name);

namespace safe_load {
// The two ways of the above for systems without SetDefaultDllDirectories,
// taken by the functions above when kernel32 lacks it; public so that a test
// can take them on a system that has it.
void HardenDllSearchLegacy();
HMODULE LoadSystemLibraryLegacy(const char* name);
}

#endif
