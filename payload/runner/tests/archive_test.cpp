// The runner's archive reading: a good archive reads back entry by entry;
// every kind of structural damage, unsafe name and damaged stream is refused.
#include "archive.h"
#include "runner_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The pointer aliases the string's buffer, so it stays valid only while that string lives and is
// not changed.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Four entries cover a top-level file, nested folders, binary bytes and an empty file; the empty
// one checks that a zero-length content still packs to a stream that inflates to nothing.
std::vector<rt::TestEntry> Sample() {
    return {{"top.txt", "hello, top\r\n"},
            {"sub\\file.dat", std::string(5000, 'x') + "tail"},
            {"a\\b\\deep.bin", std::string("\0\1\2\3", 4)},
            {"empty.ini", ""}};
}

// Runs InflateEntry with a sink that appends each chunk to out and always accepts, so success or
// failure comes only from the stream itself; out is cleared first so a reused string holds just
// this entry.
bool Inflate(const std::string& archive, const runner::ArchiveEntry& e, std::string& out, std::string& error) {
    out.clear();
    return runner::InflateEntry(
        Bytes(archive), e,
        [&](const uint8_t* p, size_t n, std::string&) {
            out.append(reinterpret_cast<const char*>(p), n);
            return true;
        },
        error);
}

// Every recorded field and the inflated bytes are checked against what Pack was given, entry by
// entry in pack order.
TEST(RunnerArchive, ReadsDirectoryAndInflatesEveryEntry) {
    const auto entries = Sample();
    const rt::Packed p = rt::Pack(entries);
    std::vector<runner::ArchiveEntry> dir;
    std::string error;
    ASSERT_TRUE(runner::ReadArchiveDirectory(Bytes(p.bytes), p.bytes.size(), dir, error)) << error;
    ASSERT_EQ(dir.size(), entries.size());
    for (size_t i = 0; i < dir.size(); ++i) {
        EXPECT_EQ(dir[i].name, entries[i].name);
        EXPECT_EQ(dir[i].uncompressedSize, entries[i].content.size());
        EXPECT_EQ(dir[i].creationTime, entries[i].creationTime);
        EXPECT_EQ(dir[i].lastWriteTime, entries[i].lastWriteTime);
        EXPECT_EQ(dir[i].lastAccessTime, entries[i].lastAccessTime);
        std::string out;
        ASSERT_TRUE(Inflate(p.bytes, dir[i], out, error)) << error;
        EXPECT_EQ(out, entries[i].content);
    }
}

TEST(RunnerArchive, EmptyDirectoryHasNoEntries) {
    const rt::Packed p = rt::Pack({});
    // The output vector starts with one element, so the empty result shows that
    // ReadArchiveDirectory clears what it is handed.
    std::vector<runner::ArchiveEntry> dir(1);
    std::string error;
    ASSERT_TRUE(runner::ReadArchiveDirectory(Bytes(p.bytes), p.bytes.size(), dir, error)) << error;
    EXPECT_TRUE(dir.empty());
}

// A named way to corrupt a freshly packed archive; each loop pass packs anew, so damage never
// carries into the next case.
struct Malformed {
    const char* what;
    std::function<void(rt::Packed&)> damage;
};

