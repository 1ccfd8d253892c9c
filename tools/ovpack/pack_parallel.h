// Packing large payloads: files are compressed on several threads into
// temporary spool files, files with equal bytes share one stream, and the
// archive is streamed out of the spool when the output is written. Memory
// stays flat in the payload's size: what is held is the directory and a few
// buffers per thread.
//
// The output does not depend on the number of threads: every stream is
// compressed alone (one zlib stream per distinct content, fed in the same
// pieces), and the archive lays the streams out in directory order.
#ifndef ORVANE_OVPACK_PACK_PARALLEL_H
#define ORVANE_OVPACK_PACK_PARALLEL_H

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "pe_write.h"

namespace packer {

// One file to store, in the order of the archive's directory.
struct Input {
    std::string name;   // as stored (Windows-1252)
    std::string path;   // native path to read it from
    uint64_t size = 0;  // as listed; the bytes read are what counts
    uint32_t time = 0;  // stored as all three times
};

// Temporary files beside the output that hold the compressed streams until
// they are copied into the output; one per thread. Removed when destroyed.
class Spool {
public:
    explicit Spool(const std::string& beside) : base_(beside + ".ovpack-spool") {}
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // The spool file of thread `index`, created on first use (null: cannot).
    FILE* File(size_t index, std::string* error);
    // Copies [offset, offset + size) of spool file `index` to `out`.
    bool CopyTo(size_t index, uint64_t offset, uint64_t size, pe::Output& out, std::string* error);

private:
    std::string base_;
    std::vector<unsigned char> buffer_;   // for copying out, kept: no allocation per stream
    std::vector<FILE*> files_;
    std::vector<std::string> paths_;
};

// Where one distinct stream waits.
struct Stream {
    uint32_t spool = 0;
    uint64_t offset = 0;
    uint32_t size = 0;
};

// An archive ready to be written: its directory in memory, its streams in
// the spool (or, for a ready archive, the whole of it in a file).
struct Archive {
    std::vector<unsigned char> directory;   // entryCount and the entries, as stored
    std::vector<Stream> streams;            // the distinct streams, in the order stored
    uint64_t dataEnd = 4;                   // directoryOffset: header and streams
    std::string readyFile;                  // when set: the archive is this file, copied whole
    uint64_t readySize = 0;
    size_t entries = 0;
    size_t shared = 0;                      // entries stored as another entry's stream

    uint64_t Size() const { return readyFile.empty() ? dataEnd + directory.size() : readySize; }
    // The header and directory alone, directoryOffset 4: enough to read the
    // names (ovarc::CollectNames), never to unpack.
    std::vector<unsigned char> Skeleton() const;
    // Writes the archive's bytes to `out`.
    bool Write(Spool& spool, pe::Output& out, std::string* error) const;
};

struct Options {
    unsigned jobs = 1;   // at most kMaxJobs
    // Files and bytes done so far; called on the calling thread only.
    std::function<void(size_t files, uint64_t bytes)> progress;
};

// The number of threads to use by default: one per core, at most 16.
unsigned DefaultJobs();
constexpr unsigned kMaxJobs = 32;

// Compresses `inputs` into `spool` and lays the archive out. Entries whose
// files have equal bytes (compared byte by byte) point at one stream. On
// failure returns an exit code of ovpack.h with a message in `error`.
int Pack(const std::vector<Input>& inputs, const Options& options, Spool& spool, Archive* archive,
         std::string* error);

// The archive `path` (a file ovpack wrote, already verified) as an Archive
// that is copied whole; its directory is read for the names.
int ReadyArchive(const std::string& path, Archive* archive, std::string* error);

// A file written whole or not at all: the temporary file beside the target.
class FileOutput : public pe::Output {
public:
    FileOutput() {}
    ~FileOutput();
    bool Open(const std::string& path, std::string* error);
    bool Write(const unsigned char* data, size_t size) override;
    bool Patch(uint64_t at, const unsigned char* data, size_t size) override;
    bool Close();   // false when a write failed
    uint64_t written = 0;

private:
    FILE* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace packer

#endif
