// Host stand-in: waiting for a started process and reading its exit code (see
// winstub.h). CreateProcessW and ShellExecuteExW hand out one "runner" handle;
// what waiting on it yields is scripted per test, and every wait is counted, so
// a test can tell a blocking wait from one that spins.
#ifndef ORVANE_HOST_WINSTUB_PROCESS_H
#define ORVANE_HOST_WINSTUB_PROCESS_H

#include "winstub_base.h"

// INFINITE, WAIT_*, STILL_ACTIVE, QS_ALLINPUT: winstub_base.h.

// On the runner handle: the runner ends (WAIT_OBJECT_0). Otherwise WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// The runner's scripted exit code once it has ended, STILL_ACTIVE before.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

namespace stub {
// What the next MsgWaitForMultipleObjects on the runner answers, in order:
// a message (the given one is queued for PeekMessageA and WAIT_OBJECT_0 + 1 is
// answered), the runner's end (WAIT_OBJECT_0), or a failure (WAIT_FAILED).
enum class RunnerEvent { Message, Ends, Fails };
void QueueRunnerEvent(RunnerEvent event);
void SetRunnerExitCode(DWORD code);                  // default 0
void SetGetExitCodeFails(bool fails);
struct RunnerWaits {
    int msgWaits = 0;                // MsgWaitForMultipleObjects calls on the runner
    int finiteMsgWaits = 0;          // of them with a timeout other than INFINITE
    int wrongMaskMsgWaits = 0;       // of them that would not wake for every kind of message
    int singleWaits = 0;             // WaitForSingleObject calls on the runner
    int closes = 0;                  // CloseHandle calls on the runner's handle
};
const RunnerWaits& Waits();
}  // namespace stub

// MsgWaitForMultipleObjects (winstub_gui.h) given handles: on the runner handle,
// answers from the script (stub::QueueRunnerEvent); with nothing scripted the
// runner has ended (WAIT_OBJECT_0) when the wait is INFINITE and answers
// WAIT_TIMEOUT otherwise. Any other handle: WAIT_FAILED.

#endif
