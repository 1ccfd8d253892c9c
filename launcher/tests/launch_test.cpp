// The launch sequence and the hand-over, driven through the host stand-in:
// free space and its refusal, the temp path rules, an open setup window, the
// runner's command line, the final wait, and the orderly end of a failed
// hand-over with nothing left behind. The command line's tail needs no
// stand-in and runs under Wine too.
#include <gtest/gtest.h>

#include "launcher/launch.h"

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

#ifndef _WIN32

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <string>
#include <vector>

#include "launcher/handover.h"
#include "launcher/launch.h"
#include "launcher/state.h"
#include "launcher/temp_root.h"
#include "options/option_resource.h"
#include "ovarc/tests/archive_builder.h"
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
        stub::ResetAll();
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
    void TearDown() override { stub::ResetAll(); }
    std::vector<std::string> Tree() {
        std::vector<std::string> out;
        ListTree(root_, "", out);
        return out;
    }
    std::string root_;
};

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
        EXPECT_EQ(RunLauncher(kInstance, L""), c.exitCode) << c.free;
        std::vector<std::string> boxes = LogLines("MessageBoxA|");
        if (c.refusal) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], std::string("MessageBoxA|") + c.refusal + "|Orvane Setup|0x40000");
            EXPECT_EQ(Tree(), std::vector<std::string>{"TEMP"}) << "nothing may be written on refusal";
            EXPECT_TRUE(LogLines("CreateProcessW|").empty());
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(LogLines("CreateProcessW|").size(), 1u);
        }
        TearDown();
    }
}

TEST_F(Launch, RefusalNamesTheFallbackDriveOfANetworkTempPath) {
    stub::SetTempPath("\\\\server\\share\\");
    stub::SetDiskFree('C', 0);
    EXPECT_EQ(RunLauncher(kInstance, L""), kExitNoSpace);
    std::vector<std::string> boxes = LogLines("MessageBoxA|");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("drive C: to run setup!\n(10.0 MB required, only 0.0 MB available)"), std::string::npos);
}

TEST_F(Launch, AnOpenSetupWindowIsRestoredAndNothingElseHappens) {
    HWND open = reinterpret_cast<HWND>(0x1234);
    stub::SetOpenSetupWindow(open, true);
    EXPECT_EQ(RunLauncher(kInstance, L""), kExitOk);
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
    EXPECT_EQ(RunLauncher(kInstance, L""), kExitOk);
    EXPECT_TRUE(LogLines("ShowWindow|").empty());
    EXPECT_EQ(LogLines("SetForegroundWindow|").size(), 1u);
}

TEST_F(Launch, RunnerCommandLineNamesTheLauncherAndTheScriptAndPassesTheTailOn) {
    struct Case {
        const wchar_t* tail;
        const char* expectedEnd;
    } cases[] = {
        {L"", "CleanUp=\"C:\\TEMP\\0.bat\" |C:\\TEMP\\OVGSetup0\\|5"},   // an empty tail leaves one blank
        {L"/S /D=\"C:\\Program Files\\Orvane\"", "CleanUp=\"C:\\TEMP\\0.bat\" /S /D=\"C:\\Program Files\\Orvane\"|C:\\TEMP\\OVGSetup0\\|5"},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(RunLauncher(kInstance, c.tail), kExitOk);
        std::vector<std::string> runs = LogLines("CreateProcessW|");
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0], std::string("CreateProcessW|C:\\TEMP\\OVGSetup0\\Zelvan.exe|Zelvan.exe OVSetup SetupProgram=RADozed Wnd=Normal Server=None "
                                       "Wnd=Maximized ResourceFile=\"C:\\Downloads\\OrvaneSetup.exe\" ") +
                               c.expectedEnd);
        EXPECT_TRUE(handOverStarted);
        char cwd[MAX_PATH];
        ASSERT_NE(_getcwd(cwd, MAX_PATH), nullptr);
        // The runner starts from the extraction directory (its start above names
        // it); the launcher has left it, so the clean-up can remove it even while
        // the launcher is still in its final wait.
        EXPECT_STRNE(cwd, "C:\\TEMP\\OVGSetup0");
        TearDown();
    }
}

