// ovpack, run in-process: pack/verify/extract round trip, the archive layout,
// refusal of damaged, malformed and unsafe archives, archives inside a built
// launcher.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ovarc/ovarc.h"
#include "ovarc/tests/archive_builder.h"
#include "names.h"
#include "ovpack.h"
#include "pe_resource.h"
#include "pe_write.h"

#ifdef _WIN32
#  include <sys/utime.h>
#else
#  include <utime.h>
#endif

namespace fs = std::filesystem;

namespace {

// Calls the tool's entry point as a process start would: argv[0] is the tool's name and the array
// ends with a null pointer; the strings stay alive in `args` through the whole call, and the exit
// code is returned.
int Ovpack(std::vector<std::string> args) {
    args.insert(args.begin(), "ovpack");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return RunOvpack(static_cast<int>(args.size()), argv.data());
}

// The whole file in binary mode; a file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& data) {
    // Parent folders are created first, so a test can write a deep path in one call.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void WriteBytes(const fs::path& p, const std::vector<unsigned char>& data) {
    WriteFile(p, std::string(data.begin(), data.end()));
}

std::vector<unsigned char> ReadBytes(const fs::path& p) {
    std::string s = ReadFile(p);
    return std::vector<unsigned char>(s.begin(), s.end());
}

// Relative name (with '\\') -> content, of every file below root.
std::map<std::string, std::string> Tree(const fs::path& root) {
    // Keys use '\\' as the archive does, so trees compare alike on any platform; folders, empty
    // ones included, take no part in the comparison.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string rel = fs::relative(e.path(), root).generic_string();
        std::replace(rel.begin(), rel.end(), '/', '\\');
        out[rel] = ReadFile(e.path());
    }
    return out;
}

std::string Binary(size_t n, unsigned state) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        // A linear congruential step whose byte is bits 16 to 23 of the state: one seed always
        // gives the same bytes, and they barely compress.
        state = state * 1103515245u + 12345u;
        s[i] = static_cast<char>(state >> 16);
    }
    return s;
}

class OvpackTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter;
        // Clock ticks plus a counter give each test a new folder, even for two tests within one
        // tick.
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root_ = fs::temp_directory_path() / ("ovpack_test_" + std::to_string(stamp) + "_" + std::to_string(counter++));
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing during teardown.
        fs::remove_all(root_, ec);
    }
    // A path below this test's folder, as a string for the command line.
    std::string P(const std::string& rel) const { return (root_ / rel).string(); }

    // A source tree with sub-directories, text, binary and an empty file.
    void MakeSource() {
        // A CRLF text, an empty file, a 70000-byte binary, a compressible file two levels down and
        // a program at the top, so that each kind of entry is packed.
        WriteFile(root_ / "src" / "top.txt", "top level\r\n");
        WriteFile(root_ / "src" / "empty.dat", "");
        WriteFile(root_ / "src" / "bin" / "core.dat", Binary(70000, 1));
        WriteFile(root_ / "src" / "bin" / "filters" / "sample.dat", std::string(5000, 'x'));
        WriteFile(root_ / "src" / "Zelvan.exe", Binary(300, 2));
    }

    fs::path root_;
};

TEST_F(OvpackTest, PackVerifyExtractGivesIdenticalFilesInTheStoredLayout) {
    MakeSource();
    // A known last-write time, to see it carried into the directory.
    struct utimbuf t;
    // Seconds since 1970; only the modification time is expected back in the archive.
    t.actime = 1600000000;
    t.modtime = 1500000000;
    ASSERT_EQ(0, utime(P("src/top.txt").c_str(), &t));

    ASSERT_EQ(kExitOk, Ovpack({"pack", P("src"), "-o", P("a.ovarc"), "--quiet"}));
    EXPECT_EQ(kExitOk, Ovpack({"verify", P("a.ovarc")}));
    EXPECT_EQ(kExitOk, Ovpack({"list", P("a.ovarc")}));
    ASSERT_EQ(kExitOk, Ovpack({"extract", P("a.ovarc"), P("out")}));
    // Extraction rebuilds the source tree file for file.
    EXPECT_EQ(Tree(root_ / "src"), Tree(root_ / "out"));

    // Layout: sorted names, first stream at 4, each stream 78 9C, back to back,
    // the directory right after the last stream, nothing after the last entry.
    std::vector<unsigned char> a = ReadBytes(P("a.ovarc"));
    ASSERT_EQ(ovarc::Check::Ok, ovarc::CheckArchive(a.data(), a.size()));
    // The archive's first four bytes give the directory's offset.
    uint32_t dir = ovarc::ReadU32(a.data());
    std::vector<std::string> names;
    // Streams are expected back to back from offset 4, in entry order.
    uint32_t expectedOffset = 4;
    ovarc::Walk walk(a.data(), a.size());
    ovarc::Entry e;
    while (walk.Next(&e)) {
        names.emplace_back(e.name, e.nameLength);
        const ovarc::EntryFields& f = e.fields;
        EXPECT_EQ(expectedOffset, f.dataOffset) << names.back();
        // 78 9C is the zlib header for the default compression level.
        EXPECT_EQ(0x78, a[f.dataOffset]);
        EXPECT_EQ(0x9C, a[f.dataOffset + 1]);
        expectedOffset += f.compressedSize;
        if (names.back() == "top.txt") {
            // 11 bytes: "top level" plus CR LF.
            EXPECT_EQ(1500000000u, f.lastWriteTime);
            EXPECT_EQ(11u, f.uncompressedSize);
        }
    }
    EXPECT_EQ(expectedOffset, dir);
    EXPECT_EQ(a.size(), walk.Position());
    // Sorted bytewise: upper-case 'Z' (0x5A) comes before every lower-case letter, and "bin\\c..."
    // before "bin\\f...".
    std::vector<std::string> want = {"Zelvan.exe", "bin\\core.dat", "bin\\filters\\sample.dat", "empty.dat", "top.txt"};
    EXPECT_EQ(want, names);

    // Packing the same tree again gives the same bytes (stable order), but
    // for the access times, which reading the files may have moved.
    ASSERT_EQ(kExitOk, Ovpack({"pack", P("src"), "-o", P("b.ovarc"), "--quiet"}));
    std::vector<unsigned char> again = ReadBytes(P("b.ovarc"));
    ASSERT_EQ(a.size(), again.size());
    for (std::vector<unsigned char>* x : {&a, &again}) {
        ovarc::Walk each(x->data(), x->size());
        ovarc::Entry r;
        while (each.Next(&r)) {
            // The access time lies 20 bytes past the end of the entry's name; zeroing it in both
            // copies leaves only bytes the tool chooses.
            const size_t accessTime = static_cast<size_t>(r.name - reinterpret_cast<const char*>(x->data())) +
                                      r.nameLength + 20;
            ovarc::WriteU32(&(*x)[accessTime], 0);
        }
    }
    // With the access times cleared, the two archives must match byte for byte.
    EXPECT_TRUE(a == again);
}

TEST_F(OvpackTest, DamagedStreamsAreRefused) {
    ArchiveBuilder b;
    b.Add("one.txt", std::string(3000, 'a')).Add("two.txt", "second entry");
    const std::vector<unsigned char> good = b.Build();
    // The first entry's compressed size; its stream starts at 4, so its last byte sits at 4 +
    // firstSize - 1.
    const uint32_t firstSize = ovarc::ReadU32(&good[b.FieldPos(0, kFieldCompressedSize)]);

    struct Case {
        const char* what;
        std::vector<unsigned char> archive;
    };
    std::vector<Case> cases;
    {
        std::vector<unsigned char> a = good;
        a[4 + firstSize - 1] ^= 0x01;   // last byte of the Adler-32
        cases.push_back({"bad Adler-32", a});
    }
    {
        std::vector<unsigned char> a = good;
        // Flipping a byte in the middle damages the deflate data itself.
        a[4 + firstSize / 2] ^= 0xFF;
        cases.push_back({"bad deflate data", a});
    }
    {
        std::vector<unsigned char> a = good;
        // Three bytes short cuts into the Adler-32 trailer at the stream's end.
        ArchiveBuilder::SetU32(a, b.FieldPos(0, kFieldCompressedSize), firstSize - 3);
        cases.push_back({"stream cut short", a});
    }
    {
        std::vector<unsigned char> a = good;
        // One less than the 3000 bytes the stream inflates to.
        ArchiveBuilder::SetU32(a, b.FieldPos(0, kFieldUncompressedSize), 2999);
        cases.push_back({"recorded size differs", a});
    }
    // Each damage must fail verify and extract with the same code, while the intact second entry
    // is still extracted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(P("d.ovarc"), c.archive);
        EXPECT_EQ(kExitDamaged, Ovpack({"verify", P("d.ovarc")}));
        EXPECT_EQ(kExitDamaged, Ovpack({"extract", P("d.ovarc"), P("out")}));
        // The damaged entry is not written; the good one is.
        EXPECT_FALSE(fs::exists(root_ / "out" / "one.txt"));
        EXPECT_EQ("second entry", ReadFile(root_ / "out" / "two.txt"));
        fs::remove_all(root_ / "out");
    }
    WriteBytes(P("g.ovarc"), good);
    EXPECT_EQ(kExitOk, Ovpack({"verify", P("g.ovarc")}));
}

