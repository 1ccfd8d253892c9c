// Deployment mode through the host stand-in: the option resource read as
// present, absent or garbled, the runner's exit code handed back unchanged,
// a wait that blocks instead of spinning, failures that end with their exit
// code without a message box, and the launch log. The log record's parsing
// needs no stand-in and runs under Wine too.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "launcher/deploy.h"
#include "options/option_resource.h"
#include "win.h"

namespace {

std::vector<BYTE> Option(const std::string& magic, DWORD flags, size_t keep = 8, const std::string& more = "") {
    std::vector<BYTE> bytes(magic.begin(), magic.end());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(flags >> (8 * i)));
    bytes.insert(bytes.end(), more.begin(), more.end());
    bytes.resize(keep + more.size());
    return bytes;
}

// The option with records appended: each a kind, a byte count, the bytes and
// one zero byte when the count is odd.
struct Record {
    WORD kind;
    std::string bytes;
    int lengthDelta = 0;   // added to the stored count (a damaged record)
};
std::vector<BYTE> OptionWith(DWORD flags, const std::vector<Record>& records, size_t cut = 0) {
    std::vector<BYTE> out = Option("OVOP", flags);
    for (const Record& r : records) {
        const int length = static_cast<int>(r.bytes.size()) + r.lengthDelta;
        out.push_back(static_cast<BYTE>(r.kind));
        out.push_back(static_cast<BYTE>(r.kind >> 8));
        out.push_back(static_cast<BYTE>(length));
        out.push_back(static_cast<BYTE>(length >> 8));
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        if (r.bytes.size() & 1) out.push_back(0);
    }
    out.resize(out.size() - cut);
    return out;
}
std::vector<BYTE> LogOption(DWORD flags, const std::string& path) { return OptionWith(flags, {{1, path}}); }

}  // namespace

TEST(DeployLogRecord, LogPathRecordIsReadOnlyWhenWholeAndSound) {
    const std::wstring plain = L"%TEMP%\\MyApp-setup.log";
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        const wchar_t* path;   // null: no log
    } cases[] = {
        {"an old resource: flags only", Option("OVOP", 1), nullptr},
        {"the record", LogOption(1, "%TEMP%\\MyApp-setup.log"), plain.c_str()},
        {"without the wait bit", LogOption(0, "%TEMP%\\MyApp-setup.log"), plain.c_str()},
        {"after a record of an unknown kind", OptionWith(1, {{7, "abcd"}, {1, "%TEMP%\\MyApp-setup.log"}}),
         plain.c_str()},
        {"after an unknown record of odd length (padded)", OptionWith(1, {{9, "abc"}, {1, "%TEMP%\\MyApp-setup.log"}}),
         plain.c_str()},
        {"odd length of its own", LogOption(1, "C:\\a.log"), L"C:\\a.log"},
        {"UTF-8 beyond ANSI", LogOption(1, "C:\\\xc3\x9c" "ber \xe6\x97\xa5\xe6\x9c\xac.log"),
         L"C:\\\u00dcber \u65e5\u672c.log"},
        {"cut short", OptionWith(1, {{1, "%TEMP%\\MyApp-setup.log"}}, 3), nullptr},
        {"count past the end", OptionWith(1, {{1, "C:\\x.log", 40}}), nullptr},
        {"an unknown record past the end hides the log after it", OptionWith(1, {{7, "ab", 40}, {1, "C:\\x.log"}}),
         nullptr},
        {"empty", LogOption(1, ""), nullptr},
        {"a NUL inside", LogOption(1, std::string("C:\\x\0y.log", 10)), nullptr},
        {"not UTF-8", LogOption(1, "C:\\\xc3(.log"), nullptr},
        {"an overlong form", LogOption(1, "C:\\\xc0\xaf.log"), nullptr},
        {"a surrogate", LogOption(1, "C:\\\xed\xa0\x80.log"), nullptr},
        {"a record head cut short", Option("OVOP", 1, 8, "\x01\x00\x05"), nullptr},
        {"wrong magic", [] {
             std::vector<BYTE> b = LogOption(1, "C:\\x.log");
             b[3] = 'X';
             return b;
         }(), nullptr},
    };
    for (const Case& c : cases) {
        std::vector<WCHAR> path(3, L'x');
        const bool found = deploy::ParseLogPath(c.bytes.data(), c.bytes.size(), path);
        if (c.path) {
            ASSERT_TRUE(found) << c.what;
            EXPECT_EQ(std::wstring(path.data()), c.path) << c.what;
            EXPECT_EQ(path.size(), std::wcslen(c.path) + 1) << c.what;
        } else {
            EXPECT_FALSE(found) << c.what;
            EXPECT_TRUE(path.empty()) << c.what;
        }
    }
}

