// Host stand-in: waits on the runner process, scripted (see winstub_process.h).
#include "stub_internal.h"

#include <deque>

namespace {
int g_runnerMarker;   // its address stands for the runner's process handle
std::deque<stub::RunnerEvent> g_events;
DWORD g_exitCode = 0;
bool g_ended = false;
bool g_exitCodeFails = false;
stub::RunnerWaits g_waits;

HANDLE RunnerHandle() { return &g_runnerMarker; }
bool IsRunner(HANDLE h) { return h == RunnerHandle(); }
}  // namespace

namespace stub {
void QueueRunnerEvent(RunnerEvent event) { g_events.push_back(event); }
void SetRunnerExitCode(DWORD code) { g_exitCode = code; }
void SetGetExitCodeFails(bool fails) { g_exitCodeFails = fails; }
const RunnerWaits& Waits() { return g_waits; }
HANDLE StartRunner() {
    g_ended = false;
    g_waits = RunnerWaits();
    return RunnerHandle();
}
bool CloseRunnerHandle(HANDLE object) {
    if (!IsRunner(object)) return false;
    ++g_waits.closes;
    return true;
}
void ResetProcess() {
    g_events.clear();
    g_exitCode = 0;
    g_ended = false;
    g_exitCodeFails = false;
    g_waits = RunnerWaits();
}
}  // namespace stub

DWORD stub::MsgWaitOnHandles(DWORD count, const HANDLE* handles, BOOL, DWORD milliseconds, DWORD wakeMask) {
    if (count != 1 || !handles || !IsRunner(handles[0])) return WAIT_FAILED;
    ++g_waits.msgWaits;
    if (milliseconds != INFINITE) ++g_waits.finiteMsgWaits;
    if ((wakeMask & QS_ALLINPUT) != QS_ALLINPUT) ++g_waits.wrongMaskMsgWaits;
    if (g_ended) return WAIT_OBJECT_0;
    if (g_events.empty()) {
        if (milliseconds != INFINITE) return WAIT_TIMEOUT;
        g_ended = true;
        return WAIT_OBJECT_0;
    }
    stub::RunnerEvent event = g_events.front();
    g_events.pop_front();
    switch (event) {
    case stub::RunnerEvent::Message: {
        MSG msg = {};
        msg.message = 0x0400;   // WM_USER: dispatched, nothing else
        stub::QueueMessage(msg);
        return WAIT_OBJECT_0 + 1;
    }
    case stub::RunnerEvent::Ends:
        g_ended = true;
        return WAIT_OBJECT_0;
    case stub::RunnerEvent::Fails:
        return WAIT_FAILED;
    }
    return WAIT_FAILED;
}

DWORD WaitForSingleObject(HANDLE object, DWORD) {
    if (!IsRunner(object)) return WAIT_FAILED;
    ++g_waits.singleWaits;
    g_ended = true;
    return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (!IsRunner(process) || g_exitCodeFails || !exitCode) return FALSE;
    *exitCode = g_ended ? g_exitCode : STILL_ACTIVE;
    return TRUE;
}
