// How the launcher used to be linked: winmm imported statically. Started
// beside a planted winmm.dll, the loader takes that one; the planted-DLL test
// runs this first to show that its plant works, so that its other checks mean
// something.
#include <windows.h>
#include <mmsystem.h>

int main() {
    return timeGetTime() == 0 ? 1 : 0;
}
