/*
 * Defines the shared launch globals with their starting values, plus the single message step that
 * the waiting loops call repeatedly.
 */
#include "launcher/state.h"

HINSTANCE moduleInstance = nullptr;
HWND splashWindow = nullptr;
int awaitingFirstPaint = 1;
bool handOverStarted = false;
int splashAlive = 1;
bool holdCloseRequests = false;
bool closeRequestHeld = false;

bool PumpOneMessage() {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
}
