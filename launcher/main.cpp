// Entry point of the launcher: a thin shell around the launch sequence.
#include "launcher/launch.h"
#include "safe_load.h"
#include "win.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Before anything can load a DLL: none from the launcher's own folder.
    HardenDllSearch();
    // The tail is taken from the process command line by our own rule rather
    // than from the runtime's argument, so it reaches the setup runner
    // unchanged; wide, so that arguments in any script survive.
    return RunLauncher(instance, SkipProgramName(GetCommandLineW()));
}