// The writer that `ovpack build` uses gives the bytes laid out by hand above
// (odd counts padded), which the reader reads back; a record too long for its
// count is refused, not cut.
TEST(DeployLogRecord, TheSharedWriterGivesTheLayoutTheReaderReads) {
    struct Case {
        DWORD flags;
        std::string log;
    } cases[] = {{1, ""}, {0, "C:\\a.log"}, {1, "%TEMP%\\MyApp-setup.log"}, {0x80000001u, "x"}};
    for (const Case& c : cases) {
        std::vector<unsigned char> written = option_resource::Header(c.flags);
        if (!c.log.empty())
            ASSERT_TRUE(option_resource::AppendRecord(written, option_resource::kRecordLogPath, c.log.data(), c.log.size()));
        const std::vector<BYTE> byHand = c.log.empty() ? Option("OVOP", c.flags) : LogOption(c.flags, c.log);
        EXPECT_EQ(std::vector<BYTE>(written.begin(), written.end()), byHand) << c.log;
        std::vector<WCHAR> path;
        EXPECT_EQ(deploy::ParseLogPath(written.data(), written.size(), path), !c.log.empty()) << c.log;
        if (!c.log.empty()) EXPECT_EQ(std::wstring(path.data()), std::wstring(c.log.begin(), c.log.end()));
    }
    std::vector<unsigned char> out = option_resource::Header(0);
    const std::string tooLong(option_resource::kMaxRecordBytes + 1, 'a');
    EXPECT_FALSE(option_resource::AppendRecord(out, option_resource::kRecordLogPath, tooLong.data(), tooLong.size()));
    EXPECT_EQ(out.size(), option_resource::kHeaderBytes);
}

#ifndef _WIN32

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "launcher/launch.h"
#include "launcher/notice.h"
#include "launcher/state.h"
#include "ovarc/tests/archive_builder.h"
#include "splash/splash.h"

namespace {

HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(0x400000);

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The log's lines without their CR LF; each must carry the stand-in's clock
// and process id, which are cut off (the rest is "phase: text").
std::vector<std::string> LogBodies(const char* windowsPath) {
    std::vector<std::string> out;
    const std::string text = ReadHostFile(stub::HostPath(windowsPath));
    const std::string head = "2026-01-02 03:04:05.678Z pid 4242 ";
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back("unterminated: " + text.substr(at));
            break;
        }
        std::string line = text.substr(at, end - at);
        if (line.compare(0, head.size(), head) == 0)
            out.push_back(line.substr(head.size()));
        else
            out.push_back("no time and pid: " + line);
        at = end + 2;
    }
    return out;
}

std::vector<std::string> Boxes() {
    std::vector<std::string> found;
    for (const std::string& line : stub::GuiLog())
        if (line.compare(0, 12, "MessageBoxA|") == 0) found.push_back(line);
    return found;
}

int g_dispatched;
LRESULT CountDispatch(const MSG*) {
    ++g_dispatched;
    return 0;
}

class Deploy : public ::testing::Test {
protected:
    void SetUp() override {
        stub::ResetAll();
        root_ = stub::MakeScratchDir();
        stub::SetDriveRoot('C', root_.c_str());
        _mkdir("C:\\TEMP");
        stub::SetModuleFileName("C:\\Downloads\\OrvaneSetup.exe");
        stub::SetEnvironment(L"TEMP", L"C:\\TEMP");
        stub::SetTempPath("C:\\TEMP\\");
        stub::SetDialogCreateFails(true);   // no splash: nothing to wait for but the runner
        splashWindow = nullptr;
        awaitingFirstPaint = 1;
        handOverStarted = false;
        splashAlive = 1;
        g_dispatched = 0;
        stub::SetDispatchHook(CountDispatch);
    }
    void TearDown() override {
        notice::SetDeploymentMode(false);
        stub::ResetAll();
    }
    std::string root_;
};

