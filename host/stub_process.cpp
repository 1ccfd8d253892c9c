// Host stand-in: waits on the runner process, scripted (see winstub_process.h).
#include "stub_internal.h"

#include <deque>

namespace {
// The runner's handle is this variable's address, so it never collides with another handle.
int g_runnerMarker;   // its address stands for the runner's process handle
// What the tests script and what the code did; ResetProcess puts back these
// defaults.
struct Runner {
    // One event is consumed per wait on the runner's handle.
    std::deque<stub::RunnerEvent> events;
    DWORD exitCode = 0;
    // Set by an Ends event, by an infinite wait with no events left, or by WaitForSingleObject.
    // GetExitCodeProcess reports STILL_ACTIVE until then.
    bool ended = false;
    bool exitCodeFails = false;
    stub::RunnerWaits waits;
};
Runner g;

HANDLE RunnerHandle() { return &g_runnerMarker; }
bool IsRunner(HANDLE h) { return h == RunnerHandle(); }
}  // namespace

namespace stub {
void QueueRunnerEvent(RunnerEvent event) { g.events.push_back(event); }
void SetRunnerExitCode(DWORD code) { g.exitCode = code; }
void SetGetExitCodeFails(bool fails) { g.exitCodeFails = fails; }
const RunnerWaits& Waits() { return g.waits; }
// Clears the ended flag and the wait counters but keeps the queued events, the exit code and the
// scripted failure.
HANDLE StartRunner() {
    g.ended = false;
    g.waits = RunnerWaits();
    return RunnerHandle();
}
bool CloseRunnerHandle(HANDLE object) {
    if (!IsRunner(object)) return false;
    // Closes are counted only for the runner's handle; any other handle returns false for the
    // caller to handle.
    ++g.waits.closes;
    return true;
}
void ResetProcess() { g = Runner(); }
}  // namespace stub

DWORD stub::MsgWaitOnHandles(DWORD count, const HANDLE* handles, BOOL, DWORD milliseconds, DWORD wakeMask) {
    // Only a single runner handle is accepted. Before answering, the wait is counted, along with
    // finite waits and waits whose mask lacks some QS_ALLINPUT bit.
    if (count != 1 || !handles || !IsRunner(handles[0])) return WAIT_FAILED;
    ++g.waits.msgWaits;
    if (milliseconds != INFINITE) ++g.waits.finiteMsgWaits;
    if ((wakeMask & QS_ALLINPUT) != QS_ALLINPUT) ++g.waits.wrongMaskMsgWaits;
    if (g.ended) return WAIT_OBJECT_0;
    // With no events scripted, a finite wait times out and an infinite one ends the runner.
    if (g.events.empty()) {
        if (milliseconds != INFINITE) return WAIT_TIMEOUT;
        g.ended = true;
        return WAIT_OBJECT_0;
    }
    stub::RunnerEvent event = g.events.front();
    g.events.pop_front();
    switch (event) {
    case stub::RunnerEvent::Message: {
        MSG msg = {};
        msg.message = 0x0400;   // WM_USER: dispatched, nothing else
        stub::QueueMessage(msg);
        // WAIT_OBJECT_0 plus the handle count means input arrived instead of the process ending.
        return WAIT_OBJECT_0 + 1;
    }
    case stub::RunnerEvent::Ends:
        g.ended = true;
        return WAIT_OBJECT_0;
    case stub::RunnerEvent::Fails:
        return WAIT_FAILED;
    }
    return WAIT_FAILED;
}

DWORD WaitForSingleObject(HANDLE object, DWORD) {
    // Any wait on the runner ends it at once, whatever the timeout or the queued events.
    if (!IsRunner(object)) return WAIT_FAILED;
    ++g.waits.singleWaits;
    g.ended = true;
    return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    // A null out pointer, another handle or the scripted failure gives FALSE.
    if (!IsRunner(process) || g.exitCodeFails || !exitCode) return FALSE;
    *exitCode = g.ended ? g.exitCode : STILL_ACTIVE;
    return TRUE;
}
