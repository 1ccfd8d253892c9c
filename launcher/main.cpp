// Entry point of the launcher: a thin shell around the launch sequence.
#include "launcher/launch.h"
#include "win.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // The tail is taken from the process command line by our own rule rather
    // than from the runtime's argument, so it reaches the setup runner unchanged.
    return RunLauncher(instance, SkipProgramName(GetCommandLineA()));
}
