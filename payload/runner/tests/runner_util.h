// Helpers of the runner tests: a small archive packer, scratch folders, files
// and child processes.
#ifndef ORVANE_RUNNER_TESTS_UTIL_H
#define ORVANE_RUNNER_TESTS_UTIL_H

#include "win.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rt {

struct TestEntry {
    std::string name;
    std::string content;
    uint32_t creationTime = 1700000000;
    uint32_t lastWriteTime = 1700000100;
    uint32_t lastAccessTime = 1700000200;
};

// An archive in the stored layout: streams from offset 4, back to back, then
// the directory. entryAt[i] is the offset of entry i's nameLength byte.
struct Packed {
    std::string bytes;
    std::vector<size_t> entryAt;
};
Packed Pack(const std::vector<TestEntry>& entries);

// Offsets of entry i's fixed fields, for damaging them.
size_t DataOffsetField(const Packed& p, size_t i);
size_t CompressedSizeField(const Packed& p, size_t i);
size_t UncompressedSizeField(const Packed& p, size_t i);
uint32_t GetU32(const std::string& bytes, size_t at);
void PutU32(std::string& bytes, size_t at, uint32_t v);

// zlib stream of `data` (default level, so it begins 78 9C).
std::string Deflate(const std::string& data);

// A fresh, empty scratch folder under the temporary path; removed by the destructor.
class Scratch {
public:
    Scratch();
    ~Scratch();
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

void RemoveTree(const std::string& path);
bool Exists(const std::string& path);
bool IsFolder(const std::string& path);
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& data);
// Relative paths of all files below `folder`, sorted, backslash-separated.
std::vector<std::string> ListFiles(const std::string& folder);
std::vector<std::string> Lines(const std::string& text);  // split at CR LF

// The folder of the running test program (the build folder of the runner).
std::string ProgramFolder();

// Copies `base` to `path` and adds "OVArc" resources (name, bytes) to it.
bool MakeResourceFile(const std::string& base, const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& archives);

struct Child {
    DWORD exitCode = 0xFFFFFFFF;
    DWORD pid = 0;
    bool started = false;
    bool ended = false;
};
// Runs `commandLine` (program `application`, current folder `folder` or
// inherited) with extra environment variables, and waits up to `waitMs` for it.
Child Run(const std::string& application, const std::string& commandLine, const std::string& folder,
          const std::vector<std::pair<std::string, std::string>>& env = {}, DWORD waitMs = 60000);

// Polls until `path` exists (or, with `gone`, no longer exists), up to `limitMs`.
bool WaitFor(const std::string& path, bool gone, DWORD limitMs);

}  // namespace rt

#endif
