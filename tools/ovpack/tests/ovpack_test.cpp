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

#include "launcher/ovarc.h"
#include "launcher/tests/archive_builder.h"
#include "ovpack.h"

#ifdef _WIN32
#  include <sys/utime.h>
#else
#  include <utime.h>
#endif

namespace fs = std::filesystem;

namespace {

int Ovpack(std::vector<std::string> args) {
    args.insert(args.begin(), "ovpack");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return RunOvpack(static_cast<int>(args.size()), argv.data());
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& data) {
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
        state = state * 1103515245u + 12345u;
        s[i] = static_cast<char>(state >> 16);
    }
    return s;
}

class OvpackTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter;
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root_ = fs::temp_directory_path() / ("ovpack_test_" + std::to_string(stamp) + "_" + std::to_string(counter++));
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string P(const std::string& rel) const { return (root_ / rel).string(); }

    // A source tree with sub-directories, text, binary and an empty file.
    void MakeSource() {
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
    t.actime = 1600000000;
    t.modtime = 1500000000;
    ASSERT_EQ(0, utime(P("src/top.txt").c_str(), &t));

    ASSERT_EQ(kExitOk, Ovpack({"pack", P("src"), "-o", P("a.ovarc"), "--quiet"}));
    EXPECT_EQ(kExitOk, Ovpack({"verify", P("a.ovarc")}));
    EXPECT_EQ(kExitOk, Ovpack({"list", P("a.ovarc")}));
    ASSERT_EQ(kExitOk, Ovpack({"extract", P("a.ovarc"), P("out")}));
    EXPECT_EQ(Tree(root_ / "src"), Tree(root_ / "out"));

    // Layout: sorted names, first stream at 4, each stream 78 9C, back to back,
    // the directory right after the last stream, nothing after the last entry.
    std::vector<unsigned char> a = ReadBytes(P("a.ovarc"));
    ASSERT_EQ(ovarc::Check::Ok, ovarc::CheckArchive(a.data(), a.size()));
    uint32_t dir = ovarc::ReadU32(a.data());
    uint32_t count = ovarc::ReadU32(a.data() + dir);
    std::vector<std::string> names;
    size_t pos = dir + 4;
    uint32_t expectedOffset = 4;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t len = a[pos];
        names.emplace_back(reinterpret_cast<const char*>(&a[pos + 1]), len);
        ovarc::EntryFields f = ovarc::ReadEntryFields(&a[pos + 1 + len]);
        EXPECT_EQ(expectedOffset, f.dataOffset) << names.back();
        EXPECT_EQ(0x78, a[f.dataOffset]);
        EXPECT_EQ(0x9C, a[f.dataOffset + 1]);
        expectedOffset += f.compressedSize;
        if (names.back() == "top.txt") {
            EXPECT_EQ(1500000000u, f.lastWriteTime);
            EXPECT_EQ(11u, f.uncompressedSize);
        }
        pos += 25 + len;
    }
    EXPECT_EQ(expectedOffset, dir);
    EXPECT_EQ(a.size(), pos);
    std::vector<std::string> want = {"Zelvan.exe", "bin\\core.dat", "bin\\filters\\sample.dat", "empty.dat", "top.txt"};
    EXPECT_EQ(want, names);

    // Packing the same tree again gives the same bytes (stable order), but
    // for the access times, which reading the files may have moved.
    ASSERT_EQ(kExitOk, Ovpack({"pack", P("src"), "-o", P("b.ovarc"), "--quiet"}));
    std::vector<unsigned char> again = ReadBytes(P("b.ovarc"));
    ASSERT_EQ(a.size(), again.size());
    for (std::vector<unsigned char>* x : {&a, &again}) {
        size_t p = dir + 4;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t len = (*x)[p];
            ovarc::WriteU32(&(*x)[p + 1 + len + 20], 0);
            p += 25 + len;
        }
    }
    EXPECT_TRUE(a == again);
}

