// Unpacking archives from memory: the created-directories list, the "del"
// lines, directory creation, and the refusal of malformed, unsafe and damaged
// archives.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "launcher/archive.h"
#include "launcher/script.h"
#include "ovarc/tests/archive_builder.h"
#include "launcher/tests/test_files.h"
#include "streams/tests/scratch.h"
#include "win.h"

namespace {

using testfiles::Exists;
using testfiles::Read;
using testfiles::S;
using testfiles::Strings;
// Expected path lists, compared against Strings() of the record's lists.
typedef std::vector<std::string> Names;

// Characters match when they agree once bit 0x20 is set, which folds ASCII letter case, so 'C' and
// 'c' are equal; strings of different length never match.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20) && a[i] != b[i]) return false;
    return true;
}

// A scratch folder with the script s.bat open in it and a fresh extraction
// directory name E\ that does not exist yet.
class Unpack : public ::testing::Test {
protected:
    void SetUp() override {
        scriptPath_ = dir_ / "s.bat";
        extraction_ = dir_ / "E\\";
        script_ = new FileStream(scriptPath_.c_str(), FileStream::AccessWrite | FileStream::OpenCreate);
    }
    // Closing here also covers tests that never call ScriptText; CloseScript tolerates being
    // called twice because deleting a null pointer does nothing.
    void TearDown() override { CloseScript(); }

    // Every call writes to the same script stream and adds to the same created_ record, so the
    // lists grow across calls within one test.
    UnpackResult Run(const std::vector<unsigned char>& archive, const std::string& extraction) {
        return UnpackArchive(archive.data(), static_cast<uint32_t>(archive.size()), VqString(extraction.c_str()),
                             *script_, created_);
    }
    UnpackResult Run(const std::vector<unsigned char>& archive) { return Run(archive, extraction_); }

    void CloseScript() {
        delete script_;
        script_ = nullptr;
    }
    // The stream is closed before reading so all of its lines are in the file; afterwards script_
    // is null and Run must not be called again, since it dereferences it.
    std::string ScriptText() {
        CloseScript();
        return Read(scriptPath_);
    }
    // E\ without its trailing backslash, or a path inside it.
    std::string E(const std::string& rel = "") const {
        // E() with no argument drops the last character, the trailing backslash; E("a\\b") appends
        // the relative path to extraction_.
        return rel.empty() ? extraction_.substr(0, extraction_.size() - 1) : extraction_ + rel;
    }

    ScratchDir dir_;
    std::string scriptPath_;
    std::string extraction_;
    FileStream* script_ = nullptr;
    CreatedRecord created_;
    // These references are declared after created_ so they are bound only once the record is
    // constructed.
    const CreatedDirectories& dirs_ = created_.Directories();
    const CreatedFiles& files_ = created_.Files();
};

// Trace: entry a\b\x.dat creates E, then E\a, then E\a\b; a\y.dat needs nothing new; c\z.dat adds
// E\c; newest first that is c, a\b, a, E, while files and del lines keep archive order with CRLF
// endings.
TEST_F(Unpack, DirectoriesAreListedNewestFirstAndEachOnce) {
    ArchiveBuilder b;
    b.Add("a\\b\\x.dat", "x").Add("a\\y.dat", "y").Add("c\\z.dat", "z");
    ASSERT_EQ(UnpackResult::Ok, Run(b.Build()));
    EXPECT_EQ((Names{E("c"), E("a\\b"), E("a"), E()}), Strings(dirs_));
    EXPECT_EQ((Names{E("a\\b\\x.dat"), E("a\\y.dat"), E("c\\z.dat")}), Strings(files_));
    EXPECT_EQ("del " + E("a\\b\\x.dat") + "\r\ndel " + E("a\\y.dat") + "\r\ndel " + E("c\\z.dat") + "\r\n",
              ScriptText());
    EXPECT_EQ("x", Read(E("a\\b\\x.dat")));
    EXPECT_EQ("z", Read(E("c\\z.dat")));
}

