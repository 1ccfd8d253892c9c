// Deployment mode: an option resource of the launcher's own asks it to wait
// for the setup runner and to end with the runner's exit code, so that a
// deployment tool that started the launcher learns how the installation went
// (3010 and 1641 included). Without the resource nothing changes.
#ifndef ORVANE_LAUNCHER_DEPLOY_H
#define ORVANE_LAUNCHER_DEPLOY_H

#include <stddef.h>

#include <vector>

#include "win.h"

namespace deploy {
// The resource: type "OVOpt", name "OPTIONS" (the resource compiler stores both
// in capitals; lookups ignore case), under LANGUAGE 7, 1 like the archives.
// Data: the four bytes "OVOP", then the flags as a little-endian 32-bit number.
// Then, optionally, records: a 16-bit kind and a 16-bit byte count (both
// little-endian), that many bytes, and one zero byte when the count is odd,
// so that every record starts on an even offset (a resource script writes
// 16-bit words). Launchers that know only the flags ignore the records; a
// record of a kind this launcher does not know is skipped; one that runs past
// the end of the resource ends the reading, and it and what follows count
// as absent. tools/ovpack (build) and payload/payload.cmake write the same.
constexpr const char kResourceType[] = "OVOpt";
constexpr const char kResourceName[] = "OPTIONS";
constexpr const char kMagic[4] = {'O', 'V', 'O', 'P'};
constexpr DWORD kWaitForRunner = 0x1;   // wait for the runner, return its exit code
                                        // (deployment mode: no message, no confirmation)
constexpr WORD kRecordLogPath = 1;      // the log's path, UTF-8 without NUL; environment
                                        // variables in it are expanded when the launcher runs
constexpr size_t kHeaderBytes = 8;

// The exit code reported when the runner's own cannot be read: not 0 (that
// would claim a success nobody saw) and none of the launcher's own codes.
constexpr DWORD kRunnerExitUnknown = 0xFFFFFFFFu;

// The flags of the module's option resource; 0 when there is none, when it is
// shorter than 8 bytes or does not start with the magic. Unknown bits are kept
// (callers test the ones they know).
DWORD ReadOptions(HMODULE module);

// The log path of the module's option resource, NUL-terminated, as written
// (not expanded). False, path empty, when there is none or its record is
// damaged: cut short, empty, holding a NUL, not UTF-8, or longer than a
// path can be.
bool ReadLogPath(HMODULE module, std::vector<WCHAR>& path);

// The same over the resource's bytes (what ReadLogPath reads).
bool ParseLogPath(const unsigned char* data, size_t size, std::vector<WCHAR>& path);

// Waits for the process to end without spinning: blocks until it ends or a
// message arrives for this thread, dispatches the messages (the splash can
// still close) and blocks again. Closes the handle; returns the process's exit
// code unchanged, or kRunnerExitUnknown.
DWORD WaitForRunner(HANDLE process);
}  // namespace deploy

#endif
