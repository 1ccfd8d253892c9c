#include "launcher/state.h"

HINSTANCE moduleInstance = nullptr;
HWND splashWindow = nullptr;
int awaitingFirstPaint = 1;
bool handOverStarted = false;
int splashAlive = 1;

void PumpOneMessage() {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