TEST_F(Launch, PercentSignsInTheTempPathStayLiteral) {
    _mkdir("C:\\100%d");
    stub::SetTempPath("C:\\100%d\\");
    EXPECT_EQ(RunLauncher(kInstance, L""), kExitOk);
    std::vector<std::string> runs = LogLines("CreateProcessW|");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(runs[0].find("CleanUp=\"C:\\100%d\\0.bat\""), std::string::npos) << runs[0];
    EXPECT_EQ(_access("C:\\100%d\\OVGSetup0", 0), 0);
}

TEST_F(Launch, AMissingTempDirectoryIsCreatedAndRemovedLast) {
    stub::SetTempPath("C:\\NEWTEMP\\");
    stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a\\x.txt", "x").Build());
    EXPECT_EQ(RunLauncher(kInstance, L""), kExitOk);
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
              "move C:\\NEWTEMP\\0.bat C:\\0.bat & rmdir C:\\NEWTEMP & del C:\\0.bat & del C:\\NEWTEMP\\0.bat\r\n");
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
             stub::QueueCreateProcessError(ERROR_FILE_NOT_FOUND);
         },
         kExitPayloadDamaged, true},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange();
        EXPECT_EQ(RunLauncher(kInstance, L""), c.exitCode) << c.name;
        EXPECT_EQ(Tree(), std::vector<std::string>{"TEMP"}) << c.name;
        EXPECT_EQ(LogLines("CreateProcessW|").size(), c.triesRunner ? 1u : 0u) << c.name;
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
    EXPECT_EQ(RunLauncher(kInstance, L""), kExitPayloadDamaged);
    std::vector<std::string> boxes = LogLines("MessageBoxA|");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Dieses Setup-Programm ist besch\xe4" "digt"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("C:\\TEMP\\"), std::string::npos);
}

// Names the ANSI code page (1252 here) cannot hold: the temp folder and the
// launcher's own path by their short forms, the tail unchanged on the wide
// command line. Without a short form the launch ends in order with exit 3.
TEST_F(Launch, NamesBeyondAnsiTravelByTheirShortFormsAndTheTailUnchanged) {
    _mkdir("C:\\TEST~1");
    stub::SetTempPathW(L"C:\\\u0422\u0435\u0441\u0442\\");
    stub::SetShortName(L"C:\\\u0422\u0435\u0441\u0442", L"C:\\TEST~1");
    stub::SetModuleFileNameW(L"C:\\\u041f\u0430\u043f\u043a\u0430 \u65e5\u672c\\OrvaneSetup.exe");
    stub::SetShortName(L"C:\\\u041f\u0430\u043f\u043a\u0430 \u65e5\u672c\\OrvaneSetup.exe", L"C:\\PAPKA~1\\ORVANE~1.EXE");
    stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a.txt", "x").Build());
    EXPECT_EQ(RunLauncher(kInstance, L"\"C:\\\u65e5\u672c\\x\" /S"), kExitOk);
    std::vector<std::string> runs = LogLines("CreateProcessW|");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], "CreateProcessW|C:\\TEST~1\\OVGSetup0\\Zelvan.exe|Zelvan.exe OVSetup SetupProgram=RADozed "
                       "Wnd=Normal Server=None Wnd=Maximized ResourceFile=\"C:\\PAPKA~1\\ORVANE~1.EXE\" "
                       "CleanUp=\"C:\\TEST~1\\0.bat\" \"C:\\\xe6\x97\xa5\xe6\x9c\xac\\x\" /S|C:\\TEST~1\\OVGSetup0\\|5");
    EXPECT_EQ(_access("C:\\TEST~1\\0.bat", 0), 0);
    EXPECT_EQ(_access("C:\\TEST~1\\OVGSetup0\\a.txt", 0), 0);
}

