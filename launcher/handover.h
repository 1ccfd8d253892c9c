// The hand-over: names, clean-up script, unpacking, start of the setup runner.
#ifndef ORVANE_LAUNCHER_HANDOVER_H
#define ORVANE_LAUNCHER_HANDOVER_H

// Runs the hand-over for the temp path (with its trailing backslash) and the
// command-line tail; returns the exit code (see LauncherExit in launch.h).
// Any failure before the setup runner is started ends in order: what this run
// created is removed, the user is told, and a non-zero code other than 1 is
// returned. Nothing is thrown.
int HandOver(const char* tempPath, const char* tail);

// "%" doubled, so a path can stand in a name pattern whose one conversion is "%d".
class VqString;
VqString LiteralForPattern(const char* text);

#endif