TEST_F(OvpackTest, MalformedAndUnsafeArchivesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<unsigned char> archive;
        int exit;
    };
    std::vector<Case> cases;
    {
        ArchiveBuilder b;
        std::vector<unsigned char> a = b.Add("a.txt", "x").Build();
        // A directory offset equal to the file size leaves no room for any entry.
        ArchiveBuilder::SetU32(a, 0, static_cast<uint32_t>(a.size()));
        cases.push_back({"directory beyond the end", a, kExitMalformed});
    }
    {
        ArchiveBuilder b;
        std::vector<unsigned char> a = b.Add("a.txt", "x").Build();
        // The first entry's data offset set near 4 GB.
        ArchiveBuilder::SetU32(a, b.FieldPos(0, kFieldDataOffset), 0xFFFFFFF0u);
        cases.push_back({"data offset beyond the end", a, kExitMalformed});
    }
    // Shorter than the four-byte directory offset.
    cases.push_back({"three bytes", {1, 2, 3}, kExitMalformed});
    // Each bad name follows a good one, so the refusal must come before the good entry is written.
    for (const char* name : {"..\\escape.txt", "\\rooted.txt", "C:\\drive.txt", "sub/slash.txt", "sub\\\\x.txt",
                             "a\\..\\..\\up.txt", "NUL.txt"}) {
        ArchiveBuilder b;
        cases.push_back({name, b.Add("fine.txt", "fine").Add(name, "bad").Build(), kExitUnsafe});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(P("m.ovarc"), c.archive);
        EXPECT_EQ(c.exit, Ovpack({"verify", P("m.ovarc")}));
        EXPECT_EQ(c.exit, Ovpack({"list", P("m.ovarc")}));
        EXPECT_EQ(c.exit, Ovpack({"extract", P("m.ovarc"), P("x/out")}));
        // Not even the target's parent x may be created.
        EXPECT_FALSE(fs::exists(root_ / "x")) << "nothing may be written";
    }
}

TEST_F(OvpackTest, CommandLineErrorsAndMissingInputs) {
    // No command, an unknown command, pack without -o and list without an archive are usage
    // errors; help succeeds.
    EXPECT_EQ(kExitUsage, Ovpack({}));
    EXPECT_EQ(kExitUsage, Ovpack({"frobnicate"}));
    EXPECT_EQ(kExitUsage, Ovpack({"pack", P("src")}));
    EXPECT_EQ(kExitUsage, Ovpack({"list"}));
    EXPECT_EQ(kExitOk, Ovpack({"--help"}));
    // Missing inputs are I/O errors, not usage errors.
    EXPECT_EQ(kExitIo, Ovpack({"pack", P("no-such-dir"), "-o", P("a.ovarc")}));
    EXPECT_EQ(kExitIo, Ovpack({"verify", P("no-such-file")}));
    // EXE:NAME on something that is not an executable.
    WriteFile(root_ / "plain.bin", "not a PE image at all, just some bytes to read........................");
    // EXE:NAME on a file that is no PE image reports the archive as not found.
    EXPECT_EQ(kExitNotFound, Ovpack({"list", P("plain.bin") + ":BASE"}));
}

#ifndef _WIN32
TEST_F(OvpackTest, PackRefusesNamesThatCannotBeUnpackedOnWindows) {
    // Each name is legal on this system but not on Windows: a colon, a backslash, a trailing dot,
    // a device name; the pack fails and leaves no output.
    for (const char* bad : {"a:b.txt", "back\\slash.txt", "trailing.", "aux.txt"}) {
        SCOPED_TRACE(bad);
        fs::remove_all(root_ / "s");
        WriteFile(root_ / "s" / bad, "x");
        EXPECT_EQ(kExitUnsafe, Ovpack({"pack", P("s"), "-o", P("a.ovarc"), "--quiet"}));
        EXPECT_FALSE(fs::exists(root_ / "a.ovarc"));
    }
    fs::remove_all(root_ / "s");
    // Two names equal but for case would overwrite each other on Windows.
    WriteFile(root_ / "s" / "Readme.txt", "1");
    WriteFile(root_ / "s" / "README.txt", "2");
    EXPECT_EQ(kExitUnsafe, Ovpack({"pack", P("s"), "-o", P("a.ovarc"), "--quiet"}));
}

TEST_F(OvpackTest, ExtractDoesNotWriteThroughSymbolicLinks) {
    ArchiveBuilder b;
    WriteBytes(P("l.ovarc"), b.Add("sub\\file.txt", "x").Build());
    fs::create_directories(root_ / "elsewhere");
    fs::create_directories(root_ / "out");
    // out/sub is a link to another folder, so writing sub\\file.txt through it would land outside
    // out.
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "out" / "sub");
    EXPECT_NE(kExitOk, Ovpack({"extract", P("l.ovarc"), P("out")}));
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "file.txt"));
}
#endif

// What the launcher would conclude, and what the tool says about it: the
// verdict, and a message that names the entry and the real reason.
TEST_F(OvpackTest, VerifyGivesTheLaunchersVerdictWithTheRealReason) {
    const std::string big(3000, 'a');
    struct Case {
        const char* what;
        std::vector<unsigned char> archive;
        int exit;
        const char* message;   // part of what verify prints to stderr
    };
    std::vector<Case> cases;
    {
        ArchiveBuilder b;
        std::vector<unsigned char> a = b.Add("one.txt", big).Add("two.txt", "second").Build();
        // The next stream's first byte inside the first one's size: the launcher accepts it.
        const size_t f = b.FieldPos(0, kFieldCompressedSize);
        // One byte more than the stream really takes reaches the next stream's first byte; verify
        // accepts it and prints no message.
        ArchiveBuilder::SetU32(a, f, ovarc::ReadU32(&a[f]) + 1);
        cases.push_back({"bytes after a stream's end", a, kExitOk, ""});
    }
    {
        ArchiveBuilder b;
        // A name used both as a file and as a folder counts as damage, not as an unsafe name.
        cases.push_back({"a file that is also a folder", b.Add("a", "x").Add("a\\b.dat", "y").Build(), kExitDamaged,
                         "\"a\" is a file, but \"a\\b.dat\" needs a folder"});
    }
    {
        ArchiveBuilder b;
        // Duplicate names and names differing in case still verify with exit 0, but are reported.
        cases.push_back({"the same name twice", b.Add("x.txt", "1").Add("x.txt", "2").Build(), kExitOk,
                         "have the same name \"x.txt\""});
    }
    {
        ArchiveBuilder b;
        cases.push_back({"names differing in case", b.Add("Readme.txt", "1").Add("README.TXT", "2").Build(), kExitOk,
                         "differ only in case"});
    }
    {
        ArchiveBuilder b;
        cases.push_back({"climbing out", b.Add("ok.txt", "1").Add("a\\..\\..\\up.txt", "2").Build(), kExitUnsafe,
                         "entry 1 \"a\\..\\..\\up.txt\": would land outside the target directory"});
    }
    {
        ArchiveBuilder b;
        // Windows takes '/' for a separator too.
        cases.push_back({"climbing with forward slashes", b.Add("../to\\x.dll", "2").Build(), kExitUnsafe,
                         "\"../to\\x.dll\": would land outside"});
    }
    {
        ArchiveBuilder b;
        // The name stays inside the target, so the reason given must be the device name.
        cases.push_back({"a device name stays inside but is refused", b.Add("sub\\nul.txt", "1").Build(), kExitUnsafe,
                         "\"sub\\nul.txt\": a reserved device name"});
    }
    {
        ArchiveBuilder b;
        cases.push_back({"a doubled backslash", b.Add("a\\\\b", "1").Build(), kExitUnsafe, "doubled or trailing"});
    }
    {
        ArchiveBuilder b;
        std::vector<unsigned char> a = b.Add("one.txt", big).Add("two.txt", "second").Build();
        // A byte early in the first stream, past its two-byte zlib header at 4 and 5, inside the
        // deflate data.
        a[4 + 10] ^= 0xFF;
        cases.push_back({"damaged data", a, kExitDamaged, "entry 0 \"one.txt\": bad compressed data"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(P("v.ovarc"), c.archive);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(c.exit, Ovpack({"verify", P("v.ovarc")}));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find(c.message)) << err;
        // Unsafe names that do not climb must not be blamed on leaving the target.
        if (c.exit == kExitUnsafe && std::string(c.what).find("climbing") != 0) {
            EXPECT_EQ(std::string::npos, err.find("outside")) << err;
        }
    }
}

TEST_F(OvpackTest, ListShowsEveryEntryAndMarksTheRefusedOnes) {
    ArchiveBuilder b;
    WriteBytes(P("l.ovarc"),
               b.Add("fine.txt", "1").Add("..\\up.txt", "2").Add("CON", "3").Add("last.txt", "4").Build());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Listing goes on past refused entries, and the exit code reports them.
    EXPECT_EQ(kExitUnsafe, Ovpack({"list", P("l.ovarc")}));
    const std::string out = ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, out.find("fine.txt\n")) << out;
    EXPECT_NE(std::string::npos, out.find("..\\up.txt  [unsafe: would land outside the target directory]")) << out;
    EXPECT_NE(std::string::npos, out.find("CON  [unsafe: a reserved device name")) << out;
    EXPECT_NE(std::string::npos, out.find("last.txt\n")) << out;
}