TEST_F(Deploy, OptionResourceIsReadOnlyWhenWholeAndMarked) {
    struct Case {
        const char* what;
        const char* type;
        const char* name;
        std::vector<BYTE> bytes;
        DWORD flags;
    } cases[] = {
        {"wait bit", "OVOpt", "OPTIONS", Option("OVOP", 1), 1},
        {"stored in capitals, as the resource compiler writes it", "OVOPT", "OPTIONS", Option("OVOP", 1), 1},
        {"bytes after the flags are ignored", "OVOpt", "OPTIONS", Option("OVOP", 1, 8, "later"), 1},
        {"a log record leaves the flags as they are", "OVOpt", "OPTIONS", LogOption(1, "C:\\x.log"), 1},
        {"unknown bits are kept, the wait bit clear", "OVOpt", "OPTIONS", Option("OVOP", 0xFFFFFFFE), 0xFFFFFFFE},
        {"flags byte order", "OVOpt", "OPTIONS", Option("OVOP", 0x04030201), 0x04030201},
        {"one byte short", "OVOpt", "OPTIONS", Option("OVOP", 1, 7), 0},
        {"magic only", "OVOpt", "OPTIONS", Option("OVOP", 1, 4), 0},
        {"empty", "OVOpt", "OPTIONS", {}, 0},
        {"wrong magic", "OVOpt", "OPTIONS", Option("OVOQ", 1), 0},
        {"magic in small letters", "OVOpt", "OPTIONS", Option("ovop", 1), 0},
        {"another name", "OVOpt", "OPTION", Option("OVOP", 1), 0},
        {"another type", "OVArc", "OPTIONS", Option("OVOP", 1), 0},
    };
    EXPECT_EQ(deploy::ReadOptions(kInstance), 0u) << "no resource";
    for (const Case& c : cases) {
        stub::ResetResources();
        stub::AddResource(c.type, c.name, c.bytes);
        EXPECT_EQ(deploy::ReadOptions(kInstance), c.flags) << c.what;
    }
    stub::ResetResources();
    stub::AddResource(option_resource::kType, option_resource::kName, Option("OVOP", 1));
    stub::SetLoadResourceFails(true);
    EXPECT_EQ(deploy::ReadOptions(kInstance), 0u) << "resource that cannot be loaded";
}