TEST_F(Launch, ANameWithoutShortFormEndsInOrderWithExitThree) {
    struct Case {
        const char* name;
        const wchar_t* temp;     // null: C:\TEMP\ as set up
        const wchar_t* module;   // null: the ASCII one set up
        const char* named;       // the folder the message names, as ANSI shows it
    } cases[] = {
        {"temp folder", L"C:\\\u0422\u0435\u0441\u0442\\", nullptr, "C:\\????\\"},
        {"launcher's folder", nullptr, L"C:\\\u65e5\u672c\\OrvaneSetup.exe", "C:\\??\\"},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.temp) stub::SetTempPathW(c.temp);
        if (c.module) {
            stub::SetModuleFileNameW(c.module);
            // What the ANSI call shows of it.
            std::string ansi = std::string(c.named) + "OrvaneSetup.exe";
            stub::SetModuleFileName(ansi.c_str());
        }
        stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a\\x.txt", "x").Build());
        EXPECT_EQ(RunLauncher(kInstance, L""), kExitCannotWrite) << c.name;
        EXPECT_EQ(Tree(), std::vector<std::string>{"TEMP"}) << c.name;
        EXPECT_TRUE(LogLines("CreateProcessW|").empty()) << c.name;
        std::vector<std::string> boxes = LogLines("MessageBoxA|");
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_NE(boxes[0].find(std::string("Setup cannot use the folder ") + c.named + ".\n"), std::string::npos)
            << boxes[0];
        EXPECT_NE(boxes[0].find("no short (8.3) names"), std::string::npos) << boxes[0];
        TearDown();
    }
}

TEST_F(Launch, AModulePathLongerThanTheOldBufferIsPassedWhole) {
    std::string folder = "C:\\Downloads";
    while (folder.size() < 300) folder += "\\deeper";
    const std::string path = folder + "\\OrvaneSetup.exe";
    stub::SetModuleFileName(path.c_str());
    EXPECT_EQ(RunLauncher(kInstance, L""), kExitOk);
    std::vector<std::string> runs = LogLines("CreateProcessW|");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(runs[0].find("ResourceFile=\"" + path + "\" "), std::string::npos) << runs[0];
}

