// The launch sequence and the hand-over, driven through the host stand-in:
// free space and its refusal, the temp path rules, an open setup window, the
// runner's command line, the final wait, and the orderly end of a failed
// hand-over with nothing left behind.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <dirent.h>

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

#include "launcher/handover.h"
#include "launcher/launch.h"
#include "launcher/state.h"
#include "launcher/tests/archive_builder.h"
#include "strings/VqString.h"
#include "win.h"

namespace {

HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(0x400000);

// Everything below the host directory, as relative paths (sorted).
void ListTree(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        out.push_back(prefix + name);
        if (e->d_type == DT_DIR) ListTree(dir + "/" + name, prefix + name + "/", out);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
}

std::vector<std::string> LogLines(const char* prefix) {
    std::vector<std::string> found;
    for (const std::string& line : stub::GuiLog())
        if (line.compare(0, strlen(prefix), prefix) == 0) found.push_back(line);
    return found;
}

class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        stub::ResetBase();
        stub::ResetFiles();
        stub::ResetGui();
        stub::ResetGdi();
        root_ = stub::MakeScratchDir();
        stub::SetDriveRoot('C', root_.c_str());
        _mkdir("C:\\TEMP");
        stub::SetTempPath("C:\\TEMP\\");
        stub::SetModuleFileName("C:\\Downloads\\OrvaneSetup.exe");
        // No splash window: the sequence then neither waits for a paint nor at the end.
        stub::SetDialogCreateFails(true);
        splashWindow = nullptr;
        awaitingFirstPaint = 1;
        handOverStarted = false;
        splashAlive = 1;
    }
    void TearDown() override {
        stub::ResetFiles();
        stub::ResetGdi();
        stub::ResetGui();
        stub::ResetBase();
    }
    std::vector<std::string> Tree() {
        std::vector<std::string> out;
        ListTree(root_, "", out);
        return out;
    }
    std::string root_;
};

TEST(CommandLineTail, SkipsTheProgramNameAndTheBlanksAfterIt) {
    struct Case {
        const char* commandLine;
        const char* tail;
    } cases[] = {
        {"OrvaneSetup.exe", ""},
        {"OrvaneSetup.exe /S", "/S"},
        {"\"C:\\My Downloads\\OrvaneSetup.exe\" /D=\"C:\\x y\"  a", "/D=\"C:\\x y\"  a"},
        {"\"C:\\a b\\OrvaneSetup.exe\"/S", "/S"},          // nothing needs to follow the closing quote
        {"\"unterminated quote /S", ""},                    // the quote runs to the end
        {"OrvaneSetup.exe \t\x01 x ", "x "},                // blanks and controls skipped, the rest kept
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(SkipProgramName(c.commandLine), c.tail) << c.commandLine;
}

TEST_F(Launch, FreeBytesPreferTheExtendedQueryAndFallBackToTheOldOne) {
    stub::SetDiskFree('C', 123456789ull, 999999999ull, 4000000000ull);
    EXPECT_EQ(GetDriveFreeBytes("C:"), 123456789.0);   // the caller's share, not all free space

    stub::SetProcAvailable("GetDiskFreeSpaceExA", false);
    stub::SetDiskGeometry('C', 8, 512);
    stub::SetDiskFree('C', 4096ull * 1000);
    EXPECT_EQ(GetDriveFreeBytes("C:"), 8.0 * 512.0 * 1000.0);

    // A drive that does not exist: 0 from either query.
    EXPECT_EQ(GetDriveFreeBytes("Q:"), 0.0);
    stub::SetProcAvailable("GetDiskFreeSpaceExA", true);
    EXPECT_EQ(GetDriveFreeBytes("Q:"), 0.0);
}

TEST_F(Launch, TempPathMustBeADrivePathOrFallsBackToC) {
    struct Case {
        const char* platform;   // null: GetTempPathA fails
        const char* used;
    } cases[] = {
        {"D:\\Temp\\", "D:\\Temp\\"},
        {"\\\\server\\share\\", "C:\\"},
        {"D:Temp\\", "C:\\"},
        {nullptr, "C:\\"},
    };
    for (const Case& c : cases) {
        stub::SetTempPath(c.platform);
        char path[MAX_PATH];
        ReadTempPath(path);
        EXPECT_STREQ(path, c.used) << (c.platform ? c.platform : "(fails)");
    }
}

TEST_F(Launch, FreeSpaceThresholdIsExactToTheByte) {
    struct Case {
        ULONGLONG free;
        int exitCode;
        const char* refusal;   // null: no refusal
    } cases[] = {
        {10485760ull, kExitOk, nullptr},
        {10485759ull, kExitNoSpace,
         "Insufficient space on drive C: to run setup!\n(10.0 MB required, only 10.0 MB available)"},
        {3355443ull, kExitNoSpace,
         "Insufficient space on drive C: to run setup!\n(10.0 MB required, only 3.2 MB available)"},
    };
    for (const Case& c : cases) {
        SetUp();
        stub::SetDiskFree('C', c.free);
        EXPECT_EQ(RunLauncher(kInstance, ""), c.exitCode) << c.free;
        std::vector<std::string> boxes = LogLines("MessageBoxA|");
        if (c.refusal) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], std::string("MessageBoxA|") + c.refusal + "|Orvane Setup|0x40000");
            EXPECT_EQ(Tree(), std::vector<std::string>{"TEMP"}) << "nothing may be written on refusal";
            EXPECT_TRUE(LogLines("CreateProcessA|").empty());
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(LogLines("CreateProcessA|").size(), 1u);
        }
        TearDown();
    }
}