// The launcher ends with the runner's code exactly, whatever it is; without
// the wait bit it ends with 0 at once and never waits on the runner.
TEST_F(Deploy, ExitCodeOfTheRunnerIsHandedBackOnlyInDeploymentMode) {
    struct Case {
        const char* what;
        std::vector<BYTE> option;   // empty: no resource
        DWORD runnerExit;
        int launcherExit;
        int waits;
    } cases[] = {
        {"restart required", Option("OVOP", 1), 3010, 3010, 1},
        {"restart started", Option("OVOP", 1), 1641, 1641, 1},
        {"success", Option("OVOP", 1), 0, 0, 1},
        {"failure", Option("OVOP", 1), 1603, 1603, 1},
        {"an exception code", Option("OVOP", 1), 0xC0000005u, static_cast<int>(0xC0000005u), 1},
        {"259 after the end is a code like any other", Option("OVOP", 1), 259, 259, 1},
        {"wait bit and unknown bits", Option("OVOP", 0x80000001u), 3010, 3010, 1},
        {"no option", {}, 3010, kExitOk, 0},
        {"unknown bits only", Option("OVOP", 0x2), 3010, kExitOk, 0},
        {"short option", Option("OVOP", 1, 6), 3010, kExitOk, 0},
        {"wrong magic", Option("XVOP", 1), 3010, kExitOk, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        if (!c.option.empty()) stub::AddResource(option_resource::kType, option_resource::kName, c.option);
        stub::SetRunnerExitCode(c.runnerExit);
        EXPECT_EQ(RunLauncher(kInstance, L""), c.launcherExit) << c.what;
        EXPECT_EQ(stub::Waits().msgWaits, c.waits) << c.what;
        EXPECT_EQ(stub::Waits().closes, 1) << c.what << ": the runner's handle is closed exactly once";
        TearDown();
    }
}

// Messages that arrive while the runner works are dispatched (the splash can
// still end), and each wake-up is one blocking wait: no timeout, woken by any
// message, so the launcher uses no processor while the runner runs.
TEST_F(Deploy, WaitBlocksAndDispatchesMessagesUntilTheRunnerEnds) {
    stub::AddResource(option_resource::kType, option_resource::kName, Option("OVOP", 1));
    stub::SetRunnerExitCode(3010);
    for (int i = 0; i < 3; ++i) stub::QueueRunnerEvent(stub::RunnerEvent::Message);
    stub::QueueRunnerEvent(stub::RunnerEvent::Ends);
    EXPECT_EQ(RunLauncher(kInstance, L""), 3010);
    const stub::RunnerWaits& w = stub::Waits();
    EXPECT_EQ(w.msgWaits, 4);
    EXPECT_EQ(w.finiteMsgWaits, 0);
    EXPECT_EQ(w.wrongMaskMsgWaits, 0);
    EXPECT_EQ(w.singleWaits, 0);
    EXPECT_EQ(g_dispatched, 3);
    EXPECT_EQ(w.closes, 1);
}

TEST_F(Deploy, AFailedWaitStillBlocksOnTheRunnerAndAnUnreadableCodeIsNoSuccess) {
    stub::AddResource(option_resource::kType, option_resource::kName, Option("OVOP", 1));
    stub::SetRunnerExitCode(3010);
    stub::QueueRunnerEvent(stub::RunnerEvent::Message);
    stub::QueueRunnerEvent(stub::RunnerEvent::Fails);
    EXPECT_EQ(RunLauncher(kInstance, L""), 3010);
    EXPECT_EQ(stub::Waits().singleWaits, 1);
    EXPECT_EQ(stub::Waits().closes, 1);

    SetUp();
    stub::AddResource(option_resource::kType, option_resource::kName, Option("OVOP", 1));
    stub::SetRunnerExitCode(0);
    stub::SetGetExitCodeFails(true);
    EXPECT_EQ(static_cast<DWORD>(RunLauncher(kInstance, L"")), deploy::kRunnerExitUnknown);
    EXPECT_EQ(stub::Waits().closes, 1);
}

// A runner that cannot be started ends the launch as before: no wait, the
// launcher's own failure code.
TEST_F(Deploy, ARunnerThatDoesNotStartIsNotWaitedFor) {
    stub::AddResource(option_resource::kType, option_resource::kName, Option("OVOP", 1));
    stub::QueueCreateProcessError(2);   // ERROR_FILE_NOT_FOUND: no runner in the payload
    EXPECT_EQ(RunLauncher(kInstance, L""), kExitPayloadDamaged);
    EXPECT_EQ(stub::Waits().msgWaits, 0);
    EXPECT_EQ(stub::Waits().singleWaits, 0);
}

// The log path's record, read by ParseLogPath: old resources without it, the
// record among others, and every kind of damage, which leaves no log (and
// the flags as they are).
// The log record through the module's resource as the launcher reads it.
TEST_F(Deploy, LogPathIsReadFromTheModulesResource) {
    stub::AddResource(option_resource::kType, option_resource::kName, LogOption(1, "C:\\x.log"));
    std::vector<WCHAR> path;
    ASSERT_TRUE(deploy::ReadLogPath(kInstance, path));
    EXPECT_EQ(std::wstring(path.data()), L"C:\\x.log");
    stub::ResetResources();
    EXPECT_FALSE(deploy::ReadLogPath(kInstance, path));
}

// A garbled record costs the log and nothing else: deployment mode still
// waits and hands back the runner's code, and no file appears.
TEST_F(Deploy, AGarbledLogRecordLeavesTheLaunchAsItWas) {
    stub::AddResource(option_resource::kType, option_resource::kName, OptionWith(1, {{1, "C:\\TEMP\\setup.log", 40}}));
    stub::SetRunnerExitCode(3010);
    EXPECT_EQ(RunLauncher(kInstance, L""), 3010);
    EXPECT_NE(_access("C:\\TEMP\\setup.log", 0), 0);
    EXPECT_TRUE(Boxes().empty());
}

// Every refusal and failure: in deployment mode no message box, only its exit
// code and the log's failure line (system error, exit code, the text the box
// would have shown); in normal mode the box as before, and the same line.
TEST_F(Deploy, FailuresAreQuietInDeploymentModeAndLoggedInBoth) {
    const std::string nothingLeft = "  Nothing has been installed and nothing was left in C:\\TEMP\\.";
    struct Case {
        const char* name;
        void (*arrange)();
        int exitCode;
        const char* system;   // as the log gives it
        std::string text;     // the message, line breaks as blanks; empty: no message in either mode
    } cases[] = {
        {"free space short", [] { stub::SetDiskFree('C', 3355443ull); }, kExitNoSpace, "none",
         "Insufficient space on drive C: to run setup! (10.0 MB required, only 3.2 MB available)"},
        {"damaged payload",
         [] { stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("..\\evil.txt", "x").Build()); },
         kExitPayloadDamaged, "none",
         "This setup program is damaged and cannot continue. Please download it again." + nothingLeft},
        {"extraction folder cannot be made", [] { stub::FailMkdir("C:\\TEMP\\OVGSetup"); }, kExitCannotWrite,
         "Access is denied. (error 5)",
         "Setup could not write its files to C:\\TEMP\\. The disk may be full or write-protected.  "
         "Nothing has been installed and nothing was left behind."},
        {"runner refused",
         [] {
             stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a.txt", "x").Build());
             for (int i = 0; i < 13; ++i) stub::QueueCreateProcessError(ERROR_ACCESS_DENIED);
         },
         kExitCannotStart, "Access is denied. (error 5)",
         "The setup program could not be started: Access is denied." + nothingLeft},
        {"elevation declined",
         [] {
             stub::QueueCreateProcessError(ERROR_ELEVATION_REQUIRED);
             stub::QueueShellExecuteError(ERROR_CANCELLED);
         },
         kExitCannotStart, "The operation was canceled by the user. (error 1223)", ""},
    };
    for (const Case& c : cases) {
        for (bool deployment : {true, false}) {
            const std::string label = std::string(c.name) + (deployment ? ", deployment mode" : ", normal mode");
            SetUp();
            stub::AddResource(option_resource::kType, option_resource::kName, LogOption(deployment ? 1 : 0, "%TEMP%\\setup.log"));
            c.arrange();
            EXPECT_EQ(RunLauncher(kInstance, L""), c.exitCode) << label;
            const std::vector<std::string> boxes = Boxes();
            EXPECT_EQ(boxes.size(), deployment || c.text.empty() ? 0u : 1u) << label;
            const std::string shown = c.text.empty() ? "none" : deployment ? "not shown, deployment mode" : "shown";
            const std::string failure = "failure: exit " + std::to_string(c.exitCode) + "; system: " + c.system +
                                        "; message (" + shown + "): " + c.text;
            const std::vector<std::string> log = LogBodies("C:\\TEMP\\setup.log");
            ASSERT_GE(log.size(), 3u) << label;
            EXPECT_EQ(log[log.size() - 2], failure) << label;
            EXPECT_EQ(log.back(), "exit: " + std::to_string(c.exitCode)) << label;
            EXPECT_EQ(stub::Waits().msgWaits, 0) << label << ": nothing to wait for";
            TearDown();
        }
    }
}