// Top-level entries need no subdirectory, so only the extraction directory itself is created and
// recorded.
TEST_F(Unpack, TopLevelFirstEntryCreatesOnlyTheExtractionDirectory) {
    ArchiveBuilder b;
    b.Add("top.dat", "top").Add("Zelvan.exe", "MZ");
    ASSERT_EQ(UnpackResult::Ok, Run(b.Build()));
    EXPECT_EQ((Names{E()}), Strings(dirs_));
    EXPECT_EQ("top", Read(E("top.dat")));
}

// An empty archive must not even create the extraction directory, and the script stays empty.
TEST_F(Unpack, NoEntriesWriteNothing) {
    ArchiveBuilder b;
    ASSERT_EQ(UnpackResult::Ok, Run(b.Build()));
    EXPECT_TRUE(dirs_.empty());
    EXPECT_TRUE(files_.empty());
    EXPECT_FALSE(Exists(E()));
    EXPECT_EQ("", ScriptText());
}

// E and E\a already exist, so of the two directories the entries need, only E\b is new and
// recorded.
TEST_F(Unpack, DirectoriesThatExistedAreNeverRecorded) {
    ASSERT_EQ(0, _mkdir(E().c_str()));
    ASSERT_EQ(0, _mkdir(E("a").c_str()));
    ArchiveBuilder b;
    b.Add("a\\x.dat", "x").Add("b\\y.dat", "y").Add("a\\z.dat", "z");
    ASSERT_EQ(UnpackResult::Ok, Run(b.Build()));
    EXPECT_EQ((Names{E("b")}), Strings(dirs_));
}

// The extraction path lies two levels inside a missing folder, so T and T\OVGSetup0 are created
// too; T, the first one made, comes last.
TEST_F(Unpack, AMissingTempDirectoryIsRecordedLast) {
    const std::string temp = dir_ / "T";
    ArchiveBuilder b;
    b.Add("sub\\f.dat", "f");
    ASSERT_EQ(UnpackResult::Ok, Run(b.Build(), temp + "\\OVGSetup0\\"));
    EXPECT_EQ((Names{temp + "\\OVGSetup0\\sub", temp + "\\OVGSetup0", temp}), Strings(dirs_));
}