TEST_F(OvpackTest, ExtractOverwritesOnlyWithForceAndNeverWithDamagedData) {
    ArchiveBuilder b;
    WriteBytes(P("g.ovarc"), b.Add("keep.txt", "new").Add("d\\other.txt", "other").Build());
    WriteFile(root_ / "out" / "keep.txt", "mine");
    // One existing file stops the whole extraction before anything is written, not even the folder
    // d.
    EXPECT_EQ(kExitExists, Ovpack({"extract", P("g.ovarc"), P("out")}));
    EXPECT_EQ("mine", ReadFile(root_ / "out" / "keep.txt"));
    EXPECT_FALSE(fs::exists(root_ / "out" / "d")) << "nothing is written when a file is in the way";
    EXPECT_EQ(kExitOk, Ovpack({"extract", P("g.ovarc"), P("out"), "--force"}));
    EXPECT_EQ("new", ReadFile(root_ / "out" / "keep.txt"));

    ArchiveBuilder d;
    std::vector<unsigned char> damaged = d.Add("keep.txt", std::string(4000, 'z')).Build();
    // Damage inside the only stream, which holds 4000 equal bytes.
    damaged[4 + 8] ^= 0xFF;
    WriteBytes(P("d.ovarc"), damaged);
    EXPECT_EQ(kExitDamaged, Ovpack({"extract", P("d.ovarc"), P("out"), "--force"}));
    EXPECT_EQ("new", ReadFile(root_ / "out" / "keep.txt")) << "a damaged entry does not replace a good file";
    // Only keep.txt and d\\other.txt remain: no partial file lies beside them.
    EXPECT_EQ(2u, Tree(root_ / "out").size()) << "no partial file is left";
}

TEST_F(OvpackTest, ALauncherWithoutAnArchiveNameGetsAHint) {
    // A file that starts like an executable: without an archive name, the tool asks for one.
    WriteFile(root_ / "Setup.exe", std::string("MZ") + std::string(200, '\0'));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kExitUsage, Ovpack({"list", P("Setup.exe")}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(P("Setup.exe") + ":NAME")) << err;
}

TEST_F(OvpackTest, VersionAndTheOutputNeverPackedIntoItself) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(kExitOk, Ovpack({"--version"}));
    EXPECT_EQ(0u, ::testing::internal::GetCapturedStdout().find("ovpack "));
    MakeSource();
    // An output inside the source would be packed into itself.
    EXPECT_EQ(kExitUsage, Ovpack({"pack", P("src"), "-o", P("src/bin/self.ovarc"), "--quiet"}));
    EXPECT_FALSE(fs::exists(root_ / "src" / "bin" / "self.ovarc"));
}

#ifndef _WIN32
TEST_F(OvpackTest, NamesAreStoredInWindows1252AndComeBackAsUtf8) {
    // UTF-8 names whose é, Ü and € all exist in Windows-1252.
    WriteFile(root_ / "s" / "caf\xc3\xa9.txt", "coffee");
    WriteFile(root_ / "s" / "\xc3\x9c" "ber" / "\xe2\x82\xac.txt", "euro");
    ASSERT_EQ(kExitOk, Ovpack({"pack", P("s"), "-o", P("n.ovarc"), "--quiet"}));
    const std::string archive = ReadFile(root_ / "n.ovarc");
    // Stored as single 1252 bytes: é as E9, Ü as DC, € as 80, and the separator as '\\'.
    EXPECT_NE(std::string::npos, archive.find("caf\xe9.txt"));
    EXPECT_NE(std::string::npos, archive.find("\xdc" "ber\\\x80.txt"));
    ASSERT_EQ(kExitOk, Ovpack({"extract", P("n.ovarc"), P("out"), "--quiet"}));
    EXPECT_EQ("coffee", ReadFile(root_ / "out" / "caf\xc3\xa9.txt"));
    EXPECT_EQ("euro", ReadFile(root_ / "out" / "\xc3\x9c" "ber" / "\xe2\x82\xac.txt"));

    // Characters without a 1252 form make the pack refuse, naming the file and the code page.
    WriteFile(root_ / "s" / "\xe6\x97\xa5\xe6\x9c\xac.txt", "nihon");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kExitUnsafe, Ovpack({"pack", P("s"), "-o", P("j.ovarc"), "--quiet"}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("cannot store \xe6\x97\xa5\xe6\x9c\xac.txt: ")) << err;
    EXPECT_NE(std::string::npos, err.find("Windows-1252")) << err;
    EXPECT_FALSE(fs::exists(root_ / "j.ovarc"));
}

TEST_F(OvpackTest, SymbolicLinksAreRefusedNotFollowed) {
    WriteFile(root_ / "outside" / "secret.txt", "s");
    WriteFile(root_ / "s" / "a.txt", "a");
    for (const char* link : {"file-link", "dir-link"}) {
        SCOPED_TRACE(link);
        // Each round starts with neither link; removing a path that does not exist returns false
        // rather than throwing.
        fs::remove(root_ / "s" / "file-link");
        fs::remove(root_ / "s" / "dir-link");
        if (std::string(link) == "file-link")
            fs::create_symlink(root_ / "outside" / "secret.txt", root_ / "s" / link);
        else
            fs::create_directory_symlink(root_ / "outside", root_ / "s" / link);
        ::testing::internal::CaptureStderr();
        // A link to a file and a link to a folder are both refused, and no archive is left.
        EXPECT_EQ(kExitUnsafe, Ovpack({"pack", P("s"), "-o", P("l.ovarc"), "--quiet"}));
        EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("symbolic link"));
        EXPECT_FALSE(fs::exists(root_ / "l.ovarc"));
    }
}
#endif

// A small PE32 image built here: headers, one code section, and a resource
// section (last, or followed by another section).
// With `relocsLast`, the section after the resources holds the base
// relocations (as the linker lays the launcher out).
std::vector<unsigned char> MakeImage(bool resourcesLast, bool relocsLast = false) {
    // File data steps by 0x200 and addresses by 0x1000; the file is 0x400 of headers plus three
    // sections of 0x200 each.
    const uint32_t fileAlign = 0x200, sectionAlign = 0x1000;
    std::vector<unsigned char> b(0x400 + 3 * fileAlign, 0);
    auto put16 = [&](size_t o, uint16_t v) { b[o] = v & 0xFF; b[o + 1] = v >> 8; };
    auto put32 = [&](size_t o, uint32_t v) { ovarc::WriteU32(&b[o], v); };
    b[0] = 'M'; b[1] = 'Z';
    // The PE header's offset lives at 0x3C: the signature at 0x80, the COFF header right after it.
    put32(0x3C, 0x80);
    put32(0x80, 0x00004550);
    const size_t coff = 0x84, opt = coff + 20;
    // Machine i386, three sections, and an optional header of 224 bytes, which is 96 plus 16 data
    // directories of 8.
    put16(coff, 0x14C);
    put16(coff + 2, 3);
    put16(coff + 16, 224);
    // PE32 magic, then the alignments, an image size of 0x4000 (three sections from 0x1000),
    // headers of 0x400 and 16 data directories.
    put16(opt, 0x10B);
    put32(opt + 32, sectionAlign);
    put32(opt + 36, fileAlign);
    put32(opt + 56, 0x4000);
    put32(opt + 60, 0x400);
    put32(opt + 92, 16);
    // The section table follows the optional header, at 0x17C.
    const size_t sections = opt + 224;
    // .text at 0x1000, .rsrc and .other at 0x2000/0x3000 in the order asked.
    const char* names[3] = {".text", resourcesLast ? ".other" : ".rsrc", resourcesLast ? ".rsrc" : ".other"};
    for (int i = 0; i < 3; ++i) {
        size_t s = sections + 40 * i;
        memcpy(&b[s], names[i], strlen(names[i]));
        // Each header: virtual size 0x10, address 0x1000 * (i + 1), raw size 0x200, raw offset
        // 0x400 + 0x200 * i.
        put32(s + 8, 0x10);
        put32(s + 12, 0x1000 * (i + 1));
        put32(s + 16, fileAlign);
        put32(s + 20, 0x400 + fileAlign * i);
        put32(s + 36, 0x40000040);
    }
    const uint32_t rsrcRva = resourcesLast ? 0x3000 : 0x2000;
    // Data directory 2 (resources) names the resource section; its 16 bytes are a zeroed root with
    // no entries.
    put32(opt + 96 + 2 * 8, rsrcRva);
    put32(opt + 96 + 2 * 8 + 4, 16);   // an empty root directory
    if (relocsLast) {
        // Directory 5 (base relocations) names the section at 0x3000, which with `resourcesLast`
        // false is the one after the resources.
        put32(opt + 96 + 5 * 8, 0x3000);
        put32(opt + 96 + 5 * 8 + 4, 0x10);
        b[0x400 + 2 * fileAlign + 3] = 0x77;   // a relocation byte, to see it moved
    }
    // File offset 0x405 lies in .text.
    b[0x400 + 5] = 0xC3;               // some code, to see it kept
    return b;
}