// Starting the runner: refusals that are the machine's, not the download's,
// end with exit 4 and the system's reason. A scanner holding the fresh file
// is waited out for a few seconds.
TEST_F(Launch, RunnerStartFailuresAreToldApartAndRetried) {
    struct Case {
        const char* name;
        std::vector<DWORD> createErrors;
        int exitCode;
        size_t createCalls;
        const char* reason;   // in the one message; null: no message
    } cases[] = {
        {"sharing violation, then started", {32, 32, 32}, kExitOk, 4, nullptr},
        {"access denied for good", std::vector<DWORD>(13, 5), kExitCannotStart, 13, "Access is denied."},
        {"runner missing: the download is damaged", {2}, kExitPayloadDamaged, 1, nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a\\x.txt", "x").Build());
        for (DWORD e : c.createErrors) stub::QueueCreateProcessError(e);
        EXPECT_EQ(RunLauncher(kInstance, L"/S"), c.exitCode) << c.name;
        EXPECT_EQ(LogLines("CreateProcessW|").size(), c.createCalls) << c.name;
        EXPECT_TRUE(LogLines("ShellExecuteExW|").empty()) << c.name;
        std::vector<std::string> boxes = LogLines("MessageBoxA|");
        if (c.exitCode == kExitOk) {
            EXPECT_TRUE(boxes.empty()) << c.name;
            EXPECT_TRUE(handOverStarted) << c.name;
        } else {
            EXPECT_EQ(Tree(), std::vector<std::string>{"TEMP"}) << c.name;
            EXPECT_FALSE(handOverStarted) << c.name;
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            if (c.reason) {
                EXPECT_NE(boxes[0].find(std::string("The setup program could not be started:\n") + c.reason +
                                        "\n\nNothing has been installed and nothing was left in C:\\TEMP\\."),
                          std::string::npos)
                    << boxes[0];
            }
        }
        TearDown();
    }
}

// A runner that needs rights the launcher lacks (740) is never started
// through the shell, which would run it elevated out of the user's temp
// folder. Everything unpacked goes, and the launcher starts itself again
// with the verb "runas": its own full path as the system gives it, its
// arguments unchanged. It then ends with 0, or in deployment mode with the
// elevated instance's code. A declined prompt ends with 4 and no message.
TEST_F(Launch, ARunnerThatNeedsRightsRestartsTheLauncherElevated) {
    const std::string runAs = "ShellExecuteExW|runas|";
    struct Case {
        const char* name;
        bool elevated;
        bool tokenFails;
        bool deployment;
        std::vector<DWORD> shellErrors;
        int exitCode;
        bool restarts;         // the shell was asked to start the launcher
        const char* reason;    // in the one message; null: no message
        bool wideModule = false;
    } cases[] = {
        {"not elevated: restarts itself", false, false, false, {}, kExitOk, true, nullptr},
        {"deployment mode: the elevated instance's code", false, false, true, {}, 3010, true, nullptr},
        {"a folder ANSI cannot hold: the wide path", false, false, false, {}, kExitOk, true, nullptr, true},
        {"prompt declined", false, false, false, {ERROR_CANCELLED}, kExitCannotStart, true, nullptr},
        {"prompt declined in deployment mode", false, false, true, {ERROR_CANCELLED}, kExitCannotStart, true, nullptr},
        {"shell refuses", false, false, false, {ERROR_ACCESS_DENIED}, kExitCannotStart, true, "Access is denied."},
        // An elevated launcher meeting 740 (no second restart) unpacks under the
        // system's temp folder: Protect.AnElevatedLauncherMeetingElevationRequiredRestartsNothing.
        // A token that cannot be read ends before anything is unpacked (Protect).
    };
    const std::wstring tail = L"/S /D=\"C:\\Program Files\\Orvane\" \u65e5\u672c";
    for (const Case& c : cases) {
        SetUp();
        stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a\\x.txt", "x").Build());
        if (c.deployment) stub::AddResource(option_resource::kType, option_resource::kName,
                                            option_resource::Header(option_resource::kWaitForRunner));
        std::string module = "C:\\Downloads\\OrvaneSetup.exe";
        if (c.wideModule) {
            stub::SetModuleFileNameW(L"C:\\\u041f\u0430\u043f\u043a\u0430\\OrvaneSetup.exe");
            stub::SetShortName(L"C:\\\u041f\u0430\u043f\u043a\u0430", L"C:\\PAPKA~1");
            module = "C:\\\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0\\OrvaneSetup.exe";
        }
        stub::SetElevated(c.elevated);
        stub::SetTokenFails(c.tokenFails);
        stub::SetRunnerExitCode(3010);   // what the elevated instance ends with
        stub::QueueCreateProcessError(ERROR_ELEVATION_REQUIRED);
        for (DWORD e : c.shellErrors) stub::QueueShellExecuteError(e);
        EXPECT_EQ(RunLauncher(kInstance, tail.c_str()), c.exitCode) << c.name;

        // The runner was tried once, and only ever by CreateProcessW.
        EXPECT_EQ(LogLines("CreateProcessW|").size(), 1u) << c.name;
        std::vector<std::string> shell = LogLines("ShellExecuteExW|");
        ASSERT_EQ(shell.size(), c.restarts ? 1u : 0u) << c.name;
        if (c.restarts) {
            EXPECT_EQ(shell[0], runAs + module + "|/S /D=\"C:\\Program Files\\Orvane\" \xe6\x97\xa5\xe6\x9c\xac||5|0x540")
                << c.name;
        }
        // Nothing of this run is left, whatever came of the restart.
        EXPECT_EQ(Tree(), std::vector<std::string>{"TEMP"}) << c.name;
        EXPECT_EQ(stub::OpenHandleCount(), 0) << c.name;
        EXPECT_FALSE(handOverStarted) << c.name;
        std::vector<std::string> boxes = LogLines("MessageBoxA|");
        if (!c.reason) {
            EXPECT_TRUE(boxes.empty()) << c.name;
        } else {
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            EXPECT_NE(boxes[0].find(std::string("The setup program could not be started:\n") + c.reason +
                                    "\n\nNothing has been installed and nothing was left in C:\\TEMP\\."),
                      std::string::npos)
                << boxes[0];
        }
        if (c.restarts && c.shellErrors.empty()) {
            // Deployment mode waits for the elevated instance, without spinning;
            // either way its handle is closed once.
            EXPECT_EQ(stub::Waits().msgWaits, c.deployment ? 1 : 0) << c.name;
            EXPECT_EQ(stub::Waits().finiteMsgWaits, 0) << c.name;
            EXPECT_EQ(stub::Waits().closes, 1) << c.name;
        }
        TearDown();
    }
}

// After a refused start the unpacked files go again. One that a scanner still
// holds is tried again for a while; one that stays is not passed off as gone.
TEST_F(Launch, AFileThatCannotBeRemovedAtOnceIsTriedAgainAndNeverClaimedGone) {
    struct Case {
        const char* name;
        int deleteFailures;   // -1: the file never goes
        const char* closing;  // the message's last paragraph
    } cases[] = {
        {"held for a while", 5, "Nothing has been installed and nothing was left in C:\\TEMP\\."},
        {"held for good", -1, "Nothing has been installed, but some of its files could not be removed from C:\\TEMP\\."},
    };
    for (const Case& c : cases) {
        SetUp();
        stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a\\x.txt", "x").Build());
        for (int i = 0; i < 13; ++i) stub::QueueCreateProcessError(5);   // access denied for good
        stub::FailDelete("C:\\TEMP\\OVGSetup0\\a\\x.txt", c.deleteFailures);
        EXPECT_EQ(RunLauncher(kInstance, L"/S"), kExitCannotStart) << c.name;
        std::vector<std::string> boxes = LogLines("MessageBoxA|");
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_NE(boxes[0].find(std::string("Access is denied.\n\n") + c.closing), std::string::npos)
            << c.name << ": " << boxes[0];
        if (c.deleteFailures < 0) {
            // Only the held file and the folders above it stay; the script is gone.
            EXPECT_EQ(_access("C:\\TEMP\\OVGSetup0\\a\\x.txt", 0), 0) << c.name;
            EXPECT_NE(_access("C:\\TEMP\\0.bat", 0), 0) << c.name;
        } else {
            EXPECT_EQ(Tree(), std::vector<std::string>{"TEMP"}) << c.name;
        }
        TearDown();
    }
}

TEST_F(Launch, ACommandLineTooLongForTheSystemIsRefusedBeforeAnyStart) {
    stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a\\x.txt", "x").Build());
    std::wstring tail(32767, L'a');
    EXPECT_EQ(RunLauncher(kInstance, tail.c_str()), kExitCannotStart);
    EXPECT_TRUE(LogLines("CreateProcessW|").empty());
    EXPECT_EQ(Tree(), std::vector<std::string>{"TEMP"});
    std::vector<std::string> boxes = LogLines("MessageBoxA|");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("could not be started:\nThe filename or extension is too long.\n"), std::string::npos)
        << boxes[0];
}