// The reason a payload was refused, in the log before the failure line.
TEST_F(Deploy, TheLogNamesTheArchiveThatWasRefused) {
    ArchiveBuilder b;
    b.Add("top.txt", "first file").Add("sub\\data.bin", std::string(5000, 'z'));
    std::vector<unsigned char> archive = b.Build();
    const uint32_t directory = archive[0] | archive[1] << 8 | archive[2] << 16 | uint32_t(archive[3]) << 24;
    archive[directory - 10] ^= 0xFF;   // inside the last entry's stream
    stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("ok.txt", "fine").Build());
    stub::AddResource("OVArc", "SETUPBASE", archive);
    stub::AddResource(option_resource::kType, option_resource::kName, LogOption(1, "C:\\TEMP\\setup.log"));
    EXPECT_EQ(RunLauncher(kInstance, L""), kExitPayloadDamaged);
    EXPECT_TRUE(Boxes().empty());
    const std::vector<std::string> log = LogBodies("C:\\TEMP\\setup.log");
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3],
              "payload: archive SETUPBASE: damaged (a stream does not inflate to its size and checksum, or a file "
              "is also a folder)");
}

// An open setup window: nothing is installed by this run, which deployment
// mode reports as 1618 (another installation in progress); normal mode as before.
TEST_F(Deploy, AnOpenSetupWindowEndsWith1618OnlyInDeploymentMode) {
    for (bool deployment : {true, false}) {
        SetUp();
        stub::SetOpenSetupWindow(reinterpret_cast<HWND>(0x1234), true);
        stub::AddResource(option_resource::kType, option_resource::kName, LogOption(deployment ? 1 : 0, "C:\\TEMP\\setup.log"));
        EXPECT_EQ(RunLauncher(kInstance, L""), deployment ? 1618 : kExitOk);
        EXPECT_EQ(stub::GuiLog(), (std::vector<std::string>{"FindWindowA|AfxFrameOrView42|Orvane Setup",
                                                             "IsIconic|0x1234", "ShowWindow|0x1234|9",
                                                             "SetForegroundWindow|0x1234"}));
        const std::vector<std::string> expected = {
            std::string("start: C:\\Downloads\\OrvaneSetup.exe; ") + (deployment ? "deployment" : "normal") + " mode",
            deployment ? "open setup window: found and activated; another installation is in progress"
                       : "open setup window: found and activated",
            deployment ? "exit: 1618" : "exit: 0",
        };
        EXPECT_EQ(LogBodies("C:\\TEMP\\setup.log"), expected);
        EXPECT_EQ(_access("C:\\TEMP\\OVGSetup0", 0), -1);
        TearDown();
    }
}