TEST(PeWrite, ResourcesWrittenAreReadBackAndTheRestIsKept) {
    for (bool last : {true, false}) {
        SCOPED_TRACE(last ? "resource section last" : "resource section in the middle");
        pe::Image image;
        std::string error;
        // A zeroed root reads as no resources at all.
        ASSERT_TRUE(pe::ReadImage(MakeImage(last), &image, &error)) << error;
        EXPECT_TRUE(image.resources.empty());
        pe::Resource a, m;
        a.data.assign(5000, 'a');
        m.data = {'<', 'x', '/', '>'};
        // Named types and names with numeric languages, plus a numeric type and name, so each
        // level holds both kinds of key.
        image.resources[pe::Key::Name("OVARC")][pe::Key::Name("BASE")][pe::Key::Id(0x407)] = a;
        image.resources[pe::Key::Name("OVARC")][pe::Key::Name("APPBASE")][pe::Key::Id(0x407)] = m;
        image.resources[pe::Key::Id(pe::kTypeManifest)][pe::Key::Id(1)][pe::Key::Id(0x409)] = m;
        std::vector<unsigned char> out;
        ASSERT_TRUE(pe::WriteImage(image, &out, &error)) << error;

        // The image's own reader (the one `list EXE:NAME` uses) finds them.
        pe::Span span;
        // Names are looked up without regard to case.
        ASSERT_EQ(pe::Find::Ok, pe::FindResource(out.data(), out.size(), "OVArc", "base", &span));
        EXPECT_EQ(std::string(5000, 'a'), std::string(out.begin() + span.offset, out.begin() + span.offset + span.size));
        pe::Image again;
        ASSERT_TRUE(pe::ReadImage(out, &again, &error)) << error;
        // Reading the written image gives back the same tree; Resource equality compares data and
        // code page.
        EXPECT_TRUE(again.resources == image.resources);
        EXPECT_EQ(0xC3, out[0x400 + 5]) << "other sections are kept";
        // Checksum, size of the image, the new section last.
        const size_t opt = 0x84 + 20;
        EXPECT_EQ(ovarc::ReadU32(&out[opt + 64]), pe::Checksum(out, opt + 64));
        // The section count from the COFF header: replacing the last section keeps 3, appending
        // after the middle one makes 4.
        const uint16_t count = static_cast<uint16_t>(out[0x86] | out[0x87] << 8);
        EXPECT_EQ(last ? 3 : 4, count);
        const size_t lastHeader = opt + 224 + 40 * (count - 1);
        const uint32_t va = ovarc::ReadU32(&out[lastHeader + 12]), vsize = ovarc::ReadU32(&out[lastHeader + 8]);
        // The resource directory entry names the last section's address.
        EXPECT_EQ(va, ovarc::ReadU32(&out[opt + 96 + 16]));
        // The image size is the last section's end rounded up to the 0x1000 section alignment.
        EXPECT_EQ((va + vsize + 0xFFF) & ~0xFFFu, ovarc::ReadU32(&out[opt + 56]));
        // The file ends right where the last section's raw data ends.
        EXPECT_EQ(out.size(), ovarc::ReadU32(&out[lastHeader + 20]) + ovarc::ReadU32(&out[lastHeader + 16]));
        // The image's file alignment is 512 bytes; the resources still start on a
        // page of the file, so that they can be mapped.
        EXPECT_EQ(0u, ovarc::ReadU32(&out[lastHeader + 20]) % 0x1000);
        // The same input gives the same bytes.
        std::vector<unsigned char> second;
        ASSERT_TRUE(pe::WriteImage(image, &second, &error));
        // Two writes of one image give the same bytes.
        EXPECT_TRUE(out == second);
    }
}

TEST(PeWrite, RelocationsAfterTheResourcesMoveBeforeThem) {
    pe::Image image;
    std::string error;
    ASSERT_TRUE(pe::ReadImage(MakeImage(false, true), &image, &error)) << error;
    pe::Resource a;
    // 0x1800 bytes exceed the 0x1000 between the old resource address and the relocations.
    a.data.assign(0x1800, 'a');   // larger than the old section: the relocations must move
    image.resources[pe::Key::Name("OVARC")][pe::Key::Name("BASE")][pe::Key::Id(0x407)] = a;
    std::vector<unsigned char> out;
    ASSERT_TRUE(pe::WriteImage(image, &out, &error)) << error;
    const size_t opt = 0x84 + 20, table = opt + 224;
    // Still three sections: the relocations second, the resources last.
    EXPECT_EQ(3, out[0x86]);
    EXPECT_EQ(".other", std::string(reinterpret_cast<const char*>(&out[table + 40])));
    EXPECT_EQ(".rsrc", std::string(reinterpret_cast<const char*>(&out[table + 80])));
    // The relocation section and its directory entry both move to 0x2000.
    EXPECT_EQ(0x2000u, ovarc::ReadU32(&out[table + 40 + 12])) << "relocations where the resources were";
    EXPECT_EQ(0x2000u, ovarc::ReadU32(&out[opt + 96 + 5 * 8]));
    // The byte put at offset 3 of the relocations follows them to their new raw offset.
    EXPECT_EQ(0x77, out[ovarc::ReadU32(&out[table + 40 + 20]) + 3]);
    // The resources take the address 0x3000 the relocations left.
    EXPECT_EQ(0x3000u, ovarc::ReadU32(&out[table + 80 + 12]));
    EXPECT_EQ(0x3000u, ovarc::ReadU32(&out[opt + 96 + 16]));
    pe::Span span;
    ASSERT_EQ(pe::Find::Ok, pe::FindResource(out.data(), out.size(), "OVArc", "BASE", &span));
    EXPECT_EQ(0x1800u, span.size);
}

TEST(PeWrite, VersionNumbersAndStringsAreSet) {
    // A version resource as resource compilers write it, built from its parts.
    auto node = [](const std::string& key, uint16_t type, const std::vector<unsigned char>& value, uint16_t valueLength,
                   const std::vector<std::vector<unsigned char>>& children) {
        // As the node builder of the brand test, except that only the type's low byte is written;
        // its high byte keeps the zero of the initial fill.
        std::vector<unsigned char> n(6, 0);
        for (char c : key) { n.push_back(static_cast<unsigned char>(c)); n.push_back(0); }
        n.push_back(0); n.push_back(0);
        while (n.size() % 4) n.push_back(0);
        n.insert(n.end(), value.begin(), value.end());
        for (const auto& c : children) {
            while (n.size() % 4) n.push_back(0);
            n.insert(n.end(), c.begin(), c.end());
        }
        // Length and value length, low byte first, written once the children are in.
        n[0] = n.size() & 0xFF; n[1] = n.size() >> 8;
        n[2] = valueLength & 0xFF; n[3] = valueLength >> 8;
        n[4] = static_cast<unsigned char>(type);
        return n;
    };
    // ASCII as zero-ended UTF-16.
    auto text = [](const std::string& s) {
        std::vector<unsigned char> v;
        for (char c : s) { v.push_back(static_cast<unsigned char>(c)); v.push_back(0); }
        v.push_back(0); v.push_back(0);
        return v;
    };
    std::vector<unsigned char> fixed(52, 0);
    ovarc::WriteU32(&fixed[0], 0xFEEF04BDu);
    // Value length in characters with the terminator: "1.0.0" gives 6.
    auto str = [&](const std::string& k, const std::string& v) { return node(k, 1, text(v), static_cast<uint16_t>(v.size() + 1), {}); };
    auto table = node("040904b0", 1, {}, 0, {str("FileVersion", "1.0.0"), str("ProductName", "Orvane"),
                                              str("ProductVersion", "1.0.0")});
    auto info = node("VS_VERSION_INFO", 0, fixed, 52, {node("StringFileInfo", 1, {}, 0, {table})});
    std::string error;
    // Major 2, minor 34, patch 5678: the fixed version gets a fourth part of 0, the strings keep
    // three parts.
    ASSERT_TRUE(pe::SetVersion(&info, 2, 34, 5678, &error)) << error;
    std::string version;
    std::map<std::string, std::string> strings;
    ASSERT_TRUE(pe::ReadVersion(info, &version, &strings));
    EXPECT_EQ("2.34.5678.0", version);
    EXPECT_EQ("2.34.5678", strings["FileVersion"]);
    EXPECT_EQ("2.34.5678", strings["ProductVersion"]);
    EXPECT_EQ("Orvane", strings["ProductName"]);
}

// A resource streamed into the output gives the very bytes, checksum included,
// of the same resource held in memory; the pieces have odd lengths, so the
// checksum's words straddle them. A stream that gives too few bytes fails.
TEST(PeWrite, StreamedResourcesGiveTheSameImageAsResourcesInMemory) {
    const std::string big = Binary(70001, 7);
    pe::Image held, streamed;
    std::string error;
    ASSERT_TRUE(pe::ReadImage(MakeImage(true), &held, &error)) << error;
    // Both images come from one read, so the only difference is how BASE is held.
    streamed = held;
    pe::Resource m, r, s;
    m.data = {'<', 'x', '/', '>', '!'};
    r.data.assign(big.begin(), big.end());
    s.streamedSize = big.size();
    s.stream = [&big](pe::Output& out) {
        // Pieces of 1, 5, 17, 53, 161 bytes and so on (times 3 plus 2), all odd, the last one cut
        // to what remains.
        size_t at = 0, piece = 1;
        while (at < big.size()) {
            const size_t n = std::min(piece, big.size() - at);
            // A failed write stops the stream and fails the whole image write.
            if (!out.Write(reinterpret_cast<const unsigned char*>(big.data()) + at, n)) return false;
            at += n;
            piece = piece * 3 + 2;
        }
        return true;
    };
    for (pe::Image* image : {&held, &streamed}) {
        image->resources[pe::Key::Name("OVARC")][pe::Key::Name("APPBASE")][pe::Key::Id(0x407)] = m;
        image->resources[pe::Key::Id(pe::kTypeManifest)][pe::Key::Id(1)][pe::Key::Id(0x409)] = m;
    }
    held.resources[pe::Key::Name("OVARC")][pe::Key::Name("BASE")][pe::Key::Id(0x407)] = r;
    streamed.resources[pe::Key::Name("OVARC")][pe::Key::Name("BASE")][pe::Key::Id(0x407)] = s;
    // Planning the size goes by streamedSize, so both images must plan alike.
    EXPECT_EQ(pe::ImageSizeWith(held), pe::ImageSizeWith(streamed));
    std::vector<unsigned char> a, b;
    ASSERT_TRUE(pe::WriteImage(held, &a, &error)) << error;
    ASSERT_TRUE(pe::WriteImage(streamed, &b, &error)) << error;
    EXPECT_TRUE(a == b);
    const size_t opt = 0x84 + 20;
    EXPECT_EQ(ovarc::ReadU32(&b[opt + 64]), pe::Checksum(b, opt + 64));

    auto& shortOne = streamed.resources[pe::Key::Name("OVARC")][pe::Key::Name("BASE")][pe::Key::Id(0x407)];
    // One byte promised but never written: the writer must notice the stream came up short.
    shortOne.streamedSize = big.size() + 1;
    EXPECT_FALSE(pe::WriteImage(streamed, &b, &error));
    EXPECT_NE(std::string::npos, error.find("streamed resource")) << error;
}

