/* How large an image a 32-bit program can have and still start (for the
 * largest payload the launcher can carry). Built with IMAGE_MIB set: a section
 * of that many MiB of zeros that takes no room in the file but as much in the
 * image as an equal payload would (the loader reserves the whole image in one
 * piece of the address space, as it does for the launcher's resources). Then
 * it does what the launcher needs room for besides: a window (user32, the
 * X11 driver and the fonts under Wine), a DLL loaded late, heap, and it reads
 * the first and the last page of the section. Exit code 0 when all of that
 * worked; a program whose image cannot be placed does not start at all. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdlib.h>

#ifndef IMAGE_MIB
#define IMAGE_MIB 1
#endif

static volatile char payload[(size_t)IMAGE_MIB << 20];

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)previous, (void)commandLine, (void)show;
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, NULL, NULL, instance, NULL);
    if (!window) return 2;
    DestroyWindow(window);
    if (!LoadLibraryA("winmm.dll")) return 3;
    void* heap = malloc(16 << 20);
    if (!heap) return 4;
    free(heap);
    return payload[0] + payload[sizeof payload - 1];
}