// A close request while the splash is up: normal mode asks (and goes on
// after No); deployment mode asks nobody and goes on.
TEST_F(Deploy, TheCloseConfirmationIsLeftOutInDeploymentMode) {
    for (bool deployment : {true, false}) {
        SetUp();
        stub::AddResource(option_resource::kType, option_resource::kName, LogOption(deployment ? 1 : 0, "C:\\TEMP\\setup.log"));
        stub::SetDialogCreateFails(false);
        stub::SetDispatchHook([](const MSG* m) -> LRESULT {
            DLGPROC proc = stub::DialogProc();
            return proc ? proc(m->hwnd, m->message, m->wParam, m->lParam) : 0;
        });
        MSG close = {};
        close.message = WM_CLOSE;
        stub::QueueMessage(close);
        MSG paint = {};
        paint.message = WM_PAINT;
        stub::QueueMessage(paint);
        stub::QueueMessageBoxAnswer(IDNO);
        stub::AdvanceTimePerCall(7);
        stub::SetRunnerExitCode(3010);
        EXPECT_EQ(RunLauncher(kInstance, L""), deployment ? 3010 : kExitOk);
        EXPECT_EQ(Boxes().size(), deployment ? 0u : 1u);
        const std::vector<std::string> log = LogBodies("C:\\TEMP\\setup.log");
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[2], deployment ? "close request: ignored: deployment mode asks no confirmation"
                                     : "close request: declined by the user");
        EXPECT_EQ(log[3], "splash: shown");
        TearDown();
    }
}

// One line per phase, in order, appended to what the file held: a second
// run adds its own lines after the first's and nothing is truncated.
TEST_F(Deploy, TheLogHasOneLinePerPhaseAndIsOnlyAppendedTo) {
    {
        HANDLE h = CreateFileA("C:\\TEMP\\setup.log", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD done = 0;
        WriteFile(h, "an earlier line\r\n", 17, &done, nullptr);
        CloseHandle(h);
    }
    const std::vector<std::string> run = {
        "start: C:\\Downloads\\OrvaneSetup.exe; deployment mode",
        "open setup window: none",
        "splash: could not be created; going on without it",
        "temp path: C:\\TEMP\\",
        "free space: C: 1024.0 MB available, 10.0 MB required",
        "names: script C:\\TEMP\\0.bat, folder C:\\TEMP\\OVGSetup0\\",
        "unpacked: 2 file(s)",
        "script written: C:\\TEMP\\0.bat",
        "runner started: C:\\TEMP\\OVGSetup0\\Zelvan.exe; waiting for it to end (deployment mode)",
        "runner ended: exit code 3010",
        "exit: 3010",
    };
    stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a\\x.txt", "x").Add("y.txt", "y").Build());
    stub::AddResource(option_resource::kType, option_resource::kName, LogOption(1, "%temp%\\setup.log"));
    stub::SetRunnerExitCode(3010);
    EXPECT_EQ(RunLauncher(kInstance, L"/S /PASSWORD=secret"), 3010);
    std::vector<std::string> expected = {"no time and pid: an earlier line"};
    expected.insert(expected.end(), run.begin(), run.end());
    EXPECT_EQ(LogBodies("C:\\TEMP\\setup.log"), expected);
    EXPECT_EQ(ReadHostFile(stub::HostPath("C:\\TEMP\\setup.log")).find("secret"), std::string::npos)
        << "the arguments stay out of the log";
    EXPECT_EQ(stub::OpenHandleCount(), 0) << "the log is closed at the end";

    // The same launcher again: the extraction folder and script of the first
    // run are still there, so the second gets the next names.
    stub::SetRunnerExitCode(0);
    EXPECT_EQ(RunLauncher(kInstance, L""), 0);
    const std::vector<std::string> both = LogBodies("C:\\TEMP\\setup.log");
    ASSERT_EQ(both.size(), expected.size() + run.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), both.begin()));
    EXPECT_EQ(both[expected.size()], run[0]);
    EXPECT_EQ(both.back(), "exit: 0");
}

