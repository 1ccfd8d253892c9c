// Where a run unpacks. A run without rights uses the user's temp folder, as
// the platform's GetTempPathA gives it. An elevated or SYSTEM run must not:
// the user owns that folder, so any unelevated program of the user could
// rename or replace what the launcher puts there (swap the script before
// the runner runs it, or the extraction folder for a junction) whatever the
// files' own descriptors say. It takes its root from the system instead.
#ifndef ORVANE_LAUNCHER_TEMP_ROOT_H
#define ORVANE_LAUNCHER_TEMP_ROOT_H

#include "launcher/security.h"

// The temp path when the platform gives none that the launcher can use.
const char kFallbackTempPath[] = "C:\\";

// Fills tempPath (MAX_PATH characters) with the temp path, or "C:\" when the
// platform gives none of the form "X:\...". A temp path that the ANSI code
// page cannot hold is given by its short form; false (tempPath then holds the
// path as ANSI shows it, for the message) when it has none.
bool ReadTempPath(char* tempPath);

enum class TempRoot {
    Ok,          // tempPath holds the root, "X:\\...\\" with its trailing backslash
    NoAnsiName,  // the user's temp folder has no form ANSI holds; tempPath holds it as ANSI shows it
    Unusable,    // a run with rights found no system root it can use; tempPath holds what it found
};

// Fills tempPath (MAX_PATH characters):
// - a run without rights: ReadTempPath (GetTempPathA, "C:\\" as fallback);
// - an elevated administrator's run: the Windows directory, as the system
//   gives it (GetSystemWindowsDirectoryW, not %SystemRoot% of the
//   environment), followed by "Temp\\";
// - a SYSTEM run: GetTempPath2W where kernel32 has it (looked up at run
//   time; it gives SYSTEM a folder only SYSTEM can enter), else as above.
TempRoot ChooseTempRoot(const RunToken& token, char* tempPath);

#endif
