#include "splash/splash.h"

#include <cstdlib>

#include "launcher/pump.h"
#include "launcher/state.h"
#include "splash/dib.h"

// The close confirmation (launcher), which deployment mode leaves out.
#include "launcher/notice.h"

BITMAPINFOHEADER* splashPicture = nullptr;
HPALETTE splashPalette = nullptr;

namespace {

const WPARAM kCancelCommand = 2;       // IDCANCEL with notification code 0
const INT_PTR kDialogResult = 1;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

void InitDialog(HWND window) {
    splashPicture = LoadDibResource(MAKEINTRESOURCEA(kSplashPictureId), moduleInstance);
    if (splashPicture) splashPalette = CreateDibPalette(splashPicture);

    RECT client;
    RECT frame;
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    int templateWidth = Width(frame);
    int templateHeight = Height(frame);
    // Without the picture there is nothing to fit: the dialog keeps its template
    // size, and the launch goes on behind an empty splash.
    int width = templateWidth;
    int height = templateHeight;
    if (splashPicture) {
        width = splashPicture->biWidth + (templateWidth - Width(client));
        height = splashPicture->biHeight + (templateHeight - Height(client));
    }
    // Placed from the template's size; CreateSplash centres the fitted window.
    int x = (GetSystemMetrics(SM_CXSCREEN) - templateWidth) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - templateHeight) * 3 / 5;
    SetWindowPos(window, HWND_NOTOPMOST, x, y, width, height, SWP_SHOWWINDOW);

    HICON icon = LoadIconA(moduleInstance, MAKEINTRESOURCEA(kSplashIconId));
    SetClassLongA(window, GCL_HICON, static_cast<LONG>(reinterpret_cast<LONG_PTR>(icon)));
}

void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    SelectPalette(dc, splashPalette, FALSE);
    RealizePalette(dc);
    PaintDib(splashPicture, dc, 0, 0);
    EndPaint(window, &paint);
    awaitingFirstPaint = 0;
}

// Ends the (modeless) dialog, which hides it, and lets go of picture and palette.
// Both are forgotten, so that a second ending or a late paint finds nothing to
// free or paint twice.
void EndSplash(HWND window) {
    EndDialog(window, kDialogResult);
    if (splashPalette) DeleteObject(splashPalette);
    splashPalette = nullptr;
    FreeDib(splashPicture);
    splashPicture = nullptr;
    splashAlive = 0;
}

// The close confirmation; Yes ends the process at once with 0.
void ConfirmClose() {
    if (notice::ConfirmInterrupt()) std::exit(0);
}

// The splash takes no text input, so the process needs no input method: with
// the methods disabled before its first window, the system creates no IME
// window and no input context for it. Looked up, not imported: imm32 is
// already loaded with user32 where it exists.
void DisableInputMethods() {
    typedef BOOL(WINAPI * ImmDisableImeFn)(DWORD threadId);
    HMODULE imm = GetModuleHandleA("imm32.dll");
    if (!imm) return;
    ImmDisableImeFn disable =
        reinterpret_cast<ImmDisableImeFn>(reinterpret_cast<void (*)(void)>(GetProcAddress(imm, "ImmDisableIME")));
    if (disable) disable(static_cast<DWORD>(-1));   // -1: every thread of the process
}

}  // namespace

INT_PTR CALLBACK SplashDialogProc(HWND window, UINT messageId, WPARAM wParam, LPARAM) {
    switch (messageId) {
        case WM_INITDIALOG:
            InitDialog(window);
            return TRUE;
        case WM_PAINT:
            Paint(window);
            return TRUE;
        case WM_CLOSE:
            // In the middle of unpacking, Yes would leave a half-filled folder
            // and a script nobody runs: the question waits for the hand-over.
            if (holdCloseRequests)
                closeRequestHeld = true;
            else
                ConfirmClose();
            return TRUE;
        case WM_COMMAND:
            if (wParam == kCancelCommand) EndSplash(window);
            return TRUE;
        case WM_KILLFOCUS:
            if (handOverStarted) EndSplash(window);
            return TRUE;
        default:
            return FALSE;
    }
}

void AnswerHeldCloseRequest() {
    if (!closeRequestHeld) return;
    closeRequestHeld = false;
    ConfirmClose();
}

HWND CreateSplash() {
    HWND window = CreateDialogParamA(moduleInstance, MAKEINTRESOURCEA(kSplashDialogId), nullptr, SplashDialogProc, 0);
    if (!window) {
        awaitingFirstPaint = 0;
        splashAlive = 0;
        return nullptr;
    }
    RECT frame;
    GetWindowRect(window, &frame);
    int x = (GetSystemMetrics(SM_CXSCREEN) - Width(frame)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - Height(frame)) / 2;
    SetWindowPos(window, HWND_NOTOPMOST, x, y, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE);
    return window;
}

void ShowSplash() {
    DisableInputMethods();
    awaitingFirstPaint = 1;
    splashWindow = CreateSplash();
    PumpUntilCleared(awaitingFirstPaint);
}