// A log that cannot be opened, or that would be written through a link
// planted in a folder anyone can write, is left out: the launch ends as it
// would without a log, and nothing is written where the link leads.
TEST_F(Deploy, ALogThatCannotBeWrittenChangesNothing) {
    struct Case {
        const char* name;
        const char* path;
        void (*arrange)(const std::string& root);
    } cases[] = {
        {"folder missing", "C:\\NOPE\\setup.log", [](const std::string&) {}},
        {"unknown variable", "%NOSUCH%\\setup.log", [](const std::string&) {}},
        {"a folder by that name", "C:\\TEMP\\logdir", [](const std::string&) { _mkdir("C:\\TEMP\\logdir"); }},
        {"creation refused", "C:\\TEMP\\setup.log", [](const std::string&) { stub::FailCreate("C:\\TEMP\\setup.log"); }},
        {"a symbolic link at its name", "C:\\TEMP\\setup.log",
         [](const std::string& root) { ASSERT_EQ(symlink((root + "/victim.txt").c_str(), (root + "/TEMP/setup.log").c_str()), 0); }},
        {"a dangling link at its name", "C:\\TEMP\\setup.log",
         [](const std::string& root) { ASSERT_EQ(symlink((root + "/made.txt").c_str(), (root + "/TEMP/setup.log").c_str()), 0); }},
        {"a second name of another file", "C:\\TEMP\\setup.log",
         [](const std::string& root) { ASSERT_EQ(link((root + "/victim.txt").c_str(), (root + "/TEMP/setup.log").c_str()), 0); }},
        {"its folder a link", "C:\\TEMP\\logs\\setup.log",
         [](const std::string& root) {
             _mkdir("C:\\elsewhere");
             ASSERT_EQ(symlink((root + "/elsewhere").c_str(), (root + "/TEMP/logs").c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        for (bool damaged : {false, true}) {
            const std::string label = std::string(c.name) + (damaged ? ", damaged payload" : "");
            SetUp();
            {
                std::ofstream victim(root_ + "/victim.txt", std::ios::binary);
                victim << "a system file\r\n";
            }
            c.arrange(root_);
            stub::AddResource(option_resource::kType, option_resource::kName, LogOption(1, c.path));
            if (damaged) stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("..\\x", "x").Build());
            stub::SetRunnerExitCode(3010);
            EXPECT_EQ(RunLauncher(kInstance, L""), damaged ? kExitPayloadDamaged : 3010) << label;
            EXPECT_TRUE(Boxes().empty()) << label;
            EXPECT_EQ(ReadHostFile(root_ + "/victim.txt"), "a system file\r\n") << label;
            EXPECT_NE(access((root_ + "/made.txt").c_str(), F_OK), 0) << label;
            EXPECT_NE(access((root_ + "/elsewhere/setup.log").c_str(), F_OK), 0) << label;
            EXPECT_EQ(stub::LinkWrites(), "") << label;
            EXPECT_EQ(stub::OpenHandleCount(), 0) << label;
            TearDown();
        }
    }
}

}  // namespace

#endif  // !_WIN32
