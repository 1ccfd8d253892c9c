// The archive walk over a module's resources: the six archives in order,
// missing ones skipped, the two left packed untouched; and, under Wine, the
// built launcher's own payload.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/archive.h"
#include "launcher/script.h"
#include "launcher/state.h"
#include "ovarc/tests/archive_builder.h"
#include "launcher/tests/test_files.h"
#include "streams/tests/scratch.h"
#include "win.h"

namespace {

using testfiles::Exists;
using testfiles::Read;
using testfiles::S;
using testfiles::Strings;
typedef std::vector<std::string> Names;

#ifndef _WIN32
// The archives the build packed from tests/archives/, into the stand-in's table.
void AddTestArchives() {
    for (const char* name : {"BASE", "OVIMAGE", "OVVERSION", "APPBASE"}) {
        std::ifstream in(std::string(OV_TEST_ARCHIVES) + "/" + name + ".ovarc", std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        stub::AddResource("OVARC", name, bytes);
    }
}
#endif

// The test program's own resources (tests/archives.rc) under Wine, the
// stand-in's table on the host: BASE, OVIMAGE, OVVERSION and APPBASE.
class ResourceWalk : public ::testing::Test {
protected:
    void SetUp() override {
        savedInstance_ = moduleInstance;
#ifndef _WIN32
        stub::ResetResources();
        AddTestArchives();
#else
        moduleInstance = GetModuleHandleA(nullptr);
#endif
        scriptPath_ = dir_ / "s.bat";
        extraction_ = dir_ / "E\\";
        script_ = new FileStream(scriptPath_.c_str(), FileStream::AccessWrite | FileStream::OpenCreate);
    }
    void TearDown() override {
        delete script_;
        moduleInstance = savedInstance_;
#ifndef _WIN32
        stub::ResetResources();
        stub::SetLoadResourceFails(false);
#endif
    }
    UnpackResult Walk() { return UnpackArchives(VqString(extraction_.c_str()), *script_, created_); }
    std::string ScriptText() {
        delete script_;
        script_ = nullptr;
        return Read(scriptPath_);
    }

    ScratchDir dir_;
    HINSTANCE savedInstance_ = nullptr;
    std::string scriptPath_;
    std::string extraction_;
    FileStream* script_ = nullptr;
    CreatedRecord created_;
    const CreatedDirectories& dirs_ = created_.Directories();
    const CreatedFiles& files_ = created_.Files();
};

TEST_F(ResourceWalk, MissingArchivesAreSkippedAndTheOthersUnpackedInOrder) {
    ASSERT_EQ(UnpackResult::Ok, Walk());
    const std::string& e = extraction_;
    EXPECT_EQ("del " + e + "first.txt\r\ndel " + e + "sub\\second.txt\r\ndel " + e + "image.dat\r\ndel " + e +
                  "version.txt\r\n",
              ScriptText());
    EXPECT_EQ((Names{e + "sub", e.substr(0, e.size() - 1)}), Strings(dirs_));
    EXPECT_EQ("base first", Read(e + "first.txt"));
    EXPECT_EQ("base second", Read(e + "sub\\second.txt"));
    EXPECT_EQ("image", Read(e + "image.dat"));
    EXPECT_EQ("1.0", Read(e + "version.txt"));
    // APPBASE stays packed.
    EXPECT_FALSE(Exists(e + "app.txt"));
}

#ifndef _WIN32
TEST_F(ResourceWalk, AnArchiveThatCannotBeLoadedIsSkipped) {
    stub::SetLoadResourceFails(true);
    ASSERT_EQ(UnpackResult::Ok, Walk());
    EXPECT_EQ("", ScriptText());
    EXPECT_TRUE(dirs_.empty());
    EXPECT_FALSE(Exists(extraction_));
}

TEST_F(ResourceWalk, AMalformedArchiveStopsTheWalkWithWhatCameBeforeKnown) {
    stub::AddResource("OVARC", "SETUPBASE", {0xFF, 0xFF, 0, 0, 1, 2, 3});
    EXPECT_EQ(UnpackResult::Malformed, Walk());
    EXPECT_EQ((Names{extraction_ + "first.txt", extraction_ + "sub\\second.txt"}), Strings(files_));
    EXPECT_FALSE(Exists(extraction_ + "image.dat"));
}

// BASE's test archive holds sub\second.txt: a file "SUB" in a later archive
// cannot be unpacked beside it. Refused as damage before anything is written.
TEST_F(ResourceWalk, AFileThatIsADirectoryOfAnotherArchiveIsDamageAndNothingIsWritten) {
    ArchiveBuilder b;
    stub::AddResource("OVARC", "SETUPBASE", b.Add("SUB", "a file where a folder must be").Build());
    EXPECT_EQ(UnpackResult::Damaged, Walk());
    EXPECT_EQ("", ScriptText());
    EXPECT_TRUE(files_.empty());
    EXPECT_TRUE(dirs_.empty());
    EXPECT_FALSE(Exists(extraction_));
}
#endif

#if defined(_WIN32) && defined(OV_TEST_LAUNCHER) && defined(OV_PAYLOAD_DIR)
// A build path ("Z:/work/...") with Windows separators.
std::string WinPath(const char* path) {
    std::string s = path;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Relative names ('\\' separated) of the files below dir, recursively.
void ListTree(const std::string& dir, const std::string& prefix, Names* out) {
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListTree(dir + "\\" + name, prefix + name + "\\", out);
        else
            out->push_back(prefix + name);
    } while (FindNextFileA(find, &fd));
    FindClose(find);
}

// The built launcher, loaded as data: its six archives unpack to the payload
// folder's files, byte for byte, in archive order and sorted within each.
TEST(ProductPayload, TheLauncherUnpacksTheSixArchivesOfItsPayload) {
    HMODULE launcher = LoadLibraryExA(WinPath(OV_TEST_LAUNCHER).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, launcher) << OV_TEST_LAUNCHER;
    const HINSTANCE saved = moduleInstance;
    moduleInstance = launcher;
    ScratchDir dir;
    const std::string extraction = dir / "OVGSetup0\\";
    FileStream* script = new FileStream((dir / "0.bat").c_str(), FileStream::AccessWrite | FileStream::OpenCreate);
    CreatedRecord created;
    const CreatedDirectories& dirs = created.Directories();
    EXPECT_EQ(UnpackResult::Ok, UnpackArchives(VqString(extraction.c_str()), *script, created));
    delete script;
    moduleInstance = saved;
    FreeLibrary(launcher);

    const std::string payload = WinPath(OV_PAYLOAD_DIR);
    std::string expectedScript;
    for (size_t index = 0; index < ovarc::kUnpackedCount; ++index) {
        const char* name = ovarc::kArchiveNames[index];
        Names entries;
        ListTree(payload + "\\" + name, "", &entries);
        if (std::string(name) == "SETUPBASE") {
            // The stand-ins join a payload that has no programs of its own.
            for (const char* program : {"Zelvan.exe", "wait4pid.exe"}) {
                if (!Exists(payload + "\\SETUPBASE\\" + program)) entries.push_back(program);
            }
        }
        std::sort(entries.begin(), entries.end());
        for (const std::string& entry : entries) {
            expectedScript += "del " + extraction + entry + "\r\n";
            const std::string source = payload + "\\" + name + "\\" + entry;
            if (Exists(source)) {
                EXPECT_EQ(Read(source), Read(extraction + entry)) << entry;
            }
        }
    }
    EXPECT_EQ(expectedScript, Read(dir / "0.bat"));
    EXPECT_TRUE(Exists(extraction + "Zelvan.exe"));
    EXPECT_TRUE(Exists(extraction + "wait4pid.exe"));
    EXPECT_EQ(extraction.substr(0, extraction.size() - 1), S(dirs.back()));
    Names left;
    ListTree(payload + "\\APPBASE", "", &left);
    for (const std::string& entry : left) EXPECT_FALSE(Exists(extraction + entry)) << entry;
}

// The stand-in runner and wait program with a complete clean-up script: the
// runner records its start and runs the script, whose wait line waits for the
// runner to end; then everything that was unpacked is gone, the script too.
TEST(ProductPayload, StandInRunnerRunsTheCleanUpScriptWhichRemovesEverything) {
    HMODULE launcher = LoadLibraryExA(WinPath(OV_TEST_LAUNCHER).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, launcher);
    const HINSTANCE saved = moduleInstance;
    moduleInstance = launcher;
    ScratchDir dir;
    const std::string extraction = dir / "OVGSetup0\\";
    const std::string scriptPath = dir / "0.bat";
    FileStream* script = new FileStream(scriptPath.c_str(), FileStream::AccessWrite | FileStream::OpenCreate);
    CreatedRecord created;
    const CreatedDirectories& dirs = created.Directories();
    WriteScriptHead(*script, VqString(extraction.c_str()));
    EXPECT_EQ(UnpackResult::Ok, UnpackArchives(VqString(extraction.c_str()), *script, created));
    for (const VqString& d : dirs) WriteRemoveDirLine(*script, d);
    WriteDeleteLine(*script, scriptPath.c_str());
    delete script;
    moduleInstance = saved;
    FreeLibrary(launcher);
#ifndef OV_PAYLOAD_HAS_STANDINS
    GTEST_SKIP() << "the payload brings its own programs; the end-to-end scenarios run those";
#endif

    const std::string record = dir / "record.txt";
    SetEnvironmentVariableA("ZELVAN_RECORD", record.c_str());
    SetEnvironmentVariableA("ZELVAN_RUN_CLEANUP", "1");
    std::string commandLine = "Zelvan.exe OVSetup ResourceFile=\"x.exe\" CleanUp=\"" + scriptPath + "\" ";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    const std::string runner = extraction + "Zelvan.exe";
    BOOL started = CreateProcessA(runner.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  extraction.c_str(), &si, &pi);
    SetEnvironmentVariableA("ZELVAN_RECORD", nullptr);
    SetEnvironmentVariableA("ZELVAN_RUN_CLEANUP", nullptr);
    ASSERT_TRUE(started);
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ("CommandLine=" + commandLine + "\r\nCurrentDirectory=" + extraction.substr(0, extraction.size() - 1) +
                  "\r\nArguments=OVSetup ResourceFile=\"x.exe\" CleanUp=\"" + scriptPath + "\" \r\n",
              Read(record));
    // The script runs on after the runner has ended.
    for (int i = 0; i < 300 && (Exists(extraction) || Exists(scriptPath)); ++i) Sleep(100);
    EXPECT_FALSE(Exists(extraction));
    EXPECT_FALSE(Exists(scriptPath));
    Names remaining;
    ListTree(extraction.substr(0, extraction.size() - 1), "", &remaining);
    for (const std::string& r : remaining) ADD_FAILURE() << "left: " << r;
}
#endif

}  // namespace
