#include "archive.h"

#include "launcher/ovarc.h"

#include <zlib.h>

#include <cstring>

namespace runner {

bool ReadArchiveDirectory(const uint8_t* data, size_t size,
                          std::vector<ArchiveEntry>& entries, std::string& error) {
    entries.clear();
    uint32_t bad = 0;
    const ovarc::Check check = ovarc::CheckArchive(data, size, &bad);
    // From here on every read below lies inside the archive, except for the
    // offending entry of a failed check, which is looked at only for its name.
    uint64_t pos = 0;
    uint32_t count = 0;
    if (check == ovarc::Check::Ok || check == ovarc::Check::UnsafeName || check == ovarc::Check::DataOutside) {
        const uint32_t directoryOffset = ovarc::ReadU32(data);
        count = check == ovarc::Check::Ok ? ovarc::ReadU32(data + directoryOffset) : bad + 1;
        pos = uint64_t(directoryOffset) + ovarc::kCountSize;
    }
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t nameLength = data[pos];
        ArchiveEntry e;
        e.name.assign(reinterpret_cast<const char*>(data + pos + 1), nameLength);
        const ovarc::EntryFields f = ovarc::ReadEntryFields(data + pos + 1 + nameLength);
        e.dataOffset = f.dataOffset;
        e.compressedSize = f.compressedSize;
        e.uncompressedSize = f.uncompressedSize;
        e.creationTime = f.creationTime;
        e.lastWriteTime = f.lastWriteTime;
        e.lastAccessTime = f.lastAccessTime;
        pos += ovarc::kEntryFixedSize + nameLength;
        entries.push_back(std::move(e));
    }
    if (check == ovarc::Check::Ok) return true;

    error = ovarc::Describe(check);
    if (check == ovarc::Check::UnsafeName || check == ovarc::Check::DataOutside) {
        error += ": \"" + entries.back().name + "\"";
    } else {
        error += " (entry " + std::to_string(bad) + ")";
    }
    entries.clear();
    return false;
}

bool InflateEntry(const uint8_t* archive, const ArchiveEntry& entry,
                  const InflateSink& sink, std::string& error) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) {
        error = "inflation could not be started";
        return false;
    }
    z.next_in = const_cast<Bytef*>(archive + entry.dataOffset);
    z.avail_in = entry.compressedSize;

    static const size_t kPiece = 64 * 1024;
    std::vector<uint8_t> out(kPiece);
    uint64_t produced = 0;
    bool ok = false;
    for (;;) {
        z.next_out = out.data();
        z.avail_out = uInt(kPiece);
        const int rc = inflate(&z, Z_NO_FLUSH);
        const size_t got = kPiece - z.avail_out;
        produced += got;
        // Checked before the piece is passed on, so a stream that claims a
        // small size cannot fill the disk.
        if (produced > entry.uncompressedSize) {
            error = "\"" + entry.name + "\" inflates to more than its recorded size";
            break;
        }
        if (got && !sink(out.data(), got, error)) break;
        if (rc == Z_STREAM_END) {
            if (z.avail_in != 0) {
                error = "\"" + entry.name + "\" has data after the end of its stream";
            } else if (produced != entry.uncompressedSize) {
                error = "\"" + entry.name + "\" inflates to less than its recorded size";
            } else {
                ok = true;
            }
            break;
        }
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && z.avail_in == 0) {
            error = "stream of \"" + entry.name + "\" is cut short";
        } else if (rc == Z_MEM_ERROR) {
            error = "out of memory while inflating \"" + entry.name + "\"";
        } else {
            error = "stream of \"" + entry.name + "\" is damaged";
        }
        break;
    }
    inflateEnd(&z);
    return ok;
}

}  // namespace runner
