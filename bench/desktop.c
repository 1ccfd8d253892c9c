/* Keeps Wine's desktop up for the whole benchmark (started in the background by
 * bench/wine-env.sh, stopped at its end).
 *
 * Under Wine the desktop window belongs to a process of its own (explorer.exe),
 * started when the first program of a session needs a window and ended about a
 * second after the last program has gone. Without this, whether a timed
 * program that shows a window pays for starting that process would depend on
 * how long ago the previous run ended. On Windows the desktop is always there,
 * so it is held here for every program alike. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)instance, (void)previous, (void)commandLine, (void)show;
    GetDesktopWindow();   /* starts the desktop process */
    Sleep(INFINITE);
    return 0;
}