// The entries of an archive file: name -> (dataOffset, compressedSize).
std::map<std::string, std::pair<uint32_t, uint32_t>> Streams(const std::vector<unsigned char>& a) {
    // Entries keyed by name; equal pairs mean two entries share one stream. The walk must end with
    // no damage verdict.
    std::map<std::string, std::pair<uint32_t, uint32_t>> out;
    ovarc::Walk walk(a.data(), a.size());
    ovarc::Entry e;
    while (walk.Next(&e)) out[std::string(e.name, e.nameLength)] = {e.fields.dataOffset, e.fields.compressedSize};
    EXPECT_EQ(ovarc::Check::Ok, walk.Stop());
    return out;
}

// Files with equal bytes are stored once: their entries point at one stream,
// the archive holds each content once, and verify and extract take it. Files
// of one size but other bytes keep their own streams. Any number of threads
// gives the same archive.
TEST_F(OvpackTest, EqualFilesShareOneStreamWhateverTheNumberOfThreads) {
    // Two binaries of one size from different seeds: equal lengths, different bytes.
    const std::string big = Binary(200000, 3), other = Binary(200000, 4);
    WriteFile(root_ / "src" / "a.dat", big);
    WriteFile(root_ / "src" / "copy" / "a.dat", big);
    WriteFile(root_ / "src" / "copy" / "b.dat", big);
    WriteFile(root_ / "src" / "same-size.dat", other);
    WriteFile(root_ / "src" / "text.txt", "hello\r\n");
    WriteFile(root_ / "src" / "copy" / "text.txt", "hello\r\n");
    WriteFile(root_ / "src" / "empty1", "");
    WriteFile(root_ / "src" / "copy" / "empty2", "");
    std::vector<std::vector<unsigned char>> archives;
    // The same tree packed with 1, 2 and 3 threads.
    for (const char* jobs : {"1", "2", "3"}) {
        const std::string out = P(std::string("a") + jobs + ".ovarc");
        ASSERT_EQ(kExitOk, Ovpack({"pack", P("src"), "-o", out, "--quiet", "--jobs", jobs}));
        archives.push_back(ReadBytes(out));
    }
    EXPECT_TRUE(archives[0] == archives[1]) << "1 and 2 threads";
    EXPECT_TRUE(archives[0] == archives[2]) << "1 and 3 threads";
    const std::vector<unsigned char>& a = archives[0];
    auto s = Streams(a);
    // Eight files, eight entries, shared streams or not.
    ASSERT_EQ(8u, s.size());
    EXPECT_EQ(s["a.dat"], s["copy\\a.dat"]);
    EXPECT_EQ(s["a.dat"], s["copy\\b.dat"]);
    EXPECT_EQ(s["text.txt"], s["copy\\text.txt"]);
    // Empty files share a stream too.
    EXPECT_EQ(s["empty1"], s["copy\\empty2"]);
    EXPECT_NE(s["a.dat"].first, s["same-size.dat"].first);
    // Each content once: the streams of the four distinct contents, the header and the directory.
    uint64_t distinct = 0;
    for (const char* n : {"a.dat", "same-size.dat", "text.txt", "empty1"}) distinct += s[n].second;
    // The directory starts at 4 plus the compressed sizes of the four distinct streams, so no
    // content is stored twice.
    EXPECT_EQ(4 + distinct, ovarc::ReadU32(a.data()));
    EXPECT_EQ(ovarc::Check::Ok, ovarc::CheckArchive(a.data(), a.size()));
    EXPECT_EQ(kExitOk, Ovpack({"verify", P("a1.ovarc")}));
    ASSERT_EQ(kExitOk, Ovpack({"extract", P("a1.ovarc"), P("out"), "--quiet"}));
    EXPECT_EQ(Tree(root_ / "src"), Tree(root_ / "out"));
    // No spool file is left beside the output.
    for (const auto& e : fs::directory_iterator(root_))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find("spool")) << e.path();
    // Zero jobs and a job count that is no number are usage errors.
    EXPECT_EQ(kExitUsage, Ovpack({"pack", P("src"), "-o", P("x.ovarc"), "--jobs", "0"}));
    EXPECT_EQ(kExitUsage, Ovpack({"pack", P("src"), "-o", P("x.ovarc"), "--jobs", "two"}));
}

// A stub with what `build` asks of a launcher, made from the small image.
std::vector<unsigned char> MakeStub() {
    pe::Image image;
    std::string error;
    pe::ReadImage(MakeImage(true), &image, &error);
    pe::Resource r;
    r.data = {1, 2, 3};
    // Dialog 103, bitmap 134 and group icon 101, each with three bytes of data, then a manifest
    // asking to run as the invoker.
    image.resources[pe::Key::Id(pe::kTypeDialog)][pe::Key::Id(103)][pe::Key::Id(0x409)] = r;
    image.resources[pe::Key::Id(pe::kTypeBitmap)][pe::Key::Id(134)][pe::Key::Id(0x409)] = r;
    image.resources[pe::Key::Id(pe::kTypeGroupIcon)][pe::Key::Id(101)][pe::Key::Id(0x409)] = r;
    const std::string manifest = "<assembly><requestedExecutionLevel level=\"asInvoker\"/></assembly>";
    r.data.assign(manifest.begin(), manifest.end());
    image.resources[pe::Key::Id(pe::kTypeManifest)][pe::Key::Id(1)][pe::Key::Id(0x409)] = r;
    std::vector<unsigned char> out;
    pe::WriteImage(image, &out, &error);
    return out;
}

// `build` with one thread and with two writes the same setup; the archives in
// it share the streams of equal files, and unpack byte for byte.
TEST_F(OvpackTest, BuildGivesTheSameSetupWithOneAndTwoThreads) {
    WriteBytes(root_ / "stub.exe", MakeStub());
    const fs::path pay = root_ / "payload";
    // A folder for every archive name, then the two programs SETUPBASE must hold.
    for (const char* n : ovarc::kArchiveNames)
        fs::create_directories(pay / n);
    WriteFile(pay / "SETUPBASE" / "Zelvan.exe", Binary(3000, 9));
    WriteFile(pay / "SETUPBASE" / "wait4pid.exe", Binary(2000, 10));
    // Twenty equal common.dll files and twenty distinct own.dll files of growing size and seed.
    for (int i = 0; i < 20; ++i) {
        WriteFile(pay / "APPBASE" / ("lib" + std::to_string(i)) / "common.dll", Binary(50000, 11));
        WriteFile(pay / "APPBASE" / ("lib" + std::to_string(i)) / "own.dll", Binary(5000 + i, 12 + i));
    }
    WriteFile(pay / "BASE" / "readme.txt", std::string(10000, 'r'));
    std::vector<std::vector<unsigned char>> setups;
    for (const char* jobs : {"1", "2"}) {
        const std::string out = P(std::string("setup") + jobs + ".exe");
        ASSERT_EQ(kExitOk, Ovpack({"build", pay.string(), "-o", out, "--stub", P("stub.exe"), "--quiet", "--jobs", jobs}));
        setups.push_back(ReadBytes(out));
    }
    EXPECT_TRUE(setups[0] == setups[1]);
    const std::vector<unsigned char>& image = setups[0];
    pe::Span span;
    ASSERT_EQ(pe::Find::Ok, pe::FindResource(image.data(), image.size(), "OVArc", "APPBASE", &span));
    const std::vector<unsigned char> appbase(image.begin() + span.offset, image.begin() + span.offset + span.size);
    auto s = Streams(appbase);
    // Forty entries in APPBASE: two files in each of twenty folders.
    ASSERT_EQ(40u, s.size());
    for (int i = 1; i < 20; ++i) EXPECT_EQ(s["lib0\\common.dll"], s["lib" + std::to_string(i) + "\\common.dll"]);
    // A bound taken from the raw sizes: 50000 per common.dll and up to 5100 per own.dll.
    EXPECT_LT(span.size, 2 * 50000u + 20 * 5100u) << "common.dll stored once";
    const size_t opt = 0x84 + 20;
    EXPECT_EQ(ovarc::ReadU32(&image[opt + 64]), pe::Checksum(image, opt + 64));
    // An archive inside the setup is named as EXE:NAME.
    ASSERT_EQ(kExitOk, Ovpack({"verify", P("setup1.exe") + ":APPBASE"}));
    ASSERT_EQ(kExitOk, Ovpack({"extract", P("setup1.exe") + ":APPBASE", P("out"), "--quiet"}));
    EXPECT_EQ(Tree(pay / "APPBASE"), Tree(root_ / "out"));
    // Neither a spool nor a temporary output remains beside the setups.
    for (const auto& e : fs::directory_iterator(root_)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.find("spool") == std::string::npos && name.find("ovpack-tmp") == std::string::npos) << name;
    }
}

// ---------------------------------------------------------------- hostile stubs