TEST_F(Launch, RefusalNamesTheFallbackDriveOfANetworkTempPath) {
    stub::SetTempPath("\\\\server\\share\\");
    stub::SetDiskFree('C', 0);
    EXPECT_EQ(RunLauncher(kInstance, ""), kExitNoSpace);
    std::vector<std::string> boxes = LogLines("MessageBoxA|");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("drive C: to run setup!\n(10.0 MB required, only 0.0 MB available)"), std::string::npos);
}

TEST_F(Launch, AnOpenSetupWindowIsRestoredAndNothingElseHappens) {
    HWND open = reinterpret_cast<HWND>(0x1234);
    stub::SetOpenSetupWindow(open, true);
    EXPECT_EQ(RunLauncher(kInstance, ""), kExitOk);
    std::vector<std::string> expected = {
        "FindWindowA|AfxFrameOrView42|Orvane Setup",
        "IsIconic|0x1234",
        "ShowWindow|0x1234|9",
        "SetForegroundWindow|0x1234",
    };
    EXPECT_EQ(stub::GuiLog(), expected);
    EXPECT_EQ(Tree(), std::vector<std::string>{"TEMP"});
}

TEST_F(Launch, AnOpenSetupWindowThatIsNotMinimizedIsOnlyRaised) {
    stub::SetOpenSetupWindow(reinterpret_cast<HWND>(0x1234), false);
    EXPECT_EQ(RunLauncher(kInstance, ""), kExitOk);
    EXPECT_TRUE(LogLines("ShowWindow|").empty());
    EXPECT_EQ(LogLines("SetForegroundWindow|").size(), 1u);
}

TEST_F(Launch, RunnerCommandLineNamesTheLauncherAndTheScriptAndPassesTheTailOn) {
    struct Case {
        const char* tail;
        const char* expectedEnd;
    } cases[] = {
        {"", "CleanUp=\"C:\\TEMP\\0.bat\" |C:\\TEMP\\OVGSetup0\\|5"},   // an empty tail leaves one blank
        {"/S /D=\"C:\\Program Files\\Orvane\"", "CleanUp=\"C:\\TEMP\\0.bat\" /S /D=\"C:\\Program Files\\Orvane\"|C:\\TEMP\\OVGSetup0\\|5"},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(RunLauncher(kInstance, c.tail), kExitOk);
        std::vector<std::string> runs = LogLines("CreateProcessA|");
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0], std::string("CreateProcessA|C:\\TEMP\\OVGSetup0\\Zelvan.exe|Zelvan.exe OVSetup SetupProgram=RADozed Wnd=Normal Server=None "
                                       "Wnd=Maximized ResourceFile=\"C:\\Downloads\\OrvaneSetup.exe\" ") +
                               c.expectedEnd);
        EXPECT_TRUE(handOverStarted);
        char cwd[MAX_PATH];
        ASSERT_NE(_getcwd(cwd, MAX_PATH), nullptr);
        EXPECT_STREQ(cwd, "C:\\TEMP\\OVGSetup0");   // the runner starts from the extraction directory
        TearDown();
    }
}

TEST_F(Launch, PercentSignsInTheTempPathStayLiteral) {
    _mkdir("C:\\100%d");
    stub::SetTempPath("C:\\100%d\\");
    EXPECT_EQ(RunLauncher(kInstance, ""), kExitOk);
    std::vector<std::string> runs = LogLines("CreateProcessA|");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(runs[0].find("CleanUp=\"C:\\100%d\\0.bat\""), std::string::npos) << runs[0];
    EXPECT_EQ(_access("C:\\100%d\\OVGSetup0", 0), 0);
}

