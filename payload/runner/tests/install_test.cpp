// Installing archives into a folder, all or nothing.
#include "install.h"
#include "runner_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Wraps the string's bytes without copying them, so the string must outlive every use of the
// returned archive.
runner::PackedArchive View(const char* name, const std::string& bytes) {
    runner::PackedArchive a;
    a.name = name;
    a.data = reinterpret_cast<const uint8_t*>(bytes.data());
    a.size = bytes.size();
    return a;
}

std::vector<rt::TestEntry> AppEntries() {
    // Only the first two entries give explicit creation, write and access times; the others use
    // TestEntry's defaults.
    return {{"orvane.ini", "[Orvane]\r\nVersion=1\r\n", 1600000000, 1600000123, 1600000456},
            {"bin\\core.dll", std::string(70000, 'c') + "end", 1500000000, 1500000777, 1500000999},
            {"bin\\filters\\blur.dat", std::string("\x00\xff\x10", 3)},
            {"help\\en\\index.html", "<html></html>"},
            {"empty.txt", ""}};
}
// The second archive adds a folder the first one does not have.
std::vector<rt::TestEntry> UninstEntries() { return {{"uninst.ini", "u"}, {"uninst\\remove.dat", "rm"}}; }

// Last-write FILETIME as one 64-bit count, high part shifted over the low; 0 when the file cannot
// be opened or its times read.
uint64_t WriteTime(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME c, a, w;
    const bool ok = h != INVALID_HANDLE_VALUE && GetFileTime(h, &c, &a, &w);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return ok ? (uint64_t(w.dwHighDateTime) << 32 | w.dwLowDateTime) : 0;
}

// Unix seconds to FILETIME ticks: shift by the seconds between the two epochs, then scale to
// 100-nanosecond units.
uint64_t FromUnix(uint32_t t) { return (uint64_t(t) + 11644473600ULL) * 10000000ULL; }

TEST(RunnerInstall, InstallsBothArchivesWithTimesAndLog) {
    rt::Scratch s;
    // Neither level exists yet, so InstallArchives must create the parents too.
    const std::string target = s / "Local\\Orvane";  // two missing levels
    const std::string app = rt::Pack(AppEntries()).bytes, un = rt::Pack(UninstEntries()).bytes;
    std::vector<std::pair<size_t, size_t>> steps;
    runner::InstallResult result;
    ASSERT_TRUE(runner::InstallArchives({View("APPBASE", app), View("PHOTOUNINST", un)}, target,
                                        [&](size_t d, size_t t) { steps.push_back({d, t}); }, result))
        << result.error;

    std::vector<std::string> expected;
    // Expected order is the first archive's entries, then the second's, matching result.files and
    // the log.
    for (const auto& list : {AppEntries(), UninstEntries()}) {
        for (const rt::TestEntry& e : list) {
            EXPECT_EQ(rt::ReadAll(target + "\\" + e.name), e.content) << e.name;
            EXPECT_EQ(WriteTime(target + "\\" + e.name), FromUnix(e.lastWriteTime)) << e.name;
            expected.push_back(e.name);
        }
    }
    EXPECT_EQ(result.files, expected);
    EXPECT_EQ(rt::Lines(rt::ReadAll(target + "\\install.log")), expected);
    // Only the installed files and install.log may remain, so no temporary or backup copies are
    // left behind.
    std::vector<std::string> onDisk = expected;
    onDisk.push_back("install.log");
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(rt::ListFiles(target), onDisk);

    // One call per file with the count written so far, then a final one with done equal to total:
    // for these seven files (0,7) through (7,7).
    ASSERT_EQ(steps.size(), expected.size() + 1);
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], std::make_pair(i, expected.size()));
}

TEST(RunnerInstall, ReplacesFilesOfAnEarlierInstall) {
    rt::Scratch s;
    // One existing file the archive replaces and one it does not list; progress is passed as null,
    // which InstallArchives must accept.
    rt::WriteAll(s / "orvane.ini", "old settings");
    rt::WriteAll(s / "keep.me", "not ours");
    const std::string app = rt::Pack(AppEntries()).bytes;
    runner::InstallResult result;
    ASSERT_TRUE(runner::InstallArchives({View("APPBASE", app)}, s.Path(), nullptr, result)) << result.error;
    EXPECT_EQ(rt::ReadAll(s / "orvane.ini"), AppEntries()[0].content);
    EXPECT_EQ(rt::ReadAll(s / "keep.me"), "not ours");
    EXPECT_FALSE(rt::Exists(s / "orvane.ini.ovold")) << "the old copy is dropped once all went well";
}

// A failure anywhere leaves the target folder as it was: new files and folders
// gone, replaced files back, files of others untouched.
struct Failing {
    const char* what;
    std::function<void(std::string& app, std::string& un)> damage;
    std::function<void(const rt::Scratch&)> prepare;
};