uint32_t Get32(const std::vector<unsigned char>& b, size_t o) { return ovarc::ReadU32(&b[o]); }
void Set32(std::vector<unsigned char>& b, size_t o, uint32_t v) { ovarc::WriteU32(&b[o], v); }
// 16 bits, low byte first, as for the section count at 0x86.
void Set16(std::vector<unsigned char>& b, size_t o, uint16_t v) {
    b[o] = static_cast<unsigned char>(v);
    b[o + 1] = static_cast<unsigned char>(v >> 8);
}
// Offsets inside an image of MakeImage's layout (PE header at 0x80).
constexpr size_t kOpt = 0x84 + 20, kTable = kOpt + 224;
constexpr uint32_t kResourceVa = 0x3000;   // MakeImage(true)'s resource section
// Offset of `field` in the 40-byte header of section `index`: 8 virtual size, 12 address, 16 raw
// size, 20 raw offset, as MakeImage fills them.
size_t SectionField(int index, size_t field) { return kTable + 40 * index + field; }

// MakeImage with the resources `ovpack build` looks for: what a stub is.
std::vector<unsigned char> LauncherLike(bool resourcesLast = true) {
    pe::Image image;
    std::string error;
    // EXPECT rather than ASSERT, since gtest's ASSERT only works in functions returning void.
    EXPECT_TRUE(pe::ReadImage(MakeImage(resourcesLast), &image, &error)) << error;
    auto add = [&](uint16_t type, uint16_t id, const std::string& data) {
        pe::Resource r;
        r.data.assign(data.begin(), data.end());
        image.resources[pe::Key::Id(type)][pe::Key::Id(id)][pe::Key::Id(0x409)] = r;
    };
    add(pe::kTypeDialog, 103, "dialog");
    add(pe::kTypeBitmap, 134, "bitmap");
    add(pe::kTypeGroupIcon, 101, "icon");
    add(pe::kTypeManifest, 1, "<requestedExecutionLevel level=\"requireAdministrator\"/>");
    std::vector<unsigned char> out;
    EXPECT_TRUE(pe::WriteImage(image, &out, &error)) << error;
    return out;
}

// The PE header and section table moved to the end of the file: the
// resource section's file data then lies before the section table.
std::vector<unsigned char> HeadersAfterTheSections(std::vector<unsigned char> b) {
    // e_lfanew, then the end of the signature (4), COFF header (20), optional header (224) and
    // section table, whose count sits at pe + 6.
    const size_t pe = Get32(b, 0x3C);
    const size_t end = pe + 24 + 224 + 40 * (b[pe + 6] | b[pe + 7] << 8);
    std::vector<unsigned char> headers(b.begin() + pe, b.begin() + end);
    // The copy goes at the next multiple of 8 at or past the end: a file of 0xA00 bytes puts it at
    // 0xA00.
    const size_t at = (b.size() + 7) & ~size_t(7);
    b.resize(at, 0);
    b.insert(b.end(), headers.begin(), headers.end());
    Set32(b, 0x3C, static_cast<uint32_t>(at));
    Set32(b, at + 24 + 60, static_cast<uint32_t>(b.size()));   // the size of the headers covers them
    return b;
}

// An image whose last section holds `rsrc` as its resources, at kResourceVa.
std::vector<unsigned char> ImageWithResourceSection(const std::vector<unsigned char>& rsrc) {
    std::vector<unsigned char> b = MakeImage(true);
    // Keeps the headers, .text and .other: the first 0x800 bytes.
    b.resize(0x400 + 2 * 0x200);                  // .text and .other; .rsrc follows
    // The raw size rounds up to the 0x200 file alignment: 300 bytes give 0x200, 600 give 0x400.
    const size_t raw = (rsrc.size() + 0x1FF) & ~size_t(0x1FF);
    b.insert(b.end(), rsrc.begin(), rsrc.end());
    b.resize(0x800 + raw, 0);
    Set32(b, SectionField(2, 8), static_cast<uint32_t>(rsrc.size()));
    Set32(b, SectionField(2, 16), static_cast<uint32_t>(raw));
    // Data directory 2's size; its address stays kResourceVa from MakeImage.
    Set32(b, kOpt + 96 + 16 + 4, static_cast<uint32_t>(rsrc.size()));
    return b;
}

// Resource directories as the format lays them out: a header with the
// number of entries, then (id, offset) pairs.
void PutDirectory(std::vector<unsigned char>& r, size_t at, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    // Grows the buffer when the entries reach past its end and never shrinks it; the count goes
    // into the id-entry count at 14, and the named count at 12 stays 0.
    if (r.size() < at + 16 + 8 * entries.size()) r.resize(at + 16 + 8 * entries.size(), 0);
    Set16(r, at + 14, static_cast<uint16_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        Set32(r, at + 16 + 8 * i, entries[i].first);
        Set32(r, at + 16 + 8 * i + 4, entries[i].second);
    }
}

// `types` types that all lead to one directory of `n` names, all leading to
// one directory of `n` languages: types * n * n resources from a few hundred bytes.
std::vector<unsigned char> SharedDirectories(uint32_t types, uint32_t n) {
    std::vector<unsigned char> r;
    // Root, name directory, language directory and data entry laid end to end: types 8 and n 8
    // give offsets 80, 160 and 240.
    const uint32_t names = 16 + 8 * types, langs = names + 16 + 8 * n, entry = langs + 16 + 8 * n;
    std::vector<std::pair<uint32_t, uint32_t>> e;
    // The high bit marks an offset to a subdirectory; every type leads to the one name directory.
    for (uint32_t i = 0; i < types; ++i) e.push_back({i + 1, names | 0x80000000u});
    PutDirectory(r, 0, e);
    e.clear();
    for (uint32_t i = 0; i < n; ++i) e.push_back({i + 1, langs | 0x80000000u});
    PutDirectory(r, names, e);
    e.clear();
    // Language entries without the high bit all point at the one data entry.
    for (uint32_t i = 0; i < n; ++i) e.push_back({i + 1, entry});
    PutDirectory(r, langs, e);
    // 16 bytes of data entry plus 16 bytes of data, filled with 'd'; growing leaves the
    // directories already written untouched.
    r.resize(entry + 32, 'd');
    // The data's address right after the entry, a size of 16, code page 0.
    Set32(r, entry, kResourceVa + entry + 16);
    Set32(r, entry + 4, 16);
    Set32(r, entry + 8, 0);
    Set32(r, entry + 12, 0);
    return r;
}

// One type, one name, `langs` languages whose data entries all name the same
// `size` bytes.
std::vector<unsigned char> SharedData(uint32_t langs, uint32_t size) {
    std::vector<unsigned char> r;
    // The root with one entry ends at 24, the name directory with one entry at 48; the data entry
    // follows the language directory.
    const uint32_t names = 24, lang = 48, entry = lang + 16 + 8 * langs;
    PutDirectory(r, 0, {{10, names | 0x80000000u}});
    PutDirectory(r, names, {{1, lang | 0x80000000u}});
    std::vector<std::pair<uint32_t, uint32_t>> e;
    for (uint32_t i = 0; i < langs; ++i) e.push_back({i + 1, entry});
    PutDirectory(r, lang, e);
    r.resize(entry + 16 + size, 'd');
    Set32(r, entry, kResourceVa + entry + 16);
    // Every language names the same `size` bytes that follow the data entry.
    Set32(r, entry + 4, size);
    return r;
}

// Read and, when that succeeds, write with one more resource: what `build` does.
bool ReadAndWrite(const std::vector<unsigned char>& stub, std::string* error) {
    pe::Image image;
    // A refusal by the reader is returned as it is; the writer runs only on an image the reader
    // took.
    if (!pe::ReadImage(stub, &image, error)) return false;
    pe::Resource a;
    a.data.assign(3000, 'a');
    image.resources[pe::Key::Name("OVARC")][pe::Key::Name("BASE")][pe::Key::Id(0x407)] = a;
    std::vector<unsigned char> out;
    return pe::WriteImage(image, &out, error);
}

