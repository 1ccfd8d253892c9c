// The hand-over: names, clean-up script, unpacking, start of the setup runner.
#ifndef ORVANE_LAUNCHER_HANDOVER_H
#define ORVANE_LAUNCHER_HANDOVER_H

#include "launcher/security.h"

class VqString;
class ResourceFile;

// Runs the hand-over for the temp path (with its trailing backslash) and the
// command-line tail; returns the exit code (see LauncherExit in launch.h).
// Any failure before the setup runner is started ends in order: what this run
// created is removed, the user is told, and a non-zero code other than 1 is
// returned. A runner that needs rights the launcher lacks (740) is not
// started at all: what was unpacked is removed and the launcher starts itself
// again elevated (launcher/elevate.h); its result is then 0, or in deployment
// mode the elevated instance's exit code. Nothing is thrown. token: what
// ReadRunToken found; with rights, nothing is created without the protected
// descriptor. resource (decided for this run, see resource_file.h) is copied
// into the extraction directory when it must be, and names what ResourceFile=
// hands over; null hands over the launcher's own path.
int HandOver(const char* tempPath, const wchar_t* tail, const RunToken& token, ResourceFile* resource = nullptr);

// Starts the setup runner, extractionDir + "Zelvan.exe", with the command line
// (wide: the launcher's own arguments in it may be in any script) from
// extractionDir, shown. A start refused for a sharing violation or denied
// access (a scanner holding the fresh file) is tried again for a few seconds.
// Returns 0 when the runner runs, else the system's error. On success the
// process handle goes to *process when asked for (the caller closes it),
// otherwise it is closed here.
unsigned long StartSetupRunner(const wchar_t* commandLine, const VqString& extractionDir, void** process = nullptr);

// "%" doubled, so a path can stand in a name pattern whose one conversion is "%d".
VqString LiteralForPattern(const char* text);

#endif
