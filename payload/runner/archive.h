// Reading the packed archives that the launcher leaves for the setup runner.
//
// The runner installs into a folder the user keeps, so it trusts nothing in an
// archive: every offset and size is checked against the resource, every entry
// name must be a plain relative path, and a stream counts only when it
// inflates to exactly its recorded size and ends with a proper zlib trailer.
//
// The format and its rules are ovarc/ovarc.h, as for the launcher: the same
// structural checks, names, clashes between names and stream verdicts; this
// adds the directory as a list and messages that name the entry.
#ifndef ORVANE_RUNNER_ARCHIVE_H
#define ORVANE_RUNNER_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace runner {

struct ArchiveEntry {
    std::string name;  // relative path, backslash-separated
    uint32_t dataOffset = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t creationTime = 0;
    uint32_t lastWriteTime = 0;
    uint32_t lastAccessTime = 0;
};

// Reads the directory of the archive in [data, data + size). False, with the
// reason in `error`, when the directory or an entry's stream lies outside the
// archive or an entry name is unsafe.
bool ReadArchiveDirectory(const uint8_t* data, size_t size,
                          std::vector<ArchiveEntry>& entries, std::string& error);

// Receives inflated data piece by piece; returns false to stop (it sets the
// error text itself then).
using InflateSink = std::function<bool(const uint8_t* piece, size_t length, std::string& error)>;

// Inflates the entry's stream out of the archive (whose directory has been
// read, so the stream lies inside it) into `sink`, by the launcher's own rule
// for a stream (bytes after its end, still inside its compressed size, are
// tolerated). False, with the reason in `error`, when the stream is damaged or
// cut short, inflates to a size other than `uncompressedSize`, or the sink stops.
bool InflateEntry(const uint8_t* archive, const ArchiveEntry& entry,
                  const InflateSink& sink, std::string& error);

}  // namespace runner

#endif