// Each was a heap overflow (ASan: a write past the output buffer) or a
// truncated offset in the writer; each is now refused with the field named.
TEST(PeWrite, HeaderFieldsTheWriterReliesOnAreCheckedAndOddLayoutsRefused) {
    struct Case {
        const char* what;
        std::vector<unsigned char> image;
        const char* message;   // part of the reason given
    };
    std::vector<Case> cases;
    cases.push_back({"resource data before the section table (the table was written past the buffer)",
                     HeadersAfterTheSections(LauncherLike()), "inside the headers"});
    {
        // The new section's file offset, aligned up from here, wrapped to 0 in 32 bits.
        std::vector<unsigned char> b = MakeImage(false);
        // Headers of nearly 4 GB in an image whose resources are not last, so a section must be
        // appended after them.
        Set32(b, kOpt + 60, 0xFFFFFFFFu);
        cases.push_back({"size of headers near 4 GB", b, "size of headers"});
    }
    {
        std::vector<unsigned char> b = MakeImage(false);
        // A file alignment of 2 GB, and below, one of 0x300 that is no power of two.
        Set32(b, kOpt + 36, 0x80000000u);
        cases.push_back({"file alignment of 2 GB", b, "file alignment"});
    }
    {
        std::vector<unsigned char> b = MakeImage(true);
        Set32(b, kOpt + 36, 0x300);
        cases.push_back({"file alignment not a power of two", b, "file alignment"});
    }
    {
        std::vector<unsigned char> b = MakeImage(true);
        // 0x100 stops short of the section table, which starts at 0x17C.
        Set32(b, kOpt + 60, 0x100);
        cases.push_back({"size of headers short of the section table", b, "size of headers"});
    }
    {
        std::vector<unsigned char> b = MakeImage(false);
        // A raw offset for the code section far past the file's end.
        Set32(b, SectionField(0, 16), 0x7FFFF000u);
        cases.push_back({"section data past the end of the file", b, "past the end of the file"});
    }
    {
        std::vector<unsigned char> b = MakeImage(false);
        // The last section given the code section's address.
        Set32(b, SectionField(2, 12), 0x1000);
        cases.push_back({"two sections at one address", b, "overlaps"});
    }
    {
        std::vector<unsigned char> b = MakeImage(false);
        Set32(b, SectionField(2, 12), 0xFFFFF000u);
        cases.push_back({"a section above 2 GB", b, "2 GB"});
    }
    {
        std::vector<unsigned char> b = MakeImage(true);
        Set16(b, 0x86, 0xFFFF);
        cases.push_back({"more section headers than the file holds", b, "section table"});
    }
    {
        // Found by fuzz_pe: the checksum field on an odd offset was summed into itself.
        std::vector<unsigned char> b = MakeImage(true);
        // One zero byte inserted before the PE header moves it to 0x81; dropping the last byte
        // keeps the file size.
        b.insert(b.begin() + 0x80, 0);
        b.resize(b.size() - 1);
        Set32(b, 0x3C, 0x81);
        cases.push_back({"the PE header on an odd offset", b, "4-byte boundary"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // Each image must be refused by the read or by the write, with a reason naming the field.
        EXPECT_FALSE(ReadAndWrite(c.image, &error));
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    }
}

TEST(PeWrite, SharedResourceDirectoriesAndDataAreRefusedNotMultiplied) {
    std::string error;
    pe::Image image;
    // 8 types x 8 x 8 leaves from one directory each: read as 512 resources before.
    EXPECT_FALSE(pe::ReadImage(ImageWithResourceSection(SharedDirectories(8, 8)), &image, &error));
    EXPECT_NE(std::string::npos, error.find("same directory")) << error;
    // A directory that leads back to the root.
    {
        std::vector<unsigned char> r;
        // An entry with only the high bit set leads to offset 0, the root itself.
        PutDirectory(r, 0, {{1, 0x80000000u}});
        EXPECT_FALSE(pe::ReadImage(ImageWithResourceSection(r), &image, &error));
        EXPECT_NE(std::string::npos, error.find("same directory")) << error;
    }
    // 200 languages naming the same 1000 bytes: 200 KB copied from a 3 KB file before.
    EXPECT_FALSE(pe::ReadImage(ImageWithResourceSection(SharedData(200, 1000)), &image, &error));
    EXPECT_NE(std::string::npos, error.find("share their data")) << error;
    // A tree without sharing is read whole.
    ASSERT_TRUE(pe::ReadImage(ImageWithResourceSection(SharedData(1, 1000)), &image, &error)) << error;
    EXPECT_EQ(std::vector<unsigned char>(1000, 'd'), image.resources[pe::Key::Id(10)][pe::Key::Id(1)][pe::Key::Id(1)].data);
}

TEST_F(OvpackTest, BuildRefusesHostileStubsWithItsOwnExitCode) {
    // Each archive folder gets one file named after it.
    for (const char* n : ovarc::kArchiveNames)
        WriteFile(root_ / "payload" / n / (std::string(n) + ".txt"), n);
    // What a payload needs to make a working setup at all.
    WriteFile(root_ / "payload" / "SETUPBASE" / "Zelvan.exe", "runner");
    WriteFile(root_ / "payload" / "SETUPBASE" / "wait4pid.exe", "wait");
    struct Case {
        const char* what;
        std::vector<unsigned char> stub;
        int exit;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"an ordinary stub", LauncherLike(), kExitOk, ""},
        {"resource data before the section table", HeadersAfterTheSections(LauncherLike()), kExitStubLayout,
         "inside the headers"},
        {"shared resource directories", ImageWithResourceSection(SharedDirectories(8, 8)), kExitStubLayout,
         "same directory"},
        {"not a PE32 image", std::vector<unsigned char>(200, 'M'), kExitNotLauncher, "not a Windows executable"},
    };
    // Each stub is built into Setup.exe after any earlier output is removed; only the ordinary
    // stub may leave a setup, and no temporary file may remain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(P("stub.exe"), c.stub);
        fs::remove(root_ / "Setup.exe");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(c.exit, Ovpack({"build", P("payload"), "-o", P("Setup.exe"), "--stub", P("stub.exe"), "--quiet"}));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find(c.message)) << err;
        EXPECT_EQ(c.exit == kExitOk, fs::exists(root_ / "Setup.exe"));
        EXPECT_FALSE(fs::exists(root_ / "Setup.exe.ovpack-tmp"));
    }
    // The help lists the code.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(kExitOk, Ovpack({"--help"}));
    // The help text lists the stub-layout exit code with its number and meaning.
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStdout().find(" 14  build: the stub's headers"));
}

// Found by fuzz_pe: with no sections at all, an empty section last, or empty
// relocations moved, the new resource section took an address already taken
// (0, over the headers; the empty section's own), and the tool refused its
// own output.
TEST(PeWrite, TheNewSectionTakesAnAddressOfItsOwn) {
    struct Case {
        const char* what;
        std::vector<unsigned char> image;
        uint16_t newIndex;
        uint32_t address;
    };
    std::vector<Case> cases;
    {
        std::vector<unsigned char> b = MakeImage(true);
        // No sections, no resource directory, and the file cut to its headers.
        Set16(b, 0x86, 0);
        Set32(b, kOpt + 96 + 16, 0);
        Set32(b, kOpt + 96 + 16 + 4, 0);
        b.resize(0x400);
        // The new section must be the first, at 0x1000, the first aligned address after the 0x400
        // of headers.
        cases.push_back({"no sections", b, 0, 0x1000});
    }
    {
        std::vector<unsigned char> b = MakeImage(false);   // .text, .rsrc, .other at 0x3000
        // The last section emptied of virtual size, raw size and raw offset; its address 0x3000
        // stays taken, so the new one goes fourth, at 0x4000.
        Set32(b, SectionField(2, 8), 0);
        Set32(b, SectionField(2, 16), 0);
        Set32(b, SectionField(2, 20), 0);
        b.resize(0x800);
        cases.push_back({"an empty section last", b, 3, 0x4000});
    }
    {
        std::vector<unsigned char> b = MakeImage(false, true);   // .text, .rsrc, empty relocations at 0x3000
        // Empty relocations after the resources: they move before them, and the resources take
        // 0x3000 in the third header.
        Set32(b, SectionField(2, 8), 0);
        Set32(b, SectionField(2, 16), 0);
        Set32(b, SectionField(2, 20), 0);
        Set32(b, kOpt + 96 + 5 * 8 + 4, 0);
        b.resize(0x800);
        cases.push_back({"empty relocations moved before the resources", b, 2, 0x3000});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pe::Image image;
        std::string error;
        ASSERT_TRUE(pe::ReadImage(c.image, &image, &error)) << error;
        pe::Resource a;
        a.data.assign(100, 'a');
        image.resources[pe::Key::Name("OVARC")][pe::Key::Name("BASE")][pe::Key::Id(0x407)] = a;
        std::vector<unsigned char> out;
        ASSERT_TRUE(pe::WriteImage(image, &out, &error)) << error;
        // The new address must appear both in the section's header and in the resource directory
        // entry.
        EXPECT_EQ(c.address, Get32(out, SectionField(c.newIndex, 12)));
        EXPECT_EQ(c.address, Get32(out, kOpt + 96 + 16));
        pe::Image again;
        // The tool's own output must read back.
        EXPECT_TRUE(pe::ReadImage(out, &again, &error)) << error;
    }
}

// ---------------------------------------------------------------- hostile archives

// Equal names are found in one pass over the sorted names (it was a search
// back over the whole run for every name): every clash is still reported,
// against the first name of its run.
TEST(Clashes, RunsOfEqualNamesAreReportedAgainstTheirFirst) {
    std::vector<std::string> stored;
    // 3000 names: every third is SAME.TXT (1000 of them), the rest same.txt (2000).
    for (int i = 0; i < 3000; ++i) stored.push_back(i % 3 == 2 ? "SAME.TXT" : "same.txt");
    // Two equal dir entries, then DIR\\file, which needs a folder of that name in another case.
    stored.push_back("dir");
    stored.push_back("dir");
    stored.push_back("DIR\\file");
    stored.push_back("other.txt");
    std::vector<ovarc::NameRef> refs;
    // Entries alternate between archive 0 and 1; the entry number is the index.
    for (size_t i = 0; i < stored.size(); ++i)
        refs.push_back({stored[i].data(), static_cast<uint32_t>(stored[i].size()), static_cast<uint32_t>(i % 2),
                        static_cast<uint32_t>(i)});
    std::vector<ovarc::Clash> clashes;
    ovarc::FindClashes(refs, &clashes);
    size_t same = 0, differentCase = 0, fileIsFolder = 0;
    for (const ovarc::Clash& c : clashes) {
        const std::string a(c.first.name, c.first.length), b(c.second.name, c.second.length);
        if (c.kind == ovarc::Clash::FileIsDirectory) {
            ++fileIsFolder;
            EXPECT_EQ("dir", a);
            EXPECT_EQ("DIR\\file", b);
            EXPECT_EQ(3000u, c.first.entry) << "the first of the two";
            continue;
        }
        // The two dir entries are 3000 (archive 0) and 3001 (archive 1).
        if (a == "dir") {
            EXPECT_EQ(ovarc::Clash::SameName, c.kind);
            EXPECT_EQ(3000u, c.first.entry);
            EXPECT_EQ(3001u, c.second.entry);
            ++same;
            continue;
        }
        // The first of the run in (archive, entry) order: archive 0, entry 0.
        EXPECT_EQ(0u, c.first.entry);
        EXPECT_EQ(0u, c.first.archive);
        EXPECT_EQ(a == b ? ovarc::Clash::SameName : ovarc::Clash::SameNameButCase, c.kind);
        (a == b ? same : differentCase) += 1;
    }
    EXPECT_EQ(1999u + 1u, same);        // every "same.txt" after the first, and the second "dir"
    EXPECT_EQ(1000u, differentCase);    // every "SAME.TXT"
    EXPECT_EQ(1u, fileIsFolder);
}

