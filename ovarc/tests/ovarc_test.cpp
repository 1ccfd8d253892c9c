// The archive format module on its own: the directory walk against archives
// cut or bent at every field, the verdict, and how one stream's inflation
// ends, for both kinds of sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "ovarc/ovarc.h"
#include "ovarc/tests/archive_builder.h"
#include "streams/Stream.h"

namespace {

// Builds a two-record archive: a five-byte text and a 3000-byte record whose name holds a
// backslash. The builder is passed in so that a test can ask it for field positions afterwards.
std::vector<unsigned char> TwoEntries(ArchiveBuilder* b) {
    b->Add("a.txt", "alpha").Add("dir\\b.bin", std::string(3000, 'b'));
    return b->Build();
}

// ---------------------------------------------------------------- the walk

TEST(OvarcWalk, YieldsEveryRecordInOrder) {
    ArchiveBuilder b;
    const std::vector<unsigned char> a = TwoEntries(&b);
    ovarc::Walk walk(a.data(), a.size());
    ovarc::Entry e;
    ASSERT_TRUE(walk.Next(&e));
    EXPECT_EQ(0u, e.index);
    EXPECT_EQ("a.txt", std::string(e.name, e.nameLength));
    EXPECT_EQ(5u, e.fields.uncompressedSize);
    ASSERT_TRUE(walk.Next(&e));
    EXPECT_EQ(1u, e.index);
    EXPECT_EQ("dir\\b.bin", std::string(e.name, e.nameLength));
    EXPECT_EQ(3000u, e.fields.uncompressedSize);
    EXPECT_EQ(1700000100u, e.fields.lastWriteTime);
    EXPECT_FALSE(walk.Next(&e));
    // After a clean end Stop is Ok and Position has reached the last byte, so no bytes were left
    // over.
    EXPECT_EQ(ovarc::Check::Ok, walk.Stop());
    EXPECT_EQ(a.size(), walk.Position());
}

// Cut anywhere, the walk yields only the records that lie whole inside and
// says why it stopped; the checks agree and name the record.
TEST(OvarcWalk, StopsBeforeARecordThatDoesNotFit) {
    ArchiveBuilder b;
    const std::vector<unsigned char> a = TwoEntries(&b);
    // Offset of the second record's name-length field. A cut at or past it leaves the whole first
    // record inside.
    const size_t second = b.FieldPos(1, kFieldNameLength);
    // Every prefix length, up to one byte short of the full archive, is tried, so every field of
    // both records gets cut somewhere.
    for (size_t cut = 0; cut < a.size(); ++cut) {
        SCOPED_TRACE(cut);
        ovarc::Walk walk(a.data(), cut);
        ovarc::Entry e;
        uint32_t yielded = 0;
        while (walk.Next(&e)) ++yielded;
        // A sentinel: CheckArchive must overwrite bad for every cut, even TooSmall.
        uint32_t bad = 99;
        const ovarc::Check check = ovarc::CheckArchive(a.data(), cut, &bad);
        // Below four bytes even the archive's leading field is missing.
        if (cut < 4) {
            EXPECT_EQ(ovarc::Check::TooSmall, walk.Stop());
            EXPECT_EQ(ovarc::Check::TooSmall, check);
        } else if (cut < b.FieldPos(0, kFieldNameLength)) {
            EXPECT_EQ(ovarc::Check::DirectoryOutside, walk.Stop());
            EXPECT_EQ(ovarc::Check::DirectoryOutside, check);
        } else {
            // Past that point a record is to blame. Between the two name-length fields no record
            // is yielded, and from the second one on exactly one is. For example, a cut one byte
            // short of the end yields 1, and Index is 1.
            EXPECT_EQ(ovarc::Check::EntryOutside, walk.Stop());
            EXPECT_EQ(ovarc::Check::EntryOutside, check);
            EXPECT_EQ(cut < second ? 0u : 1u, yielded);
            EXPECT_EQ(yielded, walk.Index());
        }
        EXPECT_NE(99u, bad);
    }
}

TEST(OvarcWalk, NoDataAtAll) {
    // A null pointer with a nonzero size counts as no data, and the walk reports TooSmall at once.
    ovarc::Walk walk(nullptr, 100);
    ovarc::Entry e;
    EXPECT_FALSE(walk.Next(&e));
    EXPECT_EQ(ovarc::Check::TooSmall, walk.Stop());
}

// A record whose data lies outside, or whose name is unsafe, is still walked
// (the tool lists it); the check refuses it and names it.
TEST(OvarcWalk, WalksRecordsTheCheckRefuses) {
    struct Case {
        const char* what;
        bool dataOutside;
        const char* name;
        ovarc::Check check;
    } cases[] = {
        {"data past the end", true, "ok.txt", ovarc::Check::DataOutside},
        {"climbs out", false, "..\\up.txt", ovarc::Check::UnsafeName},
        {"device name", false, "nul.txt", ovarc::Check::UnsafeName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveBuilder b;
        // The suspect record sits in the middle, so bad must be 1, and the third record shows that
        // the walk went on past it.
        b.Add("first.txt", "1").Add(c.name, "2").Add("third.txt", "3");
        std::vector<unsigned char> a = b.Build();
        // Inflating the second record's compressed size pushes its data past the end while its
        // directory record stays intact.
        if (c.dataOutside) ArchiveBuilder::SetU32(a, b.FieldPos(1, kFieldCompressedSize), 0xFFFFFFF0u);
        ovarc::Walk walk(a.data(), a.size());
        ovarc::Entry e;
        uint32_t yielded = 0;
        while (walk.Next(&e)) ++yielded;
        // All three are walked: the walk checks only that the records fit, not what they point at.
        EXPECT_EQ(3u, yielded);
        uint32_t bad = 0;
        EXPECT_EQ(c.check, ovarc::CheckArchive(a.data(), a.size(), &bad));
        EXPECT_EQ(1u, bad);
    }
}

// ---------------------------------------------------------------- the verdict

TEST(OvarcVerdict, OneMappingFromTheDirectory) {
    struct Case {
        const char* what;
        std::vector<const char*> names;
        ovarc::Verdict verdict;
        ovarc::Check check;
    } cases[] = {
        {"plain", {"a.txt", "b\\c.txt"}, ovarc::Verdict::Ok, ovarc::Check::Ok},
        {"same name twice: the later wins", {"a.txt", "A.TXT"}, ovarc::Verdict::Ok, ovarc::Check::Ok},
        {"a file that is a folder", {"a", "a\\b.txt"}, ovarc::Verdict::Damaged, ovarc::Check::Ok},
        {"unsafe", {"a.txt", "C:evil"}, ovarc::Verdict::UnsafeName, ovarc::Check::UnsafeName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveBuilder b;
        for (const char* n : c.names) b.Add(n, "x");
        const std::vector<unsigned char> a = b.Build();
        ovarc::Judgement why;
        // Besides the verdict, why receives the underlying check and the clashes. A file that is
        // also a folder gives Damaged while the check stays Ok.
        EXPECT_EQ(c.verdict, ovarc::JudgeDirectory(a.data(), a.size(), &why));
        EXPECT_EQ(c.check, why.check);
        // Only the file-and-folder case blocks; the case-only duplicate does not.
        EXPECT_EQ(c.verdict == ovarc::Verdict::Damaged, ovarc::HasBlockingClash(why.clashes));
    }
    // Three bytes, below the four the walk needs, so the verdict is Malformed; the Judgement
    // argument may be left out.
    const unsigned char cut[] = {8, 0, 0};
    EXPECT_EQ(ovarc::Verdict::Malformed, ovarc::JudgeDirectory(cut, sizeof cut));
    EXPECT_EQ(ovarc::Verdict::Malformed, ovarc::VerdictOf(ovarc::Check::DataOutside));
    EXPECT_EQ(ovarc::Verdict::UnsafeName, ovarc::VerdictOf(ovarc::Check::UnsafeName));
}

// ---------------------------------------------------------------- one stream

std::string Compress(const std::string& s) {
    // compressBound sizes a buffer that fits any result, and compress2 lowers size to the bytes
    // written, so the resize trims the rest. The output is a zlib stream with header and Adler-32
    // trailer.
    uLongf size = compressBound(static_cast<uLong>(s.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(s.data()),
              static_cast<uLong>(s.size()), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

// The launcher's sink: records each Write.
class Recorder final : public Writer {
public:
    // Reports every byte as written, so inflation never sees a short write.
    uint32_t Write(const void* buffer, uint32_t count) override {
        pieces.push_back(count);
        bytes.append(static_cast<const char*>(buffer), count);
        return count;
    }
    // The length of each Write call, kept so the test can bound the piece size.
    std::vector<uint32_t> pieces;
    std::string bytes;
};

// State for the callback sink, reached through InflateStream's void* context.
struct Collected {
    std::string bytes;
    size_t pieces = 0;
    size_t largest = 0;
    size_t stopAfter = 0;   // refuse the piece after this many bytes (0: never)
};
bool Collect(void* context, const unsigned char* piece, size_t length) {
    Collected* c = static_cast<Collected*>(context);
    // The test runs before appending, so the piece that first reaches stopAfter is still taken;
    // only the next one is refused.
    if (c->stopAfter && c->bytes.size() >= c->stopAfter) return false;
    c->bytes.append(reinterpret_cast<const char*>(piece), length);
    ++c->pieces;
    if (length > c->largest) c->largest = length;
    return true;
}

TEST(OvarcStream, OutcomesAlikeForBothSinks) {
    std::string content;
    for (int i = 0; i < 200000; ++i) content += static_cast<char>('a' + (i * 7919 % 26));
    const std::string good = Compress(content);
    std::string flipped = good;
    flipped[2] = '\xFF';   // the first block's type: reserved
    std::string trailer = good;
    // Flipping the lowest bit of the final byte spoils the Adler-32 trailer and leaves the deflate
    // data intact.
    trailer[good.size() - 1] ^= 0x01;
    const uint32_t size = static_cast<uint32_t>(content.size());
    struct Case {
        const char* what;
        std::string stream;
        uint32_t recorded;
        ovarc::StreamOutcome outcome;
    } cases[] = {
        {"good", good, size, ovarc::StreamOutcome::Good},
        {"bytes after the end are tolerated", good + "junk", size, ovarc::StreamOutcome::Good},
        {"cut short", good.substr(0, good.size() / 2), size, ovarc::StreamOutcome::CutShort},
        {"corrupt deflate data", flipped, size, ovarc::StreamOutcome::BadData},
        {"wrong Adler-32", trailer, size, ovarc::StreamOutcome::BadData},
        {"not zlib at all", std::string(64, '\x55'), size, ovarc::StreamOutcome::BadData},
        {"longer than recorded", good, size - 1, ovarc::StreamOutcome::TooLong},
        {"shorter than recorded", good, size + 1, ovarc::StreamOutcome::TooShort},
        {"recorded as nothing", good, 0, ovarc::StreamOutcome::TooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned char* in = reinterpret_cast<const unsigned char*>(c.stream.data());
        const uint32_t inSize = static_cast<uint32_t>(c.stream.size());

        Recorder recorder;
        EXPECT_EQ(c.outcome, ovarc::InflateStream(in, inSize, c.recorded, &recorder));
        // Pieces of at most 100 bytes; one byte past the record at the most.
        for (uint32_t p : recorder.pieces) EXPECT_LE(p, 100u);
        // For recorded 0 this allows at most a single byte to arrive.
        EXPECT_LE(recorder.bytes.size(), static_cast<size_t>(c.recorded) + 1);
        // Whatever arrived must be a prefix of the true content, even when the outcome is a
        // failure.
        EXPECT_TRUE(recorder.bytes == content.substr(0, recorder.bytes.size()));

        Collected collected;
        EXPECT_EQ(c.outcome, ovarc::InflateStream(in, inSize, c.recorded, Collect, &collected));
        // Larger pieces, never past the record.
        EXPECT_LE(collected.largest, 65536u);
        // The callback sink never gets a byte past the record, so TooLong is found without handing
        // the excess over.
        EXPECT_LE(collected.bytes.size(), static_cast<size_t>(c.recorded));
        EXPECT_TRUE(collected.bytes == content.substr(0, collected.bytes.size()));
        if (c.outcome == ovarc::StreamOutcome::Good) {
            EXPECT_TRUE(content == recorder.bytes);
            EXPECT_TRUE(content == collected.bytes);
            // 200000 bytes in pieces of at most 65536 need at least four calls, so fewer than ten
            // shows the pieces are large.
            EXPECT_LT(collected.pieces, 10u);
        }
        // With no sink the stream is only checked, and the outcome must still agree.
        EXPECT_EQ(c.outcome, ovarc::InflateStream(in, inSize, c.recorded, nullptr, nullptr));
    }
}

TEST(OvarcStream, ASinkThatRefusesStops) {
    const std::string content(300000, 'z');
    const std::string stream = Compress(content);
    Collected collected;
    // With stopAfter 1, the first piece is taken because nothing was collected yet and the second
    // is refused, which gives Stopped.
    collected.stopAfter = 1;
    EXPECT_EQ(ovarc::StreamOutcome::Stopped,
              ovarc::InflateStream(reinterpret_cast<const unsigned char*>(stream.data()),
                                   static_cast<uint32_t>(stream.size()), static_cast<uint32_t>(content.size()),
                                   Collect, &collected));
    // The single accepted piece holds exactly 65536 bytes, the full size of a callback piece.
    EXPECT_EQ(65536u, collected.bytes.size());
}

// The launcher's sink may throw (a full disk): the exception passes through.
TEST(OvarcStream, AWriterExceptionPassesThrough) {
    class Full final : public Writer {
    public:
        // Throws at the first write. The exception comes out of InflateStream uncaught, which
        // EXPECT_THROW checks.
        uint32_t Write(const void*, uint32_t) override { throw 112; }
    } full;
    const std::string stream = Compress("some bytes");
    // The recorded size 10 matches the content, so only the throw can end the inflation.
    EXPECT_THROW(ovarc::InflateStream(reinterpret_cast<const unsigned char*>(stream.data()),
                                      static_cast<uint32_t>(stream.size()), 10, &full),
                 int);
}

// The one list of names: eight, the six unpacked first.
TEST(OvarcNames, TheEightArchives) {
    ASSERT_EQ(8u, ovarc::kArchiveCount);
    EXPECT_STREQ("BASE", ovarc::kArchiveNames[0]);
    // The last of the unpacked names, at index kUnpackedCount - 1, must be OVVERSION; the two
    // others follow at 6 and 7.
    EXPECT_STREQ("OVVERSION", ovarc::kArchiveNames[ovarc::kUnpackedCount - 1]);
    EXPECT_STREQ("APPBASE", ovarc::kArchiveNames[6]);
    EXPECT_STREQ("PHOTOUNINST", ovarc::kArchiveNames[7]);
}

}  // namespace
