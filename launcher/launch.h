// The launch sequence: the program's phases from start to hand-over.
#ifndef ORVANE_LAUNCHER_LAUNCH_H
#define ORVANE_LAUNCHER_LAUNCH_H

#include "win.h"

// Exit codes of the launcher process.
enum LauncherExit {
    kExitOk = 0,            // hand-over done, a setup window was already open, or the user interrupted
    kExitNoSpace = 1,       // fewer than 10 MB free on the temp drive; the user was told
    kExitPayloadDamaged = 2,// the packed payload is malformed, unsafe or damaged; nothing left behind
    kExitCannotWrite = 3,   // the temp folder could not take the files (full, read-only, no free name,
                            // a name ANSI cannot hold and no short form, a name that did not lead to what
                            // this run created); with rights: no protection or launcher copy could be had;
                            // nothing left behind
    kExitCannotStart = 4,   // the payload was unpacked but the setup runner could not be started (refused,
                            // command line too long, elevation declined); nothing left behind
    kExitAlreadyRunning = 1618, // deployment mode only: a setup window was already open (another installation
                                // is in progress, the code deployment tools retry on); 0 outside it
};

// Free bytes on the drive named by path (e.g. "C:"), or 0 when they cannot be determined.
// Prefers GetDiskFreeSpaceExA (looked up on every call: it counts the user's quota).
double GetDriveFreeBytes(const char* path);

// The command-line tail: the process command line without the program name
// (quoted or not) and without the blanks and control characters after it.
const char* SkipProgramName(const char* commandLine);
const WCHAR* SkipProgramName(const WCHAR* commandLine);

// Restores and raises an already open setup window; true when there was one.
bool ActivateOpenSetup();

// Fills tempPath (MAX_PATH characters) with the temp path, or "C:\" when the
// platform gives none of the form "X:\...". A temp path that the ANSI code
// page cannot hold is given by its short form; false (tempPath then holds the
// path as ANSI shows it, for the message) when it has none.
bool ReadTempPath(char* tempPath);

// The whole sequence; returns the exit code. The tail is passed on to the
// setup runner unchanged, in whatever script it is written.
int RunLauncher(HINSTANCE instance, const WCHAR* tail);

#endif