// A temp folder that TMP named but that did not exist is made by the launch;
// an orderly end takes it back too (files, then the script, then folders).
TEST_F(Launch, AFailedLaunchRemovesTheTempFoldersItMade) {
    stub::SetTempPath("C:\\NEW\\DEEP\\");
    stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a\\x.txt", "x").Build());
    stub::AddResource("OVArc", "SETUPBASE", ArchiveBuilder().Add("..\\evil", "x").Build());
    EXPECT_EQ(RunLauncher(kInstance, L""), kExitPayloadDamaged);
    EXPECT_EQ(Tree(), std::vector<std::string>{"TEMP"});
}

// Beyond the fixed 10 MB: the drive must take what the six archives unpack
// to; that figure is then the one "required".
TEST_F(Launch, FreeSpaceBelowWhatThePayloadUnpacksToIsRefused) {
    const std::string big(6 * 1048576, '\0');
    struct Case {
        ULONGLONG free;
        int exitCode;
        const char* refusal;
    } cases[] = {
        {11 * 1048576ull, kExitNoSpace,
         "Insufficient space on drive C: to run setup!\n(12.0 MB required, only 11.0 MB available)"},
        {12 * 1048576ull + 5, kExitOk, nullptr},   // 12 MB and the two small files
        {9 * 1048576ull, kExitNoSpace,
         "Insufficient space on drive C: to run setup!\n(12.0 MB required, only 9.0 MB available)"},
    };
    for (const Case& c : cases) {
        SetUp();
        stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("one.bin", big).Add("a.txt", "ab").Build());
        stub::AddResource("OVArc", "OVVERSION", ArchiveBuilder().Add("two.bin", big).Add("b.txt", "abc").Build());
        // Left packed: not counted.
        stub::AddResource("OVArc", "APPBASE", ArchiveBuilder().Add("three.bin", big).Build());
        stub::SetDiskFree('C', c.free);
        EXPECT_EQ(RunLauncher(kInstance, L""), c.exitCode) << c.free;
        std::vector<std::string> boxes = LogLines("MessageBoxA|");
        if (c.refusal) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], std::string("MessageBoxA|") + c.refusal + "|Orvane Setup|0x40000");
            EXPECT_EQ(Tree(), std::vector<std::string>{"TEMP"});
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        TearDown();
    }
}

