// Deployment mode: an option resource of the launcher's own asks it to wait
// for the setup runner and to end with the runner's exit code, so that a
// deployment tool that started the launcher learns how the installation went
// (3010 and 1641 included). Without the resource nothing changes.
#ifndef ORVANE_LAUNCHER_DEPLOY_H
#define ORVANE_LAUNCHER_DEPLOY_H

#include "win.h"

namespace deploy {
// The resource: type "OVOpt", name "OPTIONS" (the resource compiler stores both
// in capitals; lookups ignore case), under LANGUAGE 7, 1 like the archives.
// Data: the four bytes "OVOP", then the flags as a little-endian 32-bit number;
// anything after that is ignored.
constexpr const char kResourceType[] = "OVOpt";
constexpr const char kResourceName[] = "OPTIONS";
constexpr const char kMagic[4] = {'O', 'V', 'O', 'P'};
constexpr DWORD kWaitForRunner = 0x1;   // wait for the runner, return its exit code

// The exit code reported when the runner's own cannot be read: not 0 (that
// would claim a success nobody saw) and none of the launcher's own codes.
constexpr DWORD kRunnerExitUnknown = 0xFFFFFFFFu;

// The flags of the module's option resource; 0 when there is none, when it is
// shorter than 8 bytes or does not start with the magic. Unknown bits are kept
// (callers test the ones they know).
DWORD ReadOptions(HMODULE module);

// Waits for the process to end without spinning: blocks until it ends or a
// message arrives for this thread, dispatches the messages (the splash can
// still close) and blocks again. Closes the handle; returns the process's exit
// code unchanged, or kRunnerExitUnknown.
DWORD WaitForRunner(HANDLE process);
}  // namespace deploy

#endif
