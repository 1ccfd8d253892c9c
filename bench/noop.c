/* A Win32 program that exits at once: what starting any program under Wine
 * costs, the common ground under the three timed programs. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)instance, (void)previous, (void)commandLine, (void)show;
    return 0;
}
