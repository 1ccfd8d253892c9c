// The start of the setup runner: its command line, the directory it starts
// in, and the start itself. (A runner that needs rights the launcher lacks:
// launcher/elevate.h.)
#ifndef ORVANE_LAUNCHER_RUNNER_START_H
#define ORVANE_LAUNCHER_RUNNER_START_H

#include "launcher/paths.h"
#include "strings/VqString.h"
#include "win.h"

// Not every SDK names this one: the runner needs rights the launcher lacks.
const DWORD kErrorElevationRequired = 740;

// The runner's command line: the fixed tokens with resourceFile and
// scriptPath in ANSI, as they always were, then the launcher's own arguments
// (tail) as the user's command line has them, in whatever script.
WideText LaunchCommandLine(const char* resourceFile, const char* scriptPath, const wchar_t* tail);

// Starts the setup runner, extractionDir + "Zelvan.exe", with the command line
// (wide: the launcher's own arguments in it may be in any script) from
// extractionDir, shown. A start refused for a sharing violation or denied
// access (a scanner holding the fresh file) is tried again for a few seconds.
// Returns 0 when the runner runs, else the system's error. On success the
// process handle goes to *process when asked for (the caller closes it),
// otherwise it is closed here.
unsigned long StartSetupRunner(const wchar_t* commandLine, const VqString& extractionDir, void** process = nullptr);

// The current directory, changed for the start (the runner finds its files
// there) and changed back once the start is over, whatever its outcome:
// nobody could remove the extraction directory while it is our current
// directory.
class DirectoryChange {
public:
    void Enter(const char* directory);
    void Leave();

private:
    char previous_[MAX_PATH] = {};
};

#endif
