// Host stand-in: windows, messages, message boxes (see winstub.h).
// Calls are recorded in stub::GuiLog() so tests can check what the code asked for;
// answers are scripted per test.
#ifndef ORVANE_HOST_WINSTUB_GUI_H
#define ORVANE_HOST_WINSTUB_GUI_H

#include "winstub_base.h"

#include <string>
#include <vector>

typedef struct HWND__* HWND;
typedef struct HICON__* HICON;
typedef struct HDC__* HDC;

typedef struct tagPOINT { LONG x; LONG y; } POINT;
typedef struct tagRECT { LONG left; LONG top; LONG right; LONG bottom; } RECT, *LPRECT;
typedef struct tagMSG {
    HWND hwnd; UINT message; WPARAM wParam; LPARAM lParam; DWORD time; POINT pt;
} MSG, *LPMSG;

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define SW_SHOW 5
#define SW_RESTORE 9
#define MB_OK 0x00000000
#define MB_YESNO 0x00000004
#define MB_TOPMOST 0x00040000
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7
#define WM_CLOSE 0x0010
#define WM_PAINT 0x000F
#define WM_KILLFOCUS 0x0008
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111

HWND FindWindowA(LPCSTR className, LPCSTR title);
BOOL IsIconic(HWND window);
BOOL ShowWindow(HWND window, int show);
BOOL SetForegroundWindow(HWND window);
BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL DestroyWindow(HWND window);
// Sent messages. On the launcher's thread (the one that last reset the GUI
// stand-in), the window procedure is called at once. From any other thread
// the message waits, and the caller blocks, until the launcher's thread takes
// it: as on Windows, in its next PeekMessageA whatever that call's filter, or
// when MsgWaitForMultipleObjects wakes for it. Only the window procedure sees
// it; nothing is logged from the other thread.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The process start itself: CreateProcessW (winstub_wide.h).
DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds);   // answers 0 at once

// Waiting for messages. Without handles (the launcher's waiting loops), a
// timeout; with handles, a wait on a started process, answered as
// winstub_process.h says. The stand-in answers WAIT_OBJECT_0 at once when a message is
// queued; otherwise nothing can arrive, so the timeout passes: the time of
// timeGetTime moves on by it and WAIT_TIMEOUT is answered. Recorded as
// "MsgWaitForMultipleObjects|timeout".
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);
// PeekMessageA honours its message range (first..last, both 0 for all): it hands
// out the first queued message within it, as Windows does.

namespace stub {
// Every GUI call above appends one line, e.g. "MessageBoxA|text|caption|0x40000".
std::vector<std::string>& GuiLog();
void SetOpenSetupWindow(HWND window, bool iconic);   // FindWindowA's answer (default none)
void QueueMessageBoxAnswer(int answer);              // answers in order; IDOK when none queued
void QueueMessage(const MSG& msg);                   // what PeekMessageA hands out, in order
// A message that arrives after the code has waited arrivalMs (with an empty
// queue, counted from the previous arrival): the MsgWaitForMultipleObjects
// that reaches that moment passes the clock up to it, queues the message and
// answers WAIT_OBJECT_0.
void QueueMessageDuringWait(const MSG& msg, DWORD arrivalMs);
// Called by DispatchMessageA for each message (tests route it to a window
// procedure); sent messages (SendMessageA) reach the window procedure through
// it too.
void SetDispatchHook(LRESULT (*hook)(const MSG*));
// How many messages other threads have sent that the launcher's thread has
// not taken yet (safe from any thread).
int PendingSentMessages();
void ResetGui();
}

#endif
