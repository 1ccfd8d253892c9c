// The launch sequence: the program's phases from start to hand-over.
#ifndef ORVANE_LAUNCHER_LAUNCH_H
#define ORVANE_LAUNCHER_LAUNCH_H

#include "launcher/exit_codes.h"
#include "win.h"

// Free bytes on the drive named by path (e.g. "C:"), or 0 when they cannot be determined.
// Prefers GetDiskFreeSpaceExA (looked up on every call: it counts the user's quota).
double GetDriveFreeBytes(const char* path);

// The command-line tail: the process command line without the program name
// (quoted or not) and without the blanks and control characters after it.
const char* SkipProgramName(const char* commandLine);
const WCHAR* SkipProgramName(const WCHAR* commandLine);

// Restores and raises an already open setup window; true when there was one.
bool ActivateOpenSetup();

// The whole sequence; returns the exit code. The tail is passed on to the
// setup runner unchanged, in whatever script it is written.
int RunLauncher(HINSTANCE instance, const WCHAR* tail);

#endif
