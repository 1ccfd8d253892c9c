// The setup runner's command line, as the launcher builds it:
//   Zelvan.exe OVSetup SetupProgram=RADozed Wnd=Normal Server=None Wnd=Maximized
//     ResourceFile="<path>" CleanUp="<path>" <tail>
// The tail is the launcher's own arguments. Of them the runner understands
// /S (silent: no window, no message) and /D=<folder> (install there instead of
// the default); /D= comes last and runs to the end of the line, so the folder
// may contain blanks with or without quotes. Anything else is ignored.
#ifndef ORVANE_RUNNER_CMDLINE_H
#define ORVANE_RUNNER_CMDLINE_H

#include <string>

namespace runner {

struct RunnerArgs {
    std::string resourceFile;
    std::string cleanUp;
    std::string targetDir;  // empty: the default folder
    bool silent = false;
};

// Parses a full command line (program name first). False, with the reason in
// `error`, when ResourceFile= or CleanUp= is missing or empty, or /D= names no folder.
bool ParseRunnerCommandLine(const char* commandLine, RunnerArgs& args, std::string& error);

}  // namespace runner

#endif