// Each case below must be refused before anything is written, so all checks after each call expect
// no directories, no files and no extraction directory.
TEST_F(Unpack, MalformedAndUnsafeArchivesWriteNothing) {
    struct Case {
        std::string what;
        std::vector<unsigned char> archive;
        size_t sizeCut;   // bytes left off the real size handed over
        UnpackResult expected;
    };
    std::vector<Case> cases;
    auto good = [](ArchiveBuilder& b) { b.Add("fine.txt", "fine"); };
    {
        ArchiveBuilder b;
        good(b);
        std::vector<unsigned char> a = b.Add("second.txt", "2").Build();
        // The archive is intact, but the size handed over is one byte short, so its directory at
        // the end no longer fits.
        cases.push_back({"directory cut off by the real size", a, 1, UnpackResult::Malformed});
        std::vector<unsigned char> d = a;
        // The first four bytes hold the directory offset; moving it to three bytes before the end
        // leaves too little room to read the entry count there.
        ArchiveBuilder::SetU32(d, 0, static_cast<uint32_t>(d.size() - 3));
        cases.push_back({"entryCount beyond the end", d, 0, UnpackResult::Malformed});
        d = a;
        // 0xFFFFFFFE plus the size of the count overflows 32 bits, so a check done in 32-bit
        // arithmetic would see a small, in-range end.
        ArchiveBuilder::SetU32(d, 0, 0xFFFFFFFEu);
        cases.push_back({"directoryOffset wraps", d, 0, UnpackResult::Malformed});
        d = a;
        // An offset of 2 overlaps the four-byte directory offset field itself.
        ArchiveBuilder::SetU32(d, 0, 2);
        cases.push_back({"directoryOffset inside the header", d, 0, UnpackResult::Malformed});
        d = a;
        // ReadU32(&d[0]) is the directory offset, where the entry count is stored; 0x7FFFFFFF
        // entries cannot fit in what follows.
        ArchiveBuilder::SetU32(d, ovarc::ReadU32(&d[0]), 0x7FFFFFFFu);
        cases.push_back({"entryCount far too large", d, 0, UnpackResult::Malformed});
        d = a;
        // The second entry's one-byte name length becomes 255, more than the bytes left after it.
        d[b.FieldPos(1, kFieldNameLength)] = 0xFF;
        cases.push_back({"name runs past the end", d, 0, UnpackResult::Malformed});
        d = a;
        // A stream starting exactly at the end has no bytes to read.
        ArchiveBuilder::SetU32(d, b.FieldPos(1, kFieldDataOffset), static_cast<uint32_t>(d.size()));
        cases.push_back({"dataOffset at the end", d, 0, UnpackResult::Malformed});
        d = a;
        ArchiveBuilder::SetU32(d, b.FieldPos(1, kFieldDataOffset), 0xFFFFFFF0u);
        // 0xFFFFFFF0 + 0x20 = 0x100000010, which truncates to 0x10 in 32 bits and would pass an
        // end check done that way.
        ArchiveBuilder::SetU32(d, b.FieldPos(1, kFieldCompressedSize), 0x20);   // wraps in 32 bits
        cases.push_back({"data range wraps", d, 0, UnpackResult::Malformed});
        d = a;
        // A compressed size equal to the whole archive cannot end inside it from any offset past
        // the header.
        ArchiveBuilder::SetU32(d, b.FieldPos(1, kFieldCompressedSize), static_cast<uint32_t>(d.size()));
        cases.push_back({"compressedSize past the end", d, 0, UnpackResult::Malformed});
        // Three bytes are fewer than the four-byte directory offset; the empty case is handed a
        // null pointer below.
        cases.push_back({"three bytes", {4, 0, 0}, 0, UnpackResult::Malformed});
        cases.push_back({"nothing", {}, 0, UnpackResult::Malformed});
    }
    // Each name follows a good entry, so the refusal must come before the first entry is written;
    // the list covers parent references, rooted and drive paths, colons, forward slashes, doubled
    // and trailing separators, empty and dot names, device names, trailing dots and spaces,
    // wildcards and control characters.
    for (const char* name : {"..\\up.txt", "a\\..\\..\\up.txt", "\\rooted.txt", "C:\\drive.txt", "c:x.txt",
                             "a:stream", "a/b.txt", "a\\\\b.txt", "", "a\\", ".", "..", "CON", "nul.txt", "com1",
                             "LPT9.log", "COM\xb9", "com\xb2.txt", "sub\\LPT\xb3.dat", "lpt\xb9", "x.", "x ",
                             "a\\bad?.txt", "tab\t.txt"}) {
        ArchiveBuilder b;
        good(b);
        cases.push_back({std::string("unsafe name '") + name + "'", b.Add(name, "bad").Build(), 0,
                         UnpackResult::UnsafeName});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // sizeCut is nonzero only for the first case, which hands over one byte less than was
        // built.
        const uint32_t size = static_cast<uint32_t>(c.archive.size() - c.sizeCut);
        // A copy of exactly the size handed over: a read past it is a sanitizer error.
        std::vector<unsigned char> exact(c.archive.begin(), c.archive.begin() + size);
        // An empty copy passes nullptr explicitly, so the zero-size case always sees a null
        // pointer.
        EXPECT_EQ(c.expected, UnpackArchive(exact.empty() ? nullptr : exact.data(), size, VqString(extraction_.c_str()),
                                            *script_, created_));
        EXPECT_TRUE(dirs_.empty());
        EXPECT_TRUE(files_.empty());
        EXPECT_FALSE(Exists(E()));
        EXPECT_FALSE(Exists(dir_ / "up.txt"));
    }
    // After all cases together the script must still hold no del line.
    EXPECT_EQ("", ScriptText());
}

