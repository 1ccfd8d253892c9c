// Deployment mode: an option resource of the launcher's own asks it to wait
// for the setup runner and to end with the runner's exit code, so that a
// deployment tool that started the launcher learns how the installation went
// (3010 and 1641 included). Without the resource nothing changes.
#ifndef ORVANE_LAUNCHER_DEPLOY_H
#define ORVANE_LAUNCHER_DEPLOY_H

#include <stddef.h>

#include <vector>

#include "options/option_resource.h"
#include "win.h"

namespace deploy {
// The option resource; its layout is options/option_resource.h, shared with
// the tool and the CMake build that write it.
constexpr const char* kResourceType = option_resource::kType;
constexpr const char* kResourceName = option_resource::kName;
constexpr DWORD kWaitForRunner = option_resource::kWaitForRunner;
constexpr WORD kRecordLogPath = option_resource::kRecordLogPath;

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
