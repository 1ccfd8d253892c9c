// The clean-up script: its exact text, written while an archive is unpacked.
#include <gtest/gtest.h>

#include <string>

#include "launcher/archive.h"
#include "launcher/names.h"
#include "launcher/script.h"
#include "ovarc/tests/archive_builder.h"
#include "launcher/tests/test_files.h"
#include "streams/tests/scratch.h"
#include "win.h"

namespace {

using testfiles::Exists;
using testfiles::Read;
using testfiles::S;

// C:\TEMP\ as in a typical installation: on the host a stand-in drive C with
// an empty TEMP folder; under Wine the prefix's real C:\TEMP (made if missing
// and removed again).
class TempOnDriveC : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        stub::ResetFiles();
        stub::SetDriveRoot('C', stub::MakeScratchDir().c_str());
        ASSERT_EQ(0, _mkdir("C:\\TEMP"));
#else
        madeTemp_ = _mkdir("C:\\TEMP") == 0;
        ASSERT_FALSE(Exists("C:\\TEMP\\0.bat")) << "left over from another run";
        ASSERT_FALSE(Exists("C:\\TEMP\\OVGSetup0")) << "left over from another run";
#endif
    }
    void TearDown() override {
#ifndef _WIN32
        stub::ResetFiles();
#else
        // Whatever a failed test left behind.
        for (const char* f : {"C:\\TEMP\\OVGSetup0\\sub\\file.dat", "C:\\TEMP\\OVGSetup0\\top.dat", "C:\\TEMP\\0.bat"})
            DeleteFileA(f);
        RemoveDirectoryA("C:\\TEMP\\OVGSetup0\\sub");
        RemoveDirectoryA("C:\\TEMP\\OVGSetup0");
        if (madeTemp_) RemoveDirectoryA("C:\\TEMP");
#endif
    }
#ifdef _WIN32
    bool madeTemp_ = false;
#endif
};

TEST_F(TempOnDriveC, WorkedExampleComesOutByteForByte) {
    CreatedRecord created;
    const CreatedDirectories& dirs = created.Directories();
    const VqString scriptPath = MakeUniqueName("C:\\TEMP\\%d.bat");
    const VqString extractionDir = MakeUniqueName("C:\\TEMP\\OVGSetup%d") + "\\";
    ASSERT_EQ("C:\\TEMP\\0.bat", S(scriptPath));
    ASSERT_EQ("C:\\TEMP\\OVGSetup0\\", S(extractionDir));

    FileStream* script = new FileStream(scriptPath, FileStream::AccessWrite | FileStream::OpenCreate);
    WriteScriptHead(*script, extractionDir);
    ArchiveBuilder archive;
    std::vector<unsigned char> bytes = archive.Add("sub\\file.dat", "file in a sub-directory").Add("top.dat", "top").Build();
    EXPECT_EQ(UnpackResult::Ok, UnpackArchive(bytes.data(), static_cast<uint32_t>(bytes.size()), extractionDir,
                                              *script, created));
    for (const VqString& dir : dirs) WriteRemoveDirLine(*script, dir);
    WriteDeleteLine(*script, scriptPath);
    delete script;

    EXPECT_EQ("cd \\\r\n"
              "C:\\TEMP\\OVGSetup0\\wait4pid %1\r\n"
              "del C:\\TEMP\\OVGSetup0\\sub\\file.dat\r\n"
              "del C:\\TEMP\\OVGSetup0\\top.dat\r\n"
              "rmdir C:\\TEMP\\OVGSetup0\\sub\r\n"
              "rmdir C:\\TEMP\\OVGSetup0\r\n"
              "del C:\\TEMP\\0.bat\r\n",
              Read("C:\\TEMP\\0.bat"));
    EXPECT_EQ("file in a sub-directory", Read("C:\\TEMP\\OVGSetup0\\sub\\file.dat"));
    EXPECT_EQ("top", Read("C:\\TEMP\\OVGSetup0\\top.dat"));

#ifdef _WIN32
    // The script really removes everything, itself included.
    char commandLine[] = "cmd.exe /c C:\\TEMP\\0.bat 0";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &si, &pi));
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_FALSE(Exists("C:\\TEMP\\OVGSetup0"));
    EXPECT_FALSE(Exists("C:\\TEMP\\0.bat"));
    EXPECT_TRUE(Exists("C:\\TEMP"));
#endif
}

