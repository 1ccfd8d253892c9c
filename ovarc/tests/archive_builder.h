// A tiny archive writer for tests: builds OVArc archives in memory, the way
// ovpack lays them out, and lets a test damage them afterwards.
#ifndef ORVANE_OVARC_TESTS_ARCHIVE_BUILDER_H
#define ORVANE_OVARC_TESTS_ARCHIVE_BUILDER_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "ovarc/ovarc.h"

class ArchiveBuilder {
public:
    // An entry whose stream is `content` compressed at the default level.
    ArchiveBuilder& Add(const std::string& name, const std::string& content) {
        uLongf size = compressBound(static_cast<uLong>(content.size()));
        std::string stream(size, '\0');
        compress2(reinterpret_cast<Bytef*>(&stream[0]), &size, reinterpret_cast<const Bytef*>(content.data()),
                  static_cast<uLong>(content.size()), Z_DEFAULT_COMPRESSION);
        stream.resize(size);
        return AddStream(name, stream, static_cast<uint32_t>(content.size()));
    }
    // An entry with the given stream bytes and recorded uncompressed size.
    ArchiveBuilder& AddStream(const std::string& name, const std::string& stream, uint32_t uncompressedSize) {
        entries_.push_back({name, stream, uncompressedSize});
        return *this;
    }

    std::vector<unsigned char> Build() {
        std::vector<unsigned char> out(4, 0);
        std::vector<uint32_t> offsets;
        for (const Item& e : entries_) {
            offsets.push_back(static_cast<uint32_t>(out.size()));
            out.insert(out.end(), e.stream.begin(), e.stream.end());
        }
        ovarc::WriteU32(&out[0], static_cast<uint32_t>(out.size()));
        Put(out, static_cast<uint32_t>(entries_.size()));
        entryPos_.clear();
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Item& e = entries_[i];
            entryPos_.push_back(out.size());
            out.push_back(static_cast<unsigned char>(e.name.size()));
            out.insert(out.end(), e.name.begin(), e.name.end());
            Put(out, offsets[i]);
            Put(out, static_cast<uint32_t>(e.stream.size()));
            Put(out, e.uncompressedSize);
            Put(out, 1700000000u);   // creation
            Put(out, 1700000100u);   // last write
            Put(out, 1700000200u);   // last access
        }
        return out;
    }

    // Offset of a field of entry i in the last built archive: 0 nameLength,
    // then the six 32-bit fields by index 1 (dataOffset) to 6 (lastAccessTime).
    size_t FieldPos(size_t entry, int field) const {
        size_t pos = entryPos_.at(entry);
        if (field == 0) return pos;
        return pos + 1 + entries_.at(entry).name.size() + 4 * static_cast<size_t>(field - 1);
    }
    static void SetU32(std::vector<unsigned char>& archive, size_t pos, uint32_t v) { ovarc::WriteU32(&archive[pos], v); }

private:
    struct Item {
        std::string name;
        std::string stream;
        uint32_t uncompressedSize;
    };
    static void Put(std::vector<unsigned char>& out, uint32_t v) {
        unsigned char b[4];
        ovarc::WriteU32(b, v);
        out.insert(out.end(), b, b + 4);
    }
    std::vector<Item> entries_;
    std::vector<size_t> entryPos_;
};

// Field indexes for FieldPos.
enum { kFieldNameLength = 0, kFieldDataOffset = 1, kFieldCompressedSize = 2, kFieldUncompressedSize = 3 };

#endif
