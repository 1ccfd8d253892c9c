// Handing the clean-up script over once the runner is done.
#ifndef ORVANE_RUNNER_CLEANUP_H
#define ORVANE_RUNNER_CLEANUP_H

#include <string>

namespace runner {

// Starts `cmd.exe /c ""<script>" <pid>"` detached and without a window, in
// the root of the script's drive (so the interpreter holds no folder that the
// script removes). The script's first wait lets `pid` end before it deletes
// anything. False, with the reason in `error`, when it cannot be started.
bool StartCleanUp(const std::string& script, unsigned long pid, std::string& error);

// The command line and the folder StartCleanUp uses (empty folder: inherit).
std::string CleanUpCommandLine(const std::string& script, unsigned long pid);
std::string CleanUpFolder(const std::string& script);

}  // namespace runner

#endif
