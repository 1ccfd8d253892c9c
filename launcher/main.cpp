// Entry point of the launcher.
#include "safe_load.h"
#include "win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything can load a DLL: none from the launcher's own folder.
    HardenDllSearch();
    return 0;
}
