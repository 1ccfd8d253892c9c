/*
 * Turns the shared ovarc format rules into the runner's archive interface. ReadArchiveDirectory
 * asks ovarc::JudgeDirectory for a verdict first. Only on Ok does it walk the records and copy
 * each one's fields into an ArchiveEntry list. Otherwise it walks again just to find the name of
 * the entry the check blamed, so the message can name it. InflateEntry expects an entry from an
 * accepted directory, so that its data offset lies inside the archive. It passes the caller's
 * std::function sink to ovarc::InflateStream through SinkContext and ToSink, and turns any failed
 * outcome into text.
 */
#include "archive.h"

#include "ovarc/ovarc.h"

namespace runner {

bool ReadArchiveDirectory(const uint8_t* data, size_t size,
                          std::vector<ArchiveEntry>& entries, std::string& error) {
    // Cleared first, so a rejected archive leaves no entries behind.
    entries.clear();
    ovarc::Judgement why;
    const ovarc::Verdict verdict = ovarc::JudgeDirectory(data, size, &why);
    // A Damaged verdict, a name clash with the check still Ok, also falls through to the error
    // path below.
    if (verdict == ovarc::Verdict::Ok) {
        ovarc::Walk walk(data, size);
        ovarc::Entry e;
        while (walk.Next(&e)) {
            ArchiveEntry a;
            a.name.assign(e.name, e.nameLength);
            a.dataOffset = e.fields.dataOffset;
            a.compressedSize = e.fields.compressedSize;
            a.uncompressedSize = e.fields.uncompressedSize;
            a.creationTime = e.fields.creationTime;
            a.lastWriteTime = e.fields.lastWriteTime;
            a.lastAccessTime = e.fields.lastAccessTime;
            entries.push_back(std::move(a));
        }
        return true;
    }
    // The reason, naming the entry where there is one.
    std::string name;
    // The walk still yields records that the check refuses, so the blamed entry's name can be
    // found by its index.
    if (why.check == ovarc::Check::UnsafeName || why.check == ovarc::Check::DataOutside) {
        ovarc::Walk walk(data, size);
        ovarc::Entry e;
        while (walk.Next(&e))
            if (e.index == why.badEntry) name.assign(e.name, e.nameLength);
    }
    if (why.check == ovarc::Check::UnsafeName) {
        // The name is checked again on its own so that the message gives its specific fault.
        error = "\"" + name + "\": " + ovarc::Describe(ovarc::CheckEntryName(name.data(), name.size()));
    } else if (why.check == ovarc::Check::DataOutside) {
        error = std::string(ovarc::Describe(why.check)) + ": \"" + name + "\"";
    } else if (why.check != ovarc::Check::Ok) {
        // Structural failures may have no readable name, so only the index is given.
        error = std::string(ovarc::Describe(why.check)) + " (entry " + std::to_string(why.badEntry) + ")";
    } else {
        // Names that cannot be unpacked side by side are damage, as for the launcher.
        for (const ovarc::Clash& c : why.clashes) {
            if (c.kind != ovarc::Clash::FileIsDirectory) continue;
            error = "\"" + std::string(c.first.name, c.first.length) + "\" is a file and also a folder of \"" +
                    std::string(c.second.name, c.second.length) + "\"";
            break;
        }
    }
    return false;
}

namespace {

// Carries the sink and the error string through the void* context of ovarc's callback.
struct SinkContext {
    const InflateSink* sink;
    std::string* error;
};

bool ToSink(void* context, const unsigned char* piece, size_t length) {
    SinkContext* c = static_cast<SinkContext*>(context);
    // A false from the sink makes InflateStream return Stopped.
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
