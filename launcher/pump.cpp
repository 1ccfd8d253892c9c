#include "launcher/pump.h"

#include "launcher/state.h"

namespace {
// A window whose paint handler does not validate it would be handed a paint
// message for ever; a few per call are plenty for the splash.
const int kMaxPaintsPerCall = 4;

void SleepUntilMessage(DWORD ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
}
}

void PumpUntilCleared(const int& flag) {
    while (flag) {
        if (!PumpOneMessage()) SleepUntilMessage(kIdleSliceMs);
    }
}

void PumpWhileSet(const int& flag, DWORD limitMs) {
    const DWORD start = timeGetTime();
    while (flag) {
        const DWORD elapsed = timeGetTime() - start;
        if (elapsed >= limitMs) break;
        if (PumpOneMessage()) continue;
        const DWORD left = limitMs - elapsed;
        SleepUntilMessage(left < kIdleSliceMs ? left : kIdleSliceMs);
    }
}

void PumpPaintMessages() {
    // The filter keeps posted messages and input in the queue, but no filter
    // holds back what another thread or process sends: a close sent now
    // reaches the splash here, in the middle of the work. It is remembered
    // and answered once the work is done.
    const bool held = holdCloseRequests;
    holdCloseRequests = true;
    MSG msg;
    for (int i = 0; i < kMaxPaintsPerCall && PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i)
        DispatchMessageA(&msg);
    holdCloseRequests = held;
}
