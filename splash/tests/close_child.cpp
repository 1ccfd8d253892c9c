// Helper of splash_dialog_test: shows the splash, asks it to close and waits.
// The test answers the confirmation with Yes, which must end this process with 0;
// if nothing ends it, it gives up after 30 s with 42.
#include "launcher/state.h"
#include "splash/splash.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    moduleInstance = instance;
    ShowSplash();
    if (!splashWindow) return 41;
    PostMessageA(splashWindow, WM_CLOSE, 0, 0);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 30000) {
        PumpOneMessage();
        Sleep(1);
    }
    return 42;
}