TEST_F(Launch, AMissingTempDirectoryIsCreatedAndRemovedLast) {
    stub::SetTempPath("C:\\NEWTEMP\\");
    stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a\\x.txt", "x").Build());
    EXPECT_EQ(RunLauncher(kInstance, ""), kExitOk);
    std::string script;
    {
        HANDLE h = CreateFileA("C:\\NEWTEMP\\0.bat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        char buffer[1024];
        DWORD got = 0;
        ReadFile(h, buffer, sizeof buffer, &got, nullptr);
        CloseHandle(h);
        script.assign(buffer, got);
    }
    EXPECT_EQ(script,
              "cd \\\r\n"
              "C:\\NEWTEMP\\OVGSetup0\\wait4pid %1\r\n"
              "del C:\\NEWTEMP\\OVGSetup0\\a\\x.txt\r\n"
              "rmdir C:\\NEWTEMP\\OVGSetup0\\a\r\n"
              "rmdir C:\\NEWTEMP\\OVGSetup0\r\n"
              "rmdir C:\\NEWTEMP\r\n"
              "del C:\\NEWTEMP\\0.bat\r\n");
}

// A failed hand-over ends in order: the runner is not started, the user is
// told once, the exit code says why, and nothing of the run stays on the disk.
TEST_F(Launch, FailuresEndInOrderWithNothingLeftBehind) {
    struct Case {
        const char* name;
        void (*arrange)();
        int exitCode;
        bool triesRunner = false;   // the runner's start is attempted, and fails
    } cases[] = {
        {"damaged stream",
         [] {
             ArchiveBuilder b;
             b.Add("top.txt", "first file").Add("sub\\deep\\data.bin", std::string(5000, 'z'));
             std::vector<unsigned char> archive = b.Build();
             uint32_t directory = archive[0] | archive[1] << 8 | archive[2] << 16 | uint32_t(archive[3]) << 24;
             archive[directory - 10] ^= 0xFF;   // inside the last entry's stream
             stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("ok.txt", "fine").Build());
             stub::AddResource("OVArc", "SETUPBASE", archive);
         },
         kExitPayloadDamaged},
        {"unsafe name",
         [] { stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("..\\evil.txt", "x").Build()); },
         kExitPayloadDamaged},
        {"malformed directory",
         [] {
             std::vector<unsigned char> archive = ArchiveBuilder().Add("a.txt", "x").Build();
             ArchiveBuilder::SetU32(archive, 0, 0xFFFFFF00u);
             stub::AddResource("OVArc", "BASE", archive);
         },
         kExitPayloadDamaged},
        {"disk full while unpacking",
         [] {
             stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a\\big.bin", std::string(100000, 'q')).Build());
             stub::FailWritesAfter(5000);
         },
         kExitCannotWrite},
        {"script cannot be created",
         [] { stub::FailCreate("C:\\TEMP\\0.bat"); },
         kExitCannotWrite},
        {"extraction directory cannot be created",
         [] { stub::FailMkdir("C:\\TEMP\\OVGSetup"); },
         kExitCannotWrite},
        {"runner cannot be started",
         [] {
             stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a\\x.txt", "x").Build());
             stub::SetCreateProcessFails(true);
         },
         kExitPayloadDamaged, true},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange();
        EXPECT_EQ(RunLauncher(kInstance, ""), c.exitCode) << c.name;
        EXPECT_EQ(Tree(), std::vector<std::string>{"TEMP"}) << c.name;
        EXPECT_EQ(LogLines("CreateProcessA|").size(), c.triesRunner ? 1u : 0u) << c.name;
        EXPECT_FALSE(handOverStarted) << c.name;
        std::vector<std::string> boxes = LogLines("MessageBoxA|");
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_NE(boxes[0].find("|Orvane Setup|0x40010"), std::string::npos) << boxes[0];
        EXPECT_EQ(stub::OpenHandleCount(), 0) << c.name;
        TearDown();
    }
}

TEST_F(Launch, FailureTextFollowsTheUserLanguage) {
    stub::SetLangIds(0x0407, 0x0409);   // German
    stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("..\\x", "x").Build());
    EXPECT_EQ(RunLauncher(kInstance, ""), kExitPayloadDamaged);
    std::vector<std::string> boxes = LogLines("MessageBoxA|");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Dieses Setup-Programm ist besch\xe4" "digt"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("C:\\TEMP\\"), std::string::npos);
}

// The final wait: at most 5000 ms of the millisecond counter, also when the
// counter wraps around during the wait.
TEST_F(Launch, FinalWaitEndsAfterFiveSecondsAcrossTheCounterWrap) {
    struct Case {
        DWORD start;
    } cases[] = {{1000}, {0xFFFFF000u}, {0xFFFFFFFFu - 4999}};
    for (const Case& c : cases) {
        SetUp();
        stub::SetDialogCreateFails(false);
        // The first paint ends the splash phase; the splash then stays up.
        stub::SetDispatchHook([](const MSG* m) -> LRESULT {
            DLGPROC proc = stub::DialogProc();
            return proc ? proc(m->hwnd, m->message, m->wParam, m->lParam) : 0;
        });
        MSG paint = {};
        paint.message = WM_PAINT;
        stub::QueueMessage(paint);
        stub::SetTime(c.start);
        stub::AdvanceTimePerCall(7);
        EXPECT_EQ(RunLauncher(kInstance, ""), kExitOk);
        DWORD elapsed = timeGetTime() - c.start;
        EXPECT_GE(elapsed, 5000u) << c.start;
        EXPECT_LT(elapsed, 5100u) << c.start;
        EXPECT_EQ(LogLines("DestroyWindow|").size(), 1u);
        TearDown();
    }
}

}  // namespace

#endif  // !_WIN32