TEST_F(OvpackTest, DamagedStreamsAreRefused) {
    ArchiveBuilder b;
    b.Add("one.txt", std::string(3000, 'a')).Add("two.txt", "second entry");
    const std::vector<unsigned char> good = b.Build();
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
        a[4 + firstSize / 2] ^= 0xFF;
        cases.push_back({"bad deflate data", a});
    }
    {
        std::vector<unsigned char> a = good;
        ArchiveBuilder::SetU32(a, b.FieldPos(0, kFieldCompressedSize), firstSize - 3);
        cases.push_back({"stream cut short", a});
    }
    {
        std::vector<unsigned char> a = good;
        ArchiveBuilder::SetU32(a, b.FieldPos(0, kFieldUncompressedSize), 2999);
        cases.push_back({"recorded size differs", a});
    }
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
        ArchiveBuilder::SetU32(a, 0, static_cast<uint32_t>(a.size()));
        cases.push_back({"directory beyond the end", a, kExitMalformed});
    }
    {
        ArchiveBuilder b;
        std::vector<unsigned char> a = b.Add("a.txt", "x").Build();
        ArchiveBuilder::SetU32(a, b.FieldPos(0, kFieldDataOffset), 0xFFFFFFF0u);
        cases.push_back({"data offset beyond the end", a, kExitMalformed});
    }
    cases.push_back({"three bytes", {1, 2, 3}, kExitMalformed});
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
        EXPECT_FALSE(fs::exists(root_ / "x")) << "nothing may be written";
    }
}

TEST_F(OvpackTest, CommandLineErrorsAndMissingInputs) {
    EXPECT_EQ(kExitUsage, Ovpack({}));
    EXPECT_EQ(kExitUsage, Ovpack({"frobnicate"}));
    EXPECT_EQ(kExitUsage, Ovpack({"pack", P("src")}));
    EXPECT_EQ(kExitUsage, Ovpack({"list"}));
    EXPECT_EQ(kExitOk, Ovpack({"--help"}));
    EXPECT_EQ(kExitIo, Ovpack({"pack", P("no-such-dir"), "-o", P("a.ovarc")}));
    EXPECT_EQ(kExitIo, Ovpack({"verify", P("no-such-file")}));
    // EXE:NAME on something that is not an executable.
    WriteFile(root_ / "plain.bin", "not a PE image at all, just some bytes to read........................");
    EXPECT_EQ(kExitNotFound, Ovpack({"list", P("plain.bin") + ":BASE"}));
}

#ifndef _WIN32
TEST_F(OvpackTest, PackRefusesNamesThatCannotBeUnpackedOnWindows) {
    for (const char* bad : {"a:b.txt", "back\\slash.txt", "trailing.", "aux.txt"}) {
        SCOPED_TRACE(bad);
        fs::remove_all(root_ / "s");
        WriteFile(root_ / "s" / bad, "x");
        EXPECT_EQ(kExitUnsafe, Ovpack({"pack", P("s"), "-o", P("a.ovarc"), "--quiet"}));
        EXPECT_FALSE(fs::exists(root_ / "a.ovarc"));
    }
    fs::remove_all(root_ / "s");
    WriteFile(root_ / "s" / "Readme.txt", "1");
    WriteFile(root_ / "s" / "README.txt", "2");
    EXPECT_EQ(kExitUnsafe, Ovpack({"pack", P("s"), "-o", P("a.ovarc"), "--quiet"}));
}

TEST_F(OvpackTest, ExtractDoesNotWriteThroughSymbolicLinks) {
    ArchiveBuilder b;
    WriteBytes(P("l.ovarc"), b.Add("sub\\file.txt", "x").Build());
    fs::create_directories(root_ / "elsewhere");
    fs::create_directories(root_ / "out");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "out" / "sub");
    EXPECT_NE(kExitOk, Ovpack({"extract", P("l.ovarc"), P("out")}));
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "file.txt"));
}
#endif

#ifdef OV_TEST_LAUNCHER
// The archives inside the built launcher, read through its PE resources.
TEST_F(OvpackTest, ReadsArchivesFromTheLaunchersResources) {
    const std::string exe = OV_TEST_LAUNCHER;
    for (const char* name : {"BASE", "SETUPBASE", "SETUPPHOTO", "PHOTOEDITION", "OVIMAGE", "OVVERSION", "APPBASE",
                             "PHOTOUNINST"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kExitOk, Ovpack({"verify", exe + ":" + name}));
    }
    EXPECT_EQ(kExitOk, Ovpack({"list", exe + ":setupbase"}));   // names ignore case, as the platform's do
    EXPECT_EQ(kExitNotFound, Ovpack({"list", exe + ":NOSUCHARCHIVE"}));
    ASSERT_EQ(kExitOk, Ovpack({"extract", exe + ":SETUPBASE", P("setupbase")}));
    EXPECT_TRUE(fs::exists(root_ / "setupbase" / "Zelvan.exe"));
}
#endif

}  // namespace
