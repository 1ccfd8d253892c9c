// The splash window: a modeless picture dialog shown while the launcher works.
#ifndef ORVANE_SPLASH_SPLASH_H
#define ORVANE_SPLASH_SPLASH_H

#include "win.h"

// Resource ids of the splash.
enum {
    kSplashIconId = 101,
    kSplashDialogId = 103,
    kSplashPictureId = 134,
};

// The dialog's own state: picture 134 and the palette made from it (null when
// not loaded, and again once the dialog has ended and released them).
extern BITMAPINFOHEADER* splashPicture;
extern HPALETTE splashPalette;

// The splash phase: creates the dialog into splashWindow and pumps messages
// until it has painted once (at once when it could not be created).
void ShowSplash();

// Creates the dialog, centred on the screen and shown; null when it cannot be
// created (then awaitingFirstPaint and splashAlive are cleared).
HWND CreateSplash();

// A close request that came while the launcher unpacked (and so was only
// remembered): the close confirmation now, which ends the process with 0 when
// answered Yes. Nothing when there was none.
void AnswerHeldCloseRequest();

INT_PTR CALLBACK SplashDialogProc(HWND window, UINT messageId, WPARAM wParam, LPARAM lParam);

#endif
