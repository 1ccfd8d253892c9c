// Elevation for a runner that needs it. A setup runner whose manifest asks for
// administrator rights cannot be started by a launcher that has none (error
// 740). Started through the shell instead, it would run with full rights out
// of the user's temp folder, which every unelevated program of the user can
// write to. So the launcher takes back what it unpacked and starts itself
// again, elevated; the elevated instance unpacks anew and starts the runner
// itself.
#ifndef ORVANE_LAUNCHER_ELEVATE_H
#define ORVANE_LAUNCHER_ELEVATE_H

#include "launcher/security.h"
#include "win.h"

// True only when this process's token is known not to be elevated. An
// elevated process (or one whose token cannot be read) that meets 740 again
// must not start itself once more: it would do so for ever.
inline bool ElevatedRestartCanHelp(const RunToken& token) { return token.readable && !token.elevated; }

// Starts the launcher's own executable (its full path, wide, as the system
// gives it) through the shell with the verb "runas", which asks for the
// rights, with the command-line tail unchanged. Once it runs, the splash is
// taken down. When waitForIt (deployment mode), waits for it without using
// the processor and puts its exit code in *exitCode. Returns 0 when it was
// started, else the system's error (ERROR_CANCELLED: the prompt was declined).
DWORD RestartElevated(const WCHAR* tail, bool waitForIt, DWORD* exitCode);

#endif