TEST(CleanUpScript, HeadIsOneLineWhenTheWaitProgramIsThere) {
    ScratchDir dir;
    ASSERT_EQ(0, _mkdir((dir / "x").c_str()));
    testfiles::Write(dir / "x\\wait4pid.exe", "MZ");
    const std::string scriptPath = dir / "s.bat";
    FileStream* script = new FileStream(scriptPath.c_str(), FileStream::AccessWrite | FileStream::OpenCreate);
    WriteScriptHead(*script, VqString((dir / "x\\").c_str()));
    delete script;
    EXPECT_EQ("cd \\\r\n", Read(scriptPath));
}

// The interpreter must read every path back as that one path: unquoted, a blank
// splits it into several names for "del" (deleting whatever those name), and a
// batch file expands percent signs.
TEST(CleanUpScript, PathsReadBackByTheInterpreterAsWritten) {
    struct Case {
        const char* dir;       // extraction directory
        const char* expected;  // the script
    } cases[] = {
        {"C:\\TEMP\\OVGSetup7\\",   // ordinary: as it is
         "cd \\\r\nC:\\TEMP\\OVGSetup7\\wait4pid %1\r\ndel C:\\TEMP\\OVGSetup7\\a.txt\r\nrmdir C:\\TEMP\\OVGSetup7\r\n"},
        {"C:\\My Temp\\100%s\\OVGSetup7\\",   // a blank: quoted; percent signs doubled
         "cd \\\r\n\"C:\\My Temp\\100%%s\\OVGSetup7\\wait4pid\" %1\r\n"
         "del \"C:\\My Temp\\100%%s\\OVGSetup7\\a.txt\"\r\nrmdir \"C:\\My Temp\\100%%s\\OVGSetup7\"\r\n"},
        {"C:\\T%1\\OVGSetup7\\",   // a percent sign alone: doubled, not quoted
         "cd \\\r\nC:\\T%%1\\OVGSetup7\\wait4pid %1\r\ndel C:\\T%%1\\OVGSetup7\\a.txt\r\nrmdir C:\\T%%1\\OVGSetup7\r\n"},
        {"C:\\R&D\\OVGSetup7\\",   // a command separator: quoted
         "cd \\\r\n\"C:\\R&D\\OVGSetup7\\wait4pid\" %1\r\ndel \"C:\\R&D\\OVGSetup7\\a.txt\"\r\n"
         "rmdir \"C:\\R&D\\OVGSetup7\"\r\n"},
        // Beyond ASCII: in the OEM code page the interpreter reads (437: e-diaeresis 0x89,
        // u-diaeresis 0x81), so that it names the ANSI (1252) path "C:\\t\xebmp \xfc\\...".
        {"C:\\t\xebmp \xfc\\OVGSetup7\\",
         "cd \\\r\n\"C:\\t\x89mp \x81\\OVGSetup7\\wait4pid\" %1\r\n"
         "del \"C:\\t\x89mp \x81\\OVGSetup7\\a.txt\"\r\nrmdir \"C:\\t\x89mp \x81\\OVGSetup7\"\r\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string scriptPath = dir / "s.bat";
        FileStream* script = new FileStream(scriptPath.c_str(), FileStream::AccessWrite | FileStream::OpenCreate);
        const std::string x = c.dir;
        WriteScriptHead(*script, VqString(x.c_str()));
        WriteDeleteLine(*script, (x + "a.txt").c_str());
        WriteRemoveDirLine(*script, x.substr(0, x.size() - 1).c_str());
        delete script;
        EXPECT_EQ(c.expected, Read(scriptPath)) << c.dir;
    }
}

}  // namespace

#ifndef _WIN32
// A character that the OEM code page lacks (the euro sign of 1252 is not in
// 437): the line names the path by its short form, which has plain letters
// there; with no short form, the path stays as it is.
TEST(CleanUpScript, PathsTheOemCodePageCannotHoldGoByTheirShortForm) {
    struct Case {
        const wchar_t* shortName;   // the short form of C:\TEMP\<euro>, or null: none
        const char* expected;
    } cases[] = {
        {L"C:\\TEMP\\EURO~1", "del C:\\TEMP\\EURO~1\\a.txt\r\n"},
        {nullptr, "del C:\\TEMP\\\x80\\a.txt\r\n"},
    };
    for (const Case& c : cases) {
        stub::ResetWide();
        if (c.shortName) stub::SetShortName(L"C:\\TEMP\\\u20ac", c.shortName);
        ScratchDir dir;
        const std::string scriptPath = dir / "s.bat";
        FileStream* script = new FileStream(scriptPath.c_str(), FileStream::AccessWrite | FileStream::OpenCreate);
        WriteDeleteLine(*script, "C:\\TEMP\\\x80\\a.txt");
        delete script;
        EXPECT_EQ(c.expected, Read(scriptPath));
    }
    stub::ResetWide();
}
#endif