// A name that someone takes between its test and its creation is never used:
// the choice moves on, and what the other one made stays untouched.
TEST_F(Launch, ANameTakenMeanwhileMovesTheChoiceOn) {
    struct Case {
        const char* name;
        const char* planted;
        const char* content;        // null: a directory
        const char* notScript;      // the script is not this one
        const char* notDirectory;   // the extraction directory is not this one
    } cases[] = {
        {"script", "C:\\TEMP\\0.bat", "someone else's", "C:\\TEMP\\0.bat", nullptr},
        {"extraction directory", "C:\\TEMP\\OVGSetup0", nullptr, nullptr, "C:\\TEMP\\OVGSetup0\\"},
    };
    for (const Case& c : cases) {
        SetUp();
        stub::PlantBeforeCreate(c.planted, c.content);
        EXPECT_EQ(RunLauncher(kInstance, L""), kExitOk) << c.name;
        std::vector<std::string> runs = LogLines("CreateProcessW|");
        ASSERT_EQ(runs.size(), 1u) << c.name;
        if (c.notScript) {
            EXPECT_EQ(runs[0].find(std::string("CleanUp=\"") + c.notScript), std::string::npos) << runs[0];
            const size_t at = runs[0].find("CleanUp=\"") + 9;
            const std::string script = runs[0].substr(at, runs[0].find('"', at) - at);
            EXPECT_EQ(_access(script.c_str(), 0), 0) << script;
            HANDLE h = CreateFileA(c.planted, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            char buffer[64];
            DWORD got = 0;
            ReadFile(h, buffer, sizeof buffer, &got, nullptr);
            CloseHandle(h);
            EXPECT_EQ(std::string(buffer, got), c.content) << "the other one's file was changed";
        }
        if (c.notDirectory) {
            EXPECT_EQ(runs[0].find(std::string("|") + c.notDirectory + "|"), std::string::npos) << runs[0];
            const size_t at = runs[0].rfind("|C:\\TEMP\\OVGSetup");
            ASSERT_NE(at, std::string::npos) << runs[0];
            const std::string directory = runs[0].substr(at + 1, runs[0].find('|', at + 1) - at - 1);
            EXPECT_EQ(_access(directory.c_str(), 0), 0) << directory;
            EXPECT_EQ(_access(c.planted, 0), 0);
        }
        TearDown();
    }
}

// A close sent to the splash from another thread while the launcher unpacks
// reaches it inside the paint pump (no PeekMessageA filter holds sent
// messages back). It is only remembered: the confirmation comes in the final
// wait, once the runner has started. No lets the launch end as usual; Yes
// ends the process with 0 and leaves a complete hand-over, not half a folder.
namespace closing {
std::atomic<bool> g_senderReturned{false};
bool g_senderStarted = false;
bool g_closeWhileUnpacking = false;   // the splash got the close with unpacking under way

bool Unpacking() {
    return _access("C:\\TEMP\\OVGSetup0\\a.txt", 0) == 0 && _access("C:\\TEMP\\OVGSetup0\\z.txt", 0) != 0;
}

// The splash's window procedure, and the other thread's close at the first
// paint pump after an entry: the sender is started, and this thread goes on
// only once its message waits.
LRESULT ToSplash(const MSG* m) {
    if (m->message == WM_CLOSE) g_closeWhileUnpacking = Unpacking();
    if (m->message == WM_PAINT && !g_senderStarted && Unpacking()) {
        g_senderStarted = true;
        HWND splash = m->hwnd;
        std::thread([splash] {
            SendMessageA(splash, WM_CLOSE, 0, 0);
            g_senderReturned = true;
        }).detach();
        while (stub::PendingSentMessages() == 0) std::this_thread::yield();
        stub::QueueMessage(*m);   // a paint for the pump's next look at the queue
    }
    DLGPROC proc = stub::DialogProc();
    return proc ? proc(m->hwnd, m->message, m->wParam, m->lParam) : 0;
}

long IndexOf(const char* prefix) {
    const std::vector<std::string>& log = stub::GuiLog();
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].compare(0, std::strlen(prefix), prefix) == 0) return static_cast<long>(i);
    return -1;
}

