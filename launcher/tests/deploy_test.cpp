// Deployment mode through the host stand-in: the option resource read as
// present, absent or garbled, the runner's exit code handed back unchanged,
// and a wait that blocks instead of spinning.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <string>
#include <vector>

#include "launcher/deploy.h"
#include "launcher/launch.h"
#include "launcher/state.h"
#include "win.h"

namespace {

HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(0x400000);

std::vector<BYTE> Option(const std::string& magic, DWORD flags, size_t keep = 8, const std::string& more = "") {
    std::vector<BYTE> bytes(magic.begin(), magic.end());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(flags >> (8 * i)));
    bytes.insert(bytes.end(), more.begin(), more.end());
    bytes.resize(keep + more.size());
    return bytes;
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
        stub::SetDriveRoot('C', stub::MakeScratchDir().c_str());
        _mkdir("C:\\TEMP");
        stub::SetTempPath("C:\\TEMP\\");
        stub::SetDialogCreateFails(true);   // no splash: nothing to wait for but the runner
        splashWindow = nullptr;
        awaitingFirstPaint = 1;
        handOverStarted = false;
        splashAlive = 1;
        g_dispatched = 0;
        stub::SetDispatchHook(CountDispatch);
    }
    void TearDown() override { stub::ResetAll(); }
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
    stub::AddResource("OVOpt", "OPTIONS", Option("OVOP", 1));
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
        if (!c.option.empty()) stub::AddResource("OVOpt", "OPTIONS", c.option);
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
    stub::AddResource("OVOpt", "OPTIONS", Option("OVOP", 1));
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
    stub::AddResource("OVOpt", "OPTIONS", Option("OVOP", 1));
    stub::SetRunnerExitCode(3010);
    stub::QueueRunnerEvent(stub::RunnerEvent::Message);
    stub::QueueRunnerEvent(stub::RunnerEvent::Fails);
    EXPECT_EQ(RunLauncher(kInstance, L""), 3010);
    EXPECT_EQ(stub::Waits().singleWaits, 1);
    EXPECT_EQ(stub::Waits().closes, 1);

    SetUp();
    stub::AddResource("OVOpt", "OPTIONS", Option("OVOP", 1));
    stub::SetRunnerExitCode(0);
    stub::SetGetExitCodeFails(true);
    EXPECT_EQ(static_cast<DWORD>(RunLauncher(kInstance, L"")), deploy::kRunnerExitUnknown);
    EXPECT_EQ(stub::Waits().closes, 1);
}

// A runner that cannot be started ends the launch as before: no wait, the
// launcher's own failure code.
TEST_F(Deploy, ARunnerThatDoesNotStartIsNotWaitedFor) {
    stub::AddResource("OVOpt", "OPTIONS", Option("OVOP", 1));
    stub::QueueCreateProcessError(2);   // ERROR_FILE_NOT_FOUND: no runner in the payload
    EXPECT_EQ(RunLauncher(kInstance, L""), kExitPayloadDamaged);
    EXPECT_EQ(stub::Waits().msgWaits, 0);
    EXPECT_EQ(stub::Waits().singleWaits, 0);
}

}  // namespace

#endif  // !_WIN32
