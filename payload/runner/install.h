// Installing the archives the launcher left packed into the target folder.
//
// All or nothing: every archive is checked first (structure, names, and every
// stream inflated once without writing), so that the writing pass can fail
// only on the file system; any failure then undoes this run's work: files it
// wrote are deleted, files it replaced come back, folders it made are removed.
#ifndef ORVANE_RUNNER_INSTALL_H
#define ORVANE_RUNNER_INSTALL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace runner {

struct PackedArchive {
    std::string name;  // resource name, for messages
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Called before each file is written (done = files written so far) and once
// at the end (done == total).
using ProgressFn = std::function<void(size_t done, size_t total)>;

// The install log in the target folder: the relative names of the installed
// files, one a line, CR LF, in install order.
constexpr const char kInstallLogName[] = "install.log";

struct InstallResult {
    std::vector<std::string> files;  // relative names, in install order
    std::string error;               // why it failed
};

// Installs every entry of `archives`, in order, into `targetDir` (absolute,
// created with any missing parents) and writes the install log there.
bool InstallArchives(const std::vector<PackedArchive>& archives, const std::string& targetDir,
                     const ProgressFn& progress, InstallResult& result);

// The folder to install into without /D=: <local application data>\Orvane.
// Empty when the platform names no such folder.
std::string DefaultTargetDir();

// Full path of `dir` without a trailing backslash (except for a drive root).
// Empty when the path cannot be resolved.
std::string FullFolderPath(const std::string& dir);

}  // namespace runner

#endif
