// The launcher's waiting loops. Each turn is one message step (PumpOneMessage);
// only when that finds the queue empty does the loop sleep, in
// MsgWaitForMultipleObjects, until a message arrives or a short slice has
// passed. The messages handled and their order are those of a loop that
// spins on the message step; the sleeping gives the processor to the runner,
// to Wine's server and to the window system, which the splash is waiting for.
#ifndef ORVANE_LAUNCHER_PUMP_H
#define ORVANE_LAUNCHER_PUMP_H

#include "win.h"

// Longest sleep of a waiting loop with an empty queue. Short, so that a flag
// changed without a message (or a wake-up the system does not report) is
// seen soon, and so that a time limit is overshot by at most this much.
const DWORD kIdleSliceMs = 10;

// Message steps until flag is 0 (the splash phase: until the first paint).
void PumpUntilCleared(const int& flag);

// Message steps while flag is non-zero, for at most limitMs of timeGetTime:
// the wait ends once limitMs have passed (elapsed time by unsigned
// subtraction, so the counter's wrap does not matter). The final wait.
void PumpWhileSet(const int& flag, DWORD limitMs);

// Dispatches the paint messages that are waiting, and nothing else: no input,
// and a close request sent meanwhile (which no filter holds back) is only
// remembered (holdCloseRequests, launcher/state.h). For long work that must
// keep its window painted (and not reported hung) without reacting to the user.
void PumpPaintMessages();

// Counts the bytes of long work and pumps paint messages about every
// kPaintEveryBytes (PumpPaintMessages).
class PaintPacer {
public:
    static const DWORD kPaintEveryBytes = 1u << 20;
    void Advance(DWORD bytes) {
        sinceLastPaint_ += bytes;
        if (sinceLastPaint_ >= kPaintEveryBytes) {
            sinceLastPaint_ = 0;
            PumpPaintMessages();
        }
    }

private:
    DWORD sinceLastPaint_ = 0;
};

#endif