TEST(RunnerInstall, FailureUndoesEverythingOfThisRun) {
    // The duplicate and log-name cases differ from bin\core.dll and install.log only in case, so
    // both clashes ignore case; the two prepare cases pass every check and fail only once writing
    // has begun, after the first archive is on disk.
    const Failing cases[] = {
        {"damaged stream in the second archive",
         [](std::string&, std::string& un) {
             un = rt::Pack(UninstEntries()).bytes;
             // Flips a bit inside the first stream's zlib header, so the uninstaller archive fails
             // its check.
             un[5] ^= 0x40;
         },
         nullptr},
        {"unsafe name in the second archive",
         [](std::string&, std::string& un) { un = rt::Pack({{"..\\..\\evil.txt", "x"}}).bytes; }, nullptr},
        {"directory outside the second archive",
         [](std::string&, std::string& un) { rt::PutU32(un, 0, 0x7FFFFFFF); }, nullptr},
        {"same file in both archives",
         [](std::string&, std::string& un) { un = rt::Pack({{"BIN\\Core.DLL", "again"}}).bytes; }, nullptr},
        {"file and folder of the same name",
         [](std::string&, std::string& un) { un = rt::Pack({{"orvane.ini\\x.txt", "x"}}).bytes; }, nullptr},
        {"entry named like the install log",
         [](std::string&, std::string& un) { un = rt::Pack({{"Install.Log", "x"}}).bytes; }, nullptr},
        // Found only while writing: a folder stands where a file goes.
        {"folder in the way of the last file", nullptr,
         [](const rt::Scratch& s) {
             // A folder named remove.dat blocks the last file of the last archive, so every other
             // file has been written and must be undone.
             CreateDirectoryA((s / "Orvane\\uninst").c_str(), nullptr);
             CreateDirectoryA((s / "Orvane\\uninst\\remove.dat").c_str(), nullptr);
         }},
        {"file in the way of a folder", nullptr, [](const rt::Scratch& s) { rt::WriteAll(s / "Orvane\\uninst", "f"); }},
    };
    for (const Failing& c : cases) {
        rt::Scratch s;
        const std::string target = s / "Orvane";
        // Each case starts with an existing target holding an old orvane.ini and a foreign
        // user.dat.
        CreateDirectoryA(target.c_str(), nullptr);
        rt::WriteAll(target + "\\orvane.ini", "old settings");
        rt::WriteAll(target + "\\user.dat", "not ours");
        if (c.prepare) c.prepare(s);
        // Taken after prepare, so whatever the case created counts as the starting state.
        const std::vector<std::string> before = rt::ListFiles(target);

        std::string app = rt::Pack(AppEntries()).bytes, un = rt::Pack(UninstEntries()).bytes;
        if (c.damage) c.damage(app, un);
        runner::InstallResult result;
        EXPECT_FALSE(runner::InstallArchives({View("APPBASE", app), View("PHOTOUNINST", un)}, target, nullptr, result))
            << c.what;
        EXPECT_FALSE(result.error.empty()) << c.what;
        // result.files must be empty on failure even when files were written during the run.
        EXPECT_TRUE(result.files.empty()) << c.what;
        EXPECT_EQ(rt::ListFiles(target), before) << c.what << ": " << result.error;
        EXPECT_EQ(rt::ReadAll(target + "\\orvane.ini"), "old settings") << c.what;
        EXPECT_FALSE(rt::IsFolder(target + "\\bin")) << c.what << ": folders of this run are removed";
        EXPECT_FALSE(rt::IsFolder(target + "\\help")) << c.what;
    }
}

// Damage that the checks find leaves no trace: not even the target folder is made.
TEST(RunnerInstall, DamageIsFoundBeforeAnythingIsWritten) {
    rt::Scratch s;
    // The target's parent does not exist; its absence afterwards shows the checks run before any
    // folder is created.
    const std::string target = s / "new\\Orvane";
    rt::Packed app = rt::Pack(AppEntries());
    rt::PutU32(app.bytes, rt::UncompressedSizeField(app, 0), 1);  // orvane.ini's recorded size: wrong
    runner::InstallResult result;
    EXPECT_FALSE(runner::InstallArchives({View("APPBASE", app.bytes)}, target, nullptr, result));
    EXPECT_NE(result.error.find("orvane.ini"), std::string::npos) << result.error;
    EXPECT_FALSE(rt::Exists(s / "new"));
}

TEST(RunnerInstall, TargetBelowAFileFails) {
    rt::Scratch s;
    // A file where a parent folder should be makes folder creation fail; the scratch folder must
    // still hold only that file.
    rt::WriteAll(s / "blocker", "file");
    const std::string app = rt::Pack(AppEntries()).bytes;
    runner::InstallResult result;
    EXPECT_FALSE(runner::InstallArchives({View("APPBASE", app)}, s / "blocker\\Orvane", nullptr, result));
    EXPECT_EQ(rt::ListFiles(s.Path()), std::vector<std::string>{"blocker"});
}

TEST(RunnerInstall, RefusesRelativeTargetAndOverlongPaths) {
    rt::Scratch s;
    const std::string app = rt::Pack(AppEntries()).bytes;
    runner::InstallResult result;
    // A relative target is refused before anything is done.
    EXPECT_FALSE(runner::InstallArchives({View("APPBASE", app)}, "relative\\dir", nullptr, result));
    // The name alone is 245 characters, so joined to the scratch path it exceeds the full-path
    // length InstallArchives accepts, and the error must say so.
    const std::string longName = std::string(120, 'n') + "\\" + std::string(120, 'm') + ".txt";
    const std::string big = rt::Pack({{longName, "x"}}).bytes;
    EXPECT_FALSE(runner::InstallArchives({View("APPBASE", big)}, s.Path(), nullptr, result));
    EXPECT_NE(result.error.find("too long"), std::string::npos) << result.error;
    EXPECT_TRUE(rt::ListFiles(s.Path()).empty());
}

TEST(RunnerInstall, FullFolderPath) {
    // Trailing backslash dropped, . and .. resolved, and a drive root keeps its backslash.
    EXPECT_EQ(runner::FullFolderPath("C:\\a\\b\\"), "C:\\a\\b");
    EXPECT_EQ(runner::FullFolderPath("C:\\a\\.\\b\\..\\c"), "C:\\a\\c");
    EXPECT_EQ(runner::FullFolderPath("C:\\"), "C:\\");
}

}  // namespace