TEST(RunnerArchive, RefusesStructureOutsideTheArchive) {
    // Each case breaks one offset, count or length so it points past the bytes or into the
    // four-byte header; Sample() has four entries, so entryAt[3] is the last entry's name-length
    // byte.
    const Malformed cases[] = {
        {"shorter than the header", [](rt::Packed& p) { p.bytes.resize(3); }},
        {"directory offset past the end", [](rt::Packed& p) { rt::PutU32(p.bytes, 0, uint32_t(p.bytes.size())); }},
        {"directory offset wraps", [](rt::Packed& p) { rt::PutU32(p.bytes, 0, 0xFFFFFFFE); }},
        {"directory offset inside the header", [](rt::Packed& p) { rt::PutU32(p.bytes, 0, 2); }},
        {"entry count larger than the directory",
         [](rt::Packed& p) { rt::PutU32(p.bytes, rt::GetU32(p.bytes, 0), 5); }},
        {"entry count 0xFFFFFFFF", [](rt::Packed& p) { rt::PutU32(p.bytes, rt::GetU32(p.bytes, 0), 0xFFFFFFFF); }},
        {"last entry cut short", [](rt::Packed& p) { p.bytes.resize(p.bytes.size() - 1); }},
        {"name length runs past the end", [](rt::Packed& p) { p.bytes[p.entryAt[3]] = char(200); }},
        {"data offset past the end",
         [](rt::Packed& p) { rt::PutU32(p.bytes, rt::DataOffsetField(p, 1), uint32_t(p.bytes.size())); }},
        {"data offset plus size wraps",
         [](rt::Packed& p) {
             // 0xFFFFFF00 plus 0x200 overflows 32 bits to 0x100, which lies inside the archive, so
             // only a range check done without wrapping refuses it.
             rt::PutU32(p.bytes, rt::DataOffsetField(p, 1), 0xFFFFFF00);
             rt::PutU32(p.bytes, rt::CompressedSizeField(p, 1), 0x200);
         }},
        {"compressed size past the end",
         [](rt::Packed& p) { rt::PutU32(p.bytes, rt::CompressedSizeField(p, 2), uint32_t(p.bytes.size())); }},
        {"data offset inside the header", [](rt::Packed& p) { rt::PutU32(p.bytes, rt::DataOffsetField(p, 0), 1); }},
    };
    for (const Malformed& c : cases) {
        rt::Packed p = rt::Pack(Sample());
        c.damage(p);
        std::vector<runner::ArchiveEntry> dir;
        std::string error;
        // On any structural fault the reader must fail, give a reason and leave the entry list
        // empty.
        EXPECT_FALSE(runner::ReadArchiveDirectory(Bytes(p.bytes), p.bytes.size(), dir, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(dir.empty()) << c.what;
    }
}

// Each unsafe name is packed after a good entry, so the refusal can come only from that name, and
// the error must quote it; the safe list shows that dots inside a part or names that merely begin
// like device names pass.
TEST(RunnerArchive, RefusesUnsafeNamesAndNamesTheEntry) {
    const char* const unsafe[] = {
        "..\\evil.txt", "a\\..\\..\\evil.txt", "a\\..", "..", ".", "a\\.\\b.txt", "\\abs.txt", "\\\\server\\share\\x",
        "C:\\Windows\\evil.dll", "c:evil.txt", "file.txt:stream", "a/b.txt", "../evil.txt", "a\\\\b.txt", "a\\",
        "", "trailing.", "dir.\\x.txt", "blank ", "CON", "nul.txt", "sub\\COM1.dat", "lpt9", "a*b", "q?.txt",
        "COM\xb9", "com\xb2.txt", "LPT\xb3.log",
        "pipe|x", "quote\".txt", "lt<.txt", "tab\t.txt",
    };
    for (const char* name : unsafe) {
        rt::Packed p = rt::Pack({{"fine.txt", "ok"}, {name, "data"}});
        std::vector<runner::ArchiveEntry> dir;
        std::string error;
        EXPECT_FALSE(runner::ReadArchiveDirectory(Bytes(p.bytes), p.bytes.size(), dir, error)) << name;
        // An empty name is skipped here because find of an empty string matches at position zero
        // and would prove nothing.
        if (*name) {
            EXPECT_NE(error.find(name), std::string::npos) << error;
        }
    }
    const char* const safe[] = {"a.txt", "a\\b\\c.dat", "with blank\\x y.txt", "..a\\b..c", "CONFIG.SYS",
                                "com10.txt", "\xe9t\xe9.txt", "COM\xbc.txt", "LPT\xb9x"};
    for (const char* name : safe) {
        rt::Packed p = rt::Pack({{name, "data"}});
        std::vector<runner::ArchiveEntry> dir;
        std::string error;
        EXPECT_TRUE(runner::ReadArchiveDirectory(Bytes(p.bytes), p.bytes.size(), dir, error)) << name << ": " << error;
    }
}

// The directory stays intact, so ReadArchiveDirectory must still accept it; each fault shows only
// when the first entry's stream is inflated.
TEST(RunnerArchive, RefusesDamagedStreams) {
    const std::string content = "The quick brown fox jumps over the lazy dog. " + std::string(3000, 'z');
    const Malformed cases[] = {
        {"cut short", [](rt::Packed& p) { rt::PutU32(p.bytes, rt::CompressedSizeField(p, 0), 10); }},
        {"trailer missing",
         [](rt::Packed& p) {
             // Taking four bytes off the compressed size leaves out the stream's four-byte
             // Adler-32 trailer.
             const size_t f = rt::CompressedSizeField(p, 0);
             rt::PutU32(p.bytes, f, rt::GetU32(p.bytes, f) - 4);
         }},
        {"Adler-32 wrong",
         [](rt::Packed& p) {
             // Data offset plus compressed size is one past the stream, so end - 1 is the last
             // byte of its Adler-32 trailer.
             const uint32_t end = rt::GetU32(p.bytes, rt::DataOffsetField(p, 0)) +
                                  rt::GetU32(p.bytes, rt::CompressedSizeField(p, 0));
             p.bytes[end - 1] ^= 0x55;
         }},
        {"deflate data flipped", [](rt::Packed& p) { p.bytes[6] ^= 0xFF; }},
        {"not a zlib header", [](rt::Packed& p) { p.bytes[4] = 0x12; }},
        {"empty stream", [](rt::Packed& p) { rt::PutU32(p.bytes, rt::CompressedSizeField(p, 0), 0); }},
        {"recorded size larger",
         [](rt::Packed& p) {
             const size_t f = rt::UncompressedSizeField(p, 0);
             rt::PutU32(p.bytes, f, rt::GetU32(p.bytes, f) + 1);
         }},
        {"recorded size smaller",
         [](rt::Packed& p) {
             const size_t f = rt::UncompressedSizeField(p, 0);
             rt::PutU32(p.bytes, f, rt::GetU32(p.bytes, f) - 1);
         }},
        {"recorded size zero", [](rt::Packed& p) { rt::PutU32(p.bytes, rt::UncompressedSizeField(p, 0), 0); }},
    };
    for (const Malformed& c : cases) {
        // Two equal entries, so narrowing or widening the first entry's range still lands on valid
        // bytes of the second stream rather than past the end.
        rt::Packed p = rt::Pack({{"one.txt", content}, {"two.txt", content}});
        c.damage(p);
        std::vector<runner::ArchiveEntry> dir;
        std::string error, out;
        ASSERT_TRUE(runner::ReadArchiveDirectory(Bytes(p.bytes), p.bytes.size(), dir, error)) << c.what << ": " << error;
        EXPECT_FALSE(Inflate(p.bytes, dir[0], out, error)) << c.what;
        // The error has to name the entry it came from, here one.txt.
        EXPECT_NE(error.find("one.txt"), std::string::npos) << c.what << ": " << error;
        // Whatever reached the sink before the failure never exceeds the recorded size.
        EXPECT_LE(out.size(), dir[0].uncompressedSize) << c.what << ": nothing past the recorded size is passed on";
    }
}

// The launcher's rules: bytes after a stream's end, inside its compressed
// size, are tolerated; a file that is also a folder of another entry is not.
TEST(RunnerArchive, AgreesWithTheLauncherOnTrailingBytesAndFileFolderClashes) {
    const std::string content = "some text " + std::string(2000, 'y');
    rt::Packed p = rt::Pack({{"one.txt", content}, {"two.txt", content}});
    const size_t f = rt::CompressedSizeField(p, 0);
    rt::PutU32(p.bytes, f, rt::GetU32(p.bytes, f) + 1);   // takes the next stream's first byte too
    std::vector<runner::ArchiveEntry> dir;
    std::string error, out;
    ASSERT_TRUE(runner::ReadArchiveDirectory(Bytes(p.bytes), p.bytes.size(), dir, error)) << error;
    // Inflation ends at the zlib trailer and ignores the extra byte, so the content reads back
    // unchanged.
    EXPECT_TRUE(Inflate(p.bytes, dir[0], out, error)) << error;
    EXPECT_EQ(content, out);

    // The two names differ only in case, so the clash check ignores case; dir still holds two
    // entries from above and must be emptied by the failing call.
    rt::Packed clash = rt::Pack({{"App", "x"}, {"app\\b.dat", "y"}});
    EXPECT_FALSE(runner::ReadArchiveDirectory(Bytes(clash.bytes), clash.bytes.size(), dir, error));
    EXPECT_NE(error.find("App"), std::string::npos) << error;
    EXPECT_TRUE(dir.empty());
}

// Entries with equal bytes share one stream (ovpack stores such files once):
// each reads back whole.
TEST(RunnerArchive, EntriesSharingOneStreamEachInflateWhole) {
    const std::string content = "shared " + std::string(3000, 's');
    rt::Packed p = rt::Pack({{"a\\one.dll", content}, {"b\\one.dll", content}});
    // Entry 1 now shares entry 0's offset and compressed size, so two directory entries cover the
    // same bytes and the reader must accept the overlap.
    rt::PutU32(p.bytes, rt::DataOffsetField(p, 1), rt::GetU32(p.bytes, rt::DataOffsetField(p, 0)));
    rt::PutU32(p.bytes, rt::CompressedSizeField(p, 1), rt::GetU32(p.bytes, rt::CompressedSizeField(p, 0)));
    std::vector<runner::ArchiveEntry> dir;
    std::string error, out;
    ASSERT_TRUE(runner::ReadArchiveDirectory(Bytes(p.bytes), p.bytes.size(), dir, error)) << error;
    ASSERT_EQ(2u, dir.size());
    for (const runner::ArchiveEntry& e : dir) {
        ASSERT_TRUE(Inflate(p.bytes, e, out, error)) << e.name << ": " << error;
        EXPECT_EQ(content, out) << e.name;
    }
}

TEST(RunnerArchive, SinkCanStopTheInflation) {
    // 300000 bytes take more than one sink call; the sink sets an error each time and refuses the
    // second, so InflateEntry must stop there and return the sink's message unchanged.
    const rt::Packed p = rt::Pack({{"big.dat", std::string(300000, 'q')}});
    std::vector<runner::ArchiveEntry> dir;
    std::string error;
    ASSERT_TRUE(runner::ReadArchiveDirectory(Bytes(p.bytes), p.bytes.size(), dir, error));
    int calls = 0;
    EXPECT_FALSE(runner::InflateEntry(
        Bytes(p.bytes), dir[0],
        [&](const uint8_t*, size_t, std::string& err) {
            err = "disk full";
            return ++calls < 2;
        },
        error));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(error, "disk full");
}

}  // namespace
