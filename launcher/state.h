// Process-wide state shared by the launch sequence, the splash dialog and the
// hand-over. Plain variables: everything runs on the one GUI thread.
#ifndef ORVANE_LAUNCHER_STATE_H
#define ORVANE_LAUNCHER_STATE_H

#include "win.h"

extern HINSTANCE moduleInstance;      // the launcher's own module: resources, dialog, file name
extern HWND splashWindow;             // the modeless splash dialog, or null
extern int awaitingFirstPaint;        // ends the splash phase's wait (cleared by the first paint)
extern bool handOverStarted;          // set just before the setup runner is started
extern int splashAlive;               // ends the hand-over's final wait
// While set (the paint pump of long work), a close request to the splash is
// only remembered in closeRequestHeld, to be answered once the work is done.
extern bool holdCloseRequests;
extern bool closeRequestHeld;

// One non-blocking message step: peek (removing), translate, dispatch.
// Never waits; true when a message was handled. The waiting loops built on
// it are in launcher/pump.h.
bool PumpOneMessage();

#endif