// Each case in a scratch folder of its own (not the fixture's).
TEST(UnpackDamaged, DamagedDataStopsTheUnpackingAndIsReported) {
    // The damaged entry is always the second one (index 1), holding these 5000 bytes; the first
    // and third stay intact.
    const std::string content(5000, 'd');
    struct Case {
        const char* what;
        void (*damage)(std::vector<unsigned char>& a, const ArchiveBuilder& b);
    };
    const Case cases[] = {
        {"bad Adler-32",
         [](std::vector<unsigned char>& a, const ArchiveBuilder& b) {
             uint32_t off = ovarc::ReadU32(&a[b.FieldPos(1, kFieldDataOffset)]);
             uint32_t len = ovarc::ReadU32(&a[b.FieldPos(1, kFieldCompressedSize)]);
             // The last four bytes of a zlib stream are its Adler-32 checksum; flipping one bit in
             // the final byte breaks only the check.
             a[off + len - 1] ^= 0x40;
         }},
        {"stream cut short",
         [](std::vector<unsigned char>& a, const ArchiveBuilder& b) {
             size_t at = b.FieldPos(1, kFieldCompressedSize);
             // Five bytes fewer leaves the zlib stream without its end.
             ArchiveBuilder::SetU32(a, at, ovarc::ReadU32(&a[at]) - 5);
         }},
        {"no data at all",
         [](std::vector<unsigned char>& a, const ArchiveBuilder& b) {
             ArchiveBuilder::SetU32(a, b.FieldPos(1, kFieldCompressedSize), 0);
         }},
        {"recorded size larger",
         [](std::vector<unsigned char>& a, const ArchiveBuilder& b) {
             // One byte more than the 5000 actually stored in the stream.
             ArchiveBuilder::SetU32(a, b.FieldPos(1, kFieldUncompressedSize), 5001);
         }},
        {"recorded size smaller",
         [](std::vector<unsigned char>& a, const ArchiveBuilder& b) {
             ArchiveBuilder::SetU32(a, b.FieldPos(1, kFieldUncompressedSize), 10);
         }},
        {"not a zlib stream",
         [](std::vector<unsigned char>& a, const ArchiveBuilder& b) {
             uint32_t off = ovarc::ReadU32(&a[b.FieldPos(1, kFieldDataOffset)]);
             // Overwrites the two-byte zlib header, so decompression fails at the start.
             a[off] = 'h';
             a[off + 1] = 'i';
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, because each damaged run leaves files and directories behind in
        // its extraction directory.
        ScratchDir dir;
        const std::string extraction = dir / "E\\";
        const std::string scriptPath = dir / "s.bat";
        FileStream* script = new FileStream(scriptPath.c_str(), FileStream::AccessWrite | FileStream::OpenCreate);
        ArchiveBuilder b;
        b.Add("ok.txt", "fine").Add("bad\\d.dat", content).Add("after.txt", "never");
        std::vector<unsigned char> a = b.Build();
        c.damage(a, b);
        CreatedRecord created;
        const CreatedDirectories& dirs = created.Directories();
        const CreatedFiles& files = created.Files();
        EXPECT_EQ(UnpackResult::Damaged, UnpackArchive(a.data(), static_cast<uint32_t>(a.size()),
                                                       VqString(extraction.c_str()), *script, created));
        // Deleting the stream closes it, so its lines are in the file before Read below.
        delete script;
        // Everything that exists is known: both files, their del lines, both directories.
        EXPECT_EQ((Names{extraction + "ok.txt", extraction + "bad\\d.dat"}), Strings(files));
        EXPECT_EQ("del " + extraction + "ok.txt\r\ndel " + extraction + "bad\\d.dat\r\n", Read(scriptPath));
        // E\bad was created after E, so it comes first.
        EXPECT_EQ((Names{extraction + "bad", extraction.substr(0, extraction.size() - 1)}), Strings(dirs));
        EXPECT_EQ("fine", Read(extraction + "ok.txt"));
        EXPECT_FALSE(Exists(extraction + "after.txt"));
        // The damaged file may hold partial output; this only bounds its length.
        EXPECT_LE(Read(extraction + "bad\\d.dat").size(), 5001u);
    }
}

// Names that cannot all be unpacked: a file that is also a directory of
// another entry, whatever the order and case. Refused as damage before
// anything is written (not a full disk later). Duplicates are unpacked: the
// last entry of a name wins.
TEST_F(Unpack, AFileThatIsAlsoADirectoryIsDamageAndNothingIsWritten) {
    // In each group one name is a file and also a directory of another entry, with order and case
    // varied.
    const std::vector<std::vector<std::string>> clashing = {
        {"a", "a\\b.dat"},
        {"a\\b.dat", "a"},
        {"x.txt", "A", "a\\b.dat"},
        {"dir\\sub", "DIR\\SUB\\deep\\f.txt"},
        {"\xe9t\xe9", "\xc9T\xc9\\f.txt"},   // Windows-1252 letters ignore case too
    };
    for (const auto& names : clashing) {
        SCOPED_TRACE(names[0] + " / " + names[1]);
        ArchiveBuilder b;
        for (const std::string& n : names) b.Add(n, "data of " + n);
        EXPECT_EQ(UnpackResult::Damaged, Run(b.Build()));
        // The clash is found before writing, so even the extraction directory must be absent.
        EXPECT_TRUE(dirs_.empty());
        EXPECT_TRUE(files_.empty());
        EXPECT_FALSE(Exists(E()));
    }
    // Checked once after every group has run against the same script.
    EXPECT_EQ("", ScriptText());
}

TEST_F(Unpack, NamesThatOnlyLookAlikeOrRepeatAreUnpacked) {
    ArchiveBuilder b;
    // "a.txt" and "a-b" sort between "a" and "a\\..." but are no clash;
    // the repeated name is written twice, the last one stays.
    b.Add("ab\\x.txt", "1").Add("a.txt", "2").Add("a-b", "3").Add("a\\y.txt", "4").Add("A.TXT", "5");
    ASSERT_EQ(UnpackResult::Ok, Run(b.Build()));
    // A.TXT names the same file as a.txt, so the later content 5 overwrites 2; files_ still lists
    // all five entries, the repeated name twice.
    EXPECT_EQ("5", Read(E("a.txt")));
    EXPECT_EQ("4", Read(E("a\\y.txt")));
    EXPECT_EQ(5u, files_.size());
}

// tests/archives/DUPLICATES as ovpack packed it at build time: files with
// equal bytes are stored once, their entries pointing at one stream. The
// launcher unpacks each of them whole.
TEST_F(Unpack, EntriesThatShareOneStreamAreEachUnpackedWhole) {
    std::vector<unsigned char> a;
#ifdef _WIN32
    // The test program carries it as a resource (tests/archives.rc).
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC r = FindResourceA(self, "DUPLICATES", ovarc::kResourceType);
    ASSERT_TRUE(r != nullptr);
    const unsigned char* p = static_cast<const unsigned char*>(LockResource(LoadResource(self, r)));
    ASSERT_TRUE(p != nullptr);
    a.assign(p, p + SizeofResource(self, r));
#else
    std::ifstream in(std::string(OV_TEST_ARCHIVES) + "/DUPLICATES.ovarc", std::ios::binary);
    ASSERT_TRUE(in);
    a.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#endif
    // The walk below reads the directory by hand without bounds checks, so the archive must first
    // pass CheckArchive.
    ASSERT_EQ(ovarc::Check::Ok, ovarc::CheckArchive(a.data(), a.size()));
    std::map<std::string, std::pair<uint32_t, uint32_t>> streams;
    // The first four bytes give the directory offset; there the entry count is stored, and pos
    // starts on the first entry right after it.
    size_t pos = ovarc::ReadU32(a.data()) + ovarc::kCountSize;
    const uint32_t count = ovarc::ReadU32(&a[pos - ovarc::kCountSize]);
    for (uint32_t i = 0; i < count; ++i) {
        // Each entry is a one-byte name length, the name, then the fixed fields read here.
        const ovarc::EntryFields f = ovarc::ReadEntryFields(&a[pos + 1 + a[pos]]);
        // Entries that share a stream map to equal pairs of data offset and compressed size.
        streams[std::string(reinterpret_cast<const char*>(&a[pos + 1]), a[pos])] = {f.dataOffset, f.compressedSize};
        // kEntryFixedSize plus the name length is one entry's full size.
        pos += ovarc::kEntryFixedSize + a[pos];
    }
    ASSERT_EQ(6u, streams.size());
    EXPECT_EQ(streams["setup.ini"], streams["copy\\setup.ini"]);
    EXPECT_EQ(streams["setup.ini"], streams["copy\\again\\setup.ini"]);
    EXPECT_EQ(streams["empty.txt"], streams["copy\\again\\empty.txt"]);
    EXPECT_NE(streams["setup.ini"].first, streams["copy\\other.ini"].first) << "same size, other bytes";
    // Three contents, so three streams between the header and the directory.
    EXPECT_EQ(4 + streams["setup.ini"].second + streams["copy\\other.ini"].second + streams["empty.txt"].second,
              ovarc::ReadU32(a.data()));

    ASSERT_EQ(UnpackResult::Ok, Run(a));
    const std::string setup = "[Setup]\nLanguage=1031\n";
    EXPECT_EQ(setup, Read(E("setup.ini")));
    EXPECT_EQ(setup, Read(E("copy\\setup.ini")));
    EXPECT_EQ(setup, Read(E("copy\\again\\setup.ini")));
    EXPECT_EQ("[Setup]\nLanguage=1033\n", Read(E("copy\\other.ini")));
    EXPECT_EQ("", Read(E("empty.txt")));
    EXPECT_EQ("", Read(E("copy\\again\\empty.txt")));
    EXPECT_EQ(6u, files_.size());
}

TEST_F(Unpack, AnOverlongStreamIsCutJustAfterItsRecordedSize) {
    ArchiveBuilder b;
    b.Add("big.dat", std::string(200000, 'b'));
    std::vector<unsigned char> a = b.Build();
    // The stream really holds 200000 bytes, while the directory now claims 100.
    ArchiveBuilder::SetU32(a, b.FieldPos(0, kFieldUncompressedSize), 100);
    EXPECT_EQ(UnpackResult::Damaged, Run(a));
    // The writing stops after 101 bytes: one byte past the recorded size reveals that the stream
    // is longer than recorded.
    EXPECT_EQ(std::string(101, 'b'), Read(E("big.dat")));
}

TEST_F(Unpack, EntryWithoutSubdirectoryInAnExistingDirectory) {
    ASSERT_EQ(0, _mkdir(E().c_str()));
    const std::vector<unsigned char> data = ArchiveBuilder().Add("one.txt", "1").Build();
    CreatedRecord created;
    const CreatedDirectories& dirs = created.Directories();
    // The first stream starts right after the archive's four-byte directory offset; since E
    // already exists and the name has no subdirectory, nothing is recorded.
    EXPECT_EQ(UnpackResult::Ok, UnpackEntry(data.data() + 4, ovarc::ReadU32(&data[data.size() - 20]), 1,
                                            E("one.txt").c_str(), &created));
    EXPECT_TRUE(dirs.empty());
    EXPECT_EQ("1", Read(E("one.txt")));
}

#ifndef _WIN32
// Failures the stand-in can cause on purpose: the stream library's exceptions
// pass through, and the lists still say what exists.
TEST_F(Unpack, AFileThatCannotBeCreatedThrowsAndIsNotListed) {
    stub::FailCreate(E("c\\").c_str());
    ArchiveBuilder b;
    b.Add("a\\x.dat", "x").Add("c\\z.dat", "z").Add("d.dat", "d");
    std::vector<unsigned char> a = b.Build();
    try {
        Run(a);
        ADD_FAILURE() << "no exception";
    } catch (VqStreamException* e) {
        delete e;
    }
    // Only a\x.dat was created, but E\c exists and stays listed, newest first.
    EXPECT_EQ((Names{E("a\\x.dat")}), Strings(files_));
    EXPECT_EQ((Names{E("c"), E("a"), E()}), Strings(dirs_));
    EXPECT_EQ("del " + E("a\\x.dat") + "\r\n", ScriptText());
}

TEST_F(Unpack, AFileThatFailsWhileBeingWrittenIsTheLastListed) {
    ArchiveBuilder b;
    b.Add("a.dat", "a").Add("big\\b.dat", std::string(10000, 'b'));
    std::vector<unsigned char> a = b.Build();
    // Writing fails part-way through the 10000-byte second file.
    stub::FailWritesAfter(500);
    try {
        Run(a);
        ADD_FAILURE() << "no exception";
    } catch (VqStreamException* e) {
        delete e;
    }
    // Resets the limit to its largest value, so writing works again for the checks below and for
    // later tests.
    stub::FailWritesAfter(~0ull);
    // The file whose write failed is still listed last, because it exists on disk.
    EXPECT_EQ((Names{E("a.dat"), E("big\\b.dat")}), Strings(files_));
    EXPECT_TRUE(Exists(E("big\\b.dat")));
}
#endif

// Directory creation on its own.
class DirectoryPath : public ::testing::Test {
protected:
    // SetUp stores the current drive and directory so that ExpectUnchanged can compare against
    // them after each call.
    void SetUp() override {
        drive_ = _getdrive();
        cwd_ = testfiles::CurrentDirectory();
    }
    // The current drive and directory are as before.
    void ExpectUnchanged() {
        EXPECT_EQ(drive_, _getdrive());
        EXPECT_EQ(cwd_, testfiles::CurrentDirectory());
    }
    ScratchDir dir_;
    int drive_ = 0;
    std::string cwd_;
    CreatedDirectories dirs_;
};

TEST_F(DirectoryPath, CreatesEveryMissingLevelAndRestoresDriveAndDirectory) {
    const std::string target = dir_ / "p\\q\\r";
    EXPECT_EQ(0, CreateDirectoryPath(target.c_str(), &dirs_));
    EXPECT_TRUE(Exists(target));
    // Three levels are created and listed newest first: r, q, p.
    EXPECT_EQ((Names{target, dir_ / "p\\q", dir_ / "p"}), Strings(dirs_));
    ExpectUnchanged();
    // Existing: nothing changes, nothing is recorded.
    EXPECT_EQ(0, CreateDirectoryPath(target.c_str(), &dirs_));
    // The second call finds the target present and adds nothing, so the count stays at three.
    EXPECT_EQ(3u, dirs_.size());
    // Without a list nothing is recorded, and that is fine.
    EXPECT_EQ(0, CreateDirectoryPath((dir_ / "p\\other").c_str(), nullptr));
    EXPECT_TRUE(Exists(dir_ / "p\\other"));
}

TEST_F(DirectoryPath, LowerCaseDriveLetterSelectsTheSameDrive) {
    std::string target = dir_ / "lc";
    // Setting bit 0x20 lowers the drive letter, assuming the scratch path starts with one.
    target[0] = static_cast<char>(target[0] | 0x20);
    EXPECT_EQ(0, CreateDirectoryPath(target.c_str(), &dirs_));
    EXPECT_TRUE(Exists(dir_ / "lc"));
    ASSERT_EQ(1u, dirs_.size());
    // The recorded path may keep the lowered letter, so it is compared ignoring case.
    EXPECT_TRUE(EqualNoCase(S(dirs_.front()), dir_ / "lc")) << S(dirs_.front());
    ExpectUnchanged();
}

TEST_F(DirectoryPath, RefusesWhatItCannotReachAndChangesNothing) {
    // Colon not second: 1, nothing created, nothing changed.
    const std::string colonLate = dir_ / "x:y";
    // Replaces the drive prefix with "1:", and a digit is not a drive letter; "xC:\whatever" has
    // its colon in third place.
    const std::string badLetter = "1:" + (dir_ / "z").substr(2);
    for (const std::string& path : {colonLate, badLetter, std::string("xC:\\whatever")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(1, CreateDirectoryPath(path.c_str(), &dirs_));
        EXPECT_TRUE(dirs_.empty());
        ExpectUnchanged();
    }
    // Neither the x of x:y nor z was created on the way to refusing.
    EXPECT_FALSE(Exists(dir_ / "x"));
    EXPECT_FALSE(Exists(dir_ / "z"));
}

TEST_F(DirectoryPath, RelativeAndRootedPathsStartFromTheCurrentDirectoryAndDrive) {
    // The saved state is taken again after the change, so ExpectUnchanged compares against the
    // scratch folder.
    ASSERT_EQ(0, _chdir(dir_.Path().c_str()));
    cwd_ = testfiles::CurrentDirectory();
    drive_ = _getdrive();
    EXPECT_EQ(0, CreateDirectoryPath("rel\\a", &dirs_));
    EXPECT_TRUE(Exists(dir_ / "rel\\a"));
    ExpectUnchanged();
    const std::string rooted = (dir_ / "rooted").substr(2);   // "\...\rooted" on the current drive
    EXPECT_EQ(0, CreateDirectoryPath(rooted.c_str(), &dirs_));
    EXPECT_TRUE(Exists(dir_ / "rooted"));
    // Both calls add to the same list: rooted is newest, then rel\a and rel from the first call.
    EXPECT_EQ((Names{dir_ / "rooted", dir_ / "rel\\a", dir_ / "rel"}), Strings(dirs_));
    ExpectUnchanged();
}

#ifndef _WIN32
TEST_F(DirectoryPath, AnotherDrivesDirectoryIsCreatedWithoutLeavingTheCurrentOne) {
    // Drive D is backed by a new scratch folder; D's own current directory becomes D:\stay and C's
    // becomes C:\Work, while D stays current.
    stub::SetDriveRoot('D', stub::MakeScratchDir().c_str());
    ASSERT_EQ(0, _mkdir("D:\\stay"));
    ASSERT_EQ(0, _chdir("D:\\stay"));
    ASSERT_EQ(0, _chdir("C:\\Work"));   // C's own current directory
    // Drive 4 is D.
    ASSERT_EQ(0, _chdrive(4));
    drive_ = _getdrive();
    cwd_ = testfiles::CurrentDirectory();
    EXPECT_EQ(0, CreateDirectoryPath("C:\\Work\\other\\x", &dirs_));
    EXPECT_EQ((Names{"C:\\Work\\other\\x", "C:\\Work\\other"}), Strings(dirs_));
    ExpectUnchanged();
    EXPECT_EQ("D:\\stay", testfiles::CurrentDirectory());
    char cOwn[MAX_PATH];
    // Drive 3 is C; its own current directory must still be C:\Work after creating directories on
    // C.
    ASSERT_NE(nullptr, _getdcwd(3, cOwn, MAX_PATH));
    EXPECT_STREQ("C:\\Work", cOwn);
    // A drive that does not exist: 1, nothing changed.
    EXPECT_EQ(1, CreateDirectoryPath("Q:\\x", &dirs_));
    ExpectUnchanged();
}

TEST_F(DirectoryPath, ALevelThatCannotBeMadeStopsTheWalkAndKeepsWhatWasMade) {
    // C:\Work\m and C:\Work\m\a are made first; the failing level ends the walk with 1, and the
    // two levels already made stay recorded.
    stub::FailMkdir("C:\\Work\\m\\a\\b");
    EXPECT_EQ(1, CreateDirectoryPath("C:\\Work\\m\\a\\b\\c", &dirs_));
    EXPECT_EQ((Names{"C:\\Work\\m\\a", "C:\\Work\\m"}), Strings(dirs_));
    ExpectUnchanged();
}
#endif

}  // namespace