const char kConfirmation[] = "MessageBoxA|You are about to interrupt the Orvane download.";

void Arrange() {
    g_senderReturned = false;
    g_senderStarted = false;
    g_closeWhileUnpacking = false;
    stub::SetDialogCreateFails(false);
    stub::SetDispatchHook(ToSplash);
    MSG paint = {};
    paint.hwnd = stub::DialogWindow();
    paint.message = WM_PAINT;
    stub::QueueMessage(paint);   // the first paint: ends the splash phase
    stub::QueueMessage(paint);   // taken by the paint pump during unpacking
    stub::AddResource("OVArc", "BASE",
                      ArchiveBuilder().Add("a.txt", "a").Add("m\\b.txt", std::string(3000, 'b')).Add("z.txt", "z").Build());
}

// Written as the process ends: where the confirmation came, and what the
// hand-over had left on the disk by then.
void ReportAtExit() {
    const long box = IndexOf(kConfirmation), runner = IndexOf("CreateProcessW|");
    std::string script;
    HANDLE h = CreateFileA("C:\\TEMP\\0.bat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        char buffer[4096];
        DWORD got = 0;
        ReadFile(h, buffer, sizeof buffer, &got, nullptr);
        CloseHandle(h);
        script.assign(buffer, got);
    }
    const std::string last = "\r\ndel C:\\TEMP\\0.bat\r\n";   // the script's own line ends it
    const bool complete = script.size() > last.size() &&
                          script.compare(script.size() - last.size(), last.size(), last) == 0 &&
                          _access("C:\\TEMP\\OVGSetup0\\z.txt", 0) == 0;
    std::fprintf(stderr, "close seen while unpacking: %s; confirmation after the runner's start: %s; hand-over complete: %s\n",
                 g_closeWhileUnpacking ? "yes" : "no", box > runner && runner >= 0 ? "yes" : "no",
                 complete ? "yes" : "no");
}
}  // namespace closing

TEST_F(Launch, ACloseSentWhileUnpackingIsAnsweredOnlyInTheFinalWait) {
    closing::Arrange();
    stub::QueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(RunLauncher(kInstance, L""), kExitOk);
    EXPECT_TRUE(closing::g_closeWhileUnpacking) << "the close must reach the splash during unpacking";
    // The sender was released when the splash had taken the close; its thread
    // may only now get to run.
    for (int i = 0; i < 10000 && !closing::g_senderReturned; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(closing::g_senderReturned) << "the sender was never answered";
    ASSERT_EQ(LogLines("MessageBoxA|").size(), 1u);
    const long box = closing::IndexOf(closing::kConfirmation);
    ASSERT_GE(box, 0) << LogLines("MessageBoxA|")[0];
    EXPECT_GT(box, closing::IndexOf("CreateProcessW|"));
    EXPECT_GT(box, closing::IndexOf("DestroyWindow|"));
    EXPECT_EQ(_access("C:\\TEMP\\OVGSetup0\\z.txt", 0), 0);
}

TEST_F(Launch, ACloseSentWhileUnpackingAndConfirmedEndsAfterACompleteHandOver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            closing::Arrange();
            stub::QueueMessageBoxAnswer(IDYES);
            std::atexit(closing::ReportAtExit);
            RunLauncher(kInstance, L"");
            std::fprintf(stderr, "the launch returned without the confirmation\n");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0),
        "close seen while unpacking: yes; confirmation after the runner's start: yes; hand-over complete: yes");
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
        EXPECT_EQ(RunLauncher(kInstance, L""), kExitOk);
        DWORD elapsed = timeGetTime() - c.start;
        EXPECT_GE(elapsed, 5000u) << c.start;
        EXPECT_LT(elapsed, 5100u) << c.start;
        EXPECT_EQ(LogLines("DestroyWindow|").size(), 1u);
        TearDown();
    }
}

}  // namespace

#endif  // !_WIN32