#ifndef _WIN32
TEST_F(OvpackTest, ExtractNeverWritesThroughALinkPlantedAtThePartialFile) {
    ArchiveBuilder b;
    WriteBytes(P("a.ovarc"), b.Add("a.txt", "from the archive").Build());
    struct Case {
        const char* what;
        bool targetExists;
    };
    for (const Case& c : {Case{"a link to a file", true}, Case{"a dangling link", false}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_ / "out");
        fs::remove_all(root_ / "elsewhere");
        fs::create_directories(root_ / "out");
        fs::create_directories(root_ / "elsewhere");
        if (c.targetExists) WriteFile(root_ / "elsewhere" / "victim.txt", "precious");
        // The link sits at the name extract writes a file under until it is complete.
        fs::create_symlink(root_ / "elsewhere" / "victim.txt", root_ / "out" / "a.txt.ovpack-partial");
        ::testing::internal::CaptureStderr();
        // Extraction refuses and names the link, leaving its target as it was, or still absent.
        EXPECT_EQ(kExitUnsafe, Ovpack({"extract", P("a.ovarc"), P("out"), "--quiet"}));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("a.txt.ovpack-partial")) << err;
        if (c.targetExists)
            EXPECT_EQ("precious", ReadFile(root_ / "elsewhere" / "victim.txt"));
        else
            EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "victim.txt"));
        EXPECT_FALSE(fs::exists(root_ / "out" / "a.txt"));
    }
    // A plain file left by an interrupted run is replaced.
    fs::remove_all(root_ / "out");
    // A stale partial file longer than the entry: the result must not keep its tail.
    WriteFile(root_ / "out" / "a.txt.ovpack-partial", "stale and much longer than the entry itself");
    EXPECT_EQ(kExitOk, Ovpack({"extract", P("a.ovarc"), P("out"), "--quiet"}));
    EXPECT_EQ("from the archive", ReadFile(root_ / "out" / "a.txt"));
    EXPECT_FALSE(fs::exists(root_ / "out" / "a.txt.ovpack-partial"));
}
#endif

#ifndef _WIN32
// The scratch files beside the output (the packed data's spool, the output
// before its rename) are created the same way: a link planted under their
// names is never written through, and the run fails instead.
TEST_F(OvpackTest, PackNeverWritesThroughALinkPlantedAtItsScratchFiles) {
    WriteFile(root_ / "src" / "a.txt", "from the payload");
    // The spool name a one-job run uses, and the name of the output before its rename.
    for (const char* scratch : {"out.ovarc.ovpack-spool0", "out.ovarc.ovpack-tmp"}) {
        SCOPED_TRACE(scratch);
        fs::remove_all(root_ / "elsewhere");
        fs::create_directories(root_ / "elsewhere");
        WriteFile(root_ / "elsewhere" / "victim.txt", "precious");
        // Cleared first so the link can be created.
        fs::remove(root_ / scratch);
        fs::create_symlink(root_ / "elsewhere" / "victim.txt", root_ / scratch);
        ::testing::internal::CaptureStderr();
        EXPECT_NE(kExitOk, Ovpack({"pack", P("src"), "-o", P("out.ovarc"), "--quiet", "--jobs", "1"}));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find(scratch)) << err;
        EXPECT_EQ("precious", ReadFile(root_ / "elsewhere" / "victim.txt"));
        EXPECT_FALSE(fs::exists(root_ / "out.ovarc"));
        fs::remove(root_ / scratch);
    }
}
#endif

TEST_F(OvpackTest, NamesWithControlCharactersArePrintedEscaped) {
    // ESC starts a terminal sequence; 0x9D is undefined in 1252 and becomes
    // the C1 control U+009D (a string terminator on some terminals).
    ArchiveBuilder b;
    // One name with ESC, and two equal names with 0x9D, so that an unsafe name and a clash are
    // both printed.
    WriteBytes(P("c.ovarc"), b.Add("red\x1b[31m.txt", "1").Add("c1\x9d.txt", "2").Add("c1\x9d.txt", "3").Build());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kExitUnsafe, Ovpack({"list", P("c.ovarc")}));
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    // ESC is shown as <U+001B> and its name marked unsafe; the 0x9D name is escaped and carries no
    // mark.
    EXPECT_NE(std::string::npos, out.find("red<U+001B>[31m.txt  [unsafe: a character Windows")) << out;
    EXPECT_NE(std::string::npos, out.find("c1<U+009D>.txt\n")) << out;
    EXPECT_NE(std::string::npos, err.find("\"red<U+001B>[31m.txt\"")) << err;
    // Extracting and verifying the safe, clashing names.
    ArchiveBuilder d;
    WriteBytes(P("d.ovarc"), d.Add("c1\x9d.txt", "2").Add("c1\x9d.txt", "3").Build());
    // A file under the UTF-8 form of U+009D blocks the extraction.
    WriteFile(root_ / "out" / fs::u8path("c1\xc2\x9d.txt"), "in the way");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kExitExists, Ovpack({"extract", P("d.ovarc"), P("out")}));
    EXPECT_EQ(kExitOk, Ovpack({"verify", P("d.ovarc")}));
    out += ::testing::internal::GetCapturedStdout();
    err += ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("c1<U+009D>.txt exists")) << err;
    EXPECT_NE(std::string::npos, err.find("have the same name \"c1<U+009D>.txt\"")) << err;
    // Neither a raw ESC nor the UTF-8 bytes C2 9D reach either stream.
    for (const std::string* text : {&out, &err}) {
        EXPECT_EQ(std::string::npos, text->find('\x1b')) << *text;
        EXPECT_EQ(std::string::npos, text->find("\xc2\x9d")) << *text;
    }
}

TEST(Names, PrintableEscapesControlsAndBytesThatAreNotUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {std::string("a\0b", 3), "a<U+0000>b"},
        {"tab\there\nDEL\x7f", "tab<U+0009>here<U+000A>DEL<U+007F>"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "<U+0080><U+009F>\xc2\xa0"},
        {"raw\x9b[2J", "raw<0x9B>[2J"},                  // a lone 8-bit CSI
        {"\xc0\x9b", "<0xC0><0x9B>"},                    // an overlong form of it
        {"\xed\xa0\x80", "<0xED><0xA0><0x80>"},          // a surrogate
        {"cut\xe2\x82", "cut<0xE2><0x82>"},
    };
    // Valid UTF-8 stays as it is, U+00A0 included; C0 and C1 controls and DEL become <U+....>;
    // each byte of an invalid, overlong, surrogate or cut sequence becomes <0x..>.
    for (const auto& c : cases) EXPECT_EQ(c.second, names::Printable(c.first)) << c.first;
}

TEST_F(OvpackTest, ExtractCreatesTheMissingFoldersAboveItsTarget) {
    ArchiveBuilder b;
    WriteBytes(P("a.ovarc"), b.Add("sub\\a.txt", "a").Build());
    // The three missing folders above the target are created.
    EXPECT_EQ(kExitOk, Ovpack({"extract", P("a.ovarc"), P("one/two/three"), "--quiet"}));
    EXPECT_EQ("a", ReadFile(root_ / "one" / "two" / "three" / "sub" / "a.txt"));
    ArchiveBuilder empty;
    WriteBytes(P("e.ovarc"), empty.Build());
    // An empty archive still creates its target, trailing slash and all.
    EXPECT_EQ(kExitOk, Ovpack({"extract", P("e.ovarc"), P("four/five/"), "--quiet"}));
    EXPECT_TRUE(fs::is_directory(root_ / "four" / "five"));
    // A file where a folder should be is refused, naming it.
    WriteFile(root_ / "file", "x");
    ::testing::internal::CaptureStderr();
    // A file on the target's path is an I/O error that names the file.
    EXPECT_EQ(kExitIo, Ovpack({"extract", P("a.ovarc"), P("file/below"), "--quiet"}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("not a directory: " + P("file"))) << err;
}

#ifdef OV_TEST_LAUNCHER
// The archives inside the built launcher, read through its PE resources.
TEST_F(OvpackTest, ReadsArchivesFromTheLaunchersResources) {
    // The path of a built launcher, given when the tests are compiled.
    const std::string exe = OV_TEST_LAUNCHER;
    for (const char* name : ovarc::kArchiveNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kExitOk, Ovpack({"verify", exe + ":" + name}));
    }
    EXPECT_EQ(kExitOk, Ovpack({"list", exe + ":setupbase"}));   // names ignore case, as the platform's do
    EXPECT_EQ(kExitNotFound, Ovpack({"list", exe + ":NOSUCHARCHIVE"}));
    // SETUPBASE holds the setup runner at its top.
    ASSERT_EQ(kExitOk, Ovpack({"extract", exe + ":SETUPBASE", P("setupbase")}));
    EXPECT_TRUE(fs::exists(root_ / "setupbase" / "Zelvan.exe"));
}
#endif

}  // namespace
