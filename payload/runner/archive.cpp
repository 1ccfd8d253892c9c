#include "archive.h"

#include "launcher/ovarc.h"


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
    if (check == ovarc::Check::Ok) {
        // Names that cannot be unpacked side by side are damage, as for the launcher.
        std::vector<ovarc::NameRef> names;
        ovarc::CollectNames(data, 0, &names);
        std::vector<ovarc::Clash> clashes;
        ovarc::FindClashes(names, &clashes);
        for (const ovarc::Clash& c : clashes) {
            if (c.kind != ovarc::Clash::FileIsDirectory) continue;
            error = "\"" + std::string(c.first.name, c.first.length) + "\" is a file and also a folder of \"" +
                    std::string(c.second.name, c.second.length) + "\"";
            entries.clear();
            return false;
        }
        return true;
    }

    error = ovarc::Describe(check);
    if (check == ovarc::Check::UnsafeName) {
        const std::string& name = entries.back().name;
        error = "\"" + name + "\": " + ovarc::Describe(ovarc::CheckEntryName(name.data(), name.size()));
    } else if (check == ovarc::Check::DataOutside) {
        error += ": \"" + entries.back().name + "\"";
    } else {
        error += " (entry " + std::to_string(bad) + ")";
    }
    entries.clear();
    return false;
}

namespace {

struct SinkContext {
    const InflateSink* sink;
    std::string* error;
};

bool ToSink(void* context, const unsigned char* piece, size_t length) {
    SinkContext* c = static_cast<SinkContext*>(context);
    return (*c->sink)(piece, length, *c->error);
}

}  // namespace

bool InflateEntry(const uint8_t* archive, const ArchiveEntry& entry,
                  const InflateSink& sink, std::string& error) {
    SinkContext context{&sink, &error};
    const ovarc::StreamOutcome outcome = ovarc::InflateStream(archive + entry.dataOffset, entry.compressedSize,
                                                              entry.uncompressedSize, ToSink, &context);
    if (outcome == ovarc::StreamOutcome::Good) return true;
    // A sink that stops has set the error text itself.
    if (outcome != ovarc::StreamOutcome::Stopped) error = "\"" + entry.name + "\": " + ovarc::Describe(outcome);
    return false;
}

}  // namespace runner
