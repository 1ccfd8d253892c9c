// The splash dialog: sizing, placing, painting, closing.
// Host: the dialog procedure driven through the stand-in's dialog model.
// Windows (Wine on a 1024 x 768 screen): the real dialog from the real resources,
// read back from the screen, and the close confirmation answered like a user would.
#include "splash/splash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/state.h"
#include "splash/dib.h"
#include "splash/tests/picture_fixture.h"

#include "launcher/catalogue.h"

namespace {

// A test that must not end the process arms this: an exit meanwhile (which would
// look like success to the test runner) turns into a failure exit code.
bool g_exitForbidden = false;
// Registered with atexit, so it runs during std::exit, and that includes the std::exit(0) that
// follows a Yes to the close confirmation. While a guard is armed, std::_Exit(1) ends the process
// at once with 1, skipping the remaining handlers, so an unexpected exit can no longer pass as a
// successful test run.
void FailForbiddenExit() {
    if (g_exitForbidden) std::_Exit(1);
}
// Arms the exit check for the scope of one test body and disarms it on leaving. An ordinary exit
// of the test runner after all tests, with no guard alive, therefore keeps its own code.
struct ForbidExit {
    ForbidExit() {
        // A function-local static registers the handler only once per process, however many guards
        // the tests create, so FailForbiddenExit is never stacked up in the atexit list.
        static const bool registered = std::atexit(FailForbiddenExit) == 0;
        (void)registered;
        g_exitForbidden = true;
    }
    ~ForbidExit() { g_exitForbidden = false; }
};

// Puts the launcher's shared globals back to how a fresh launch finds them. Otherwise one test's
// leftovers leak into the next: splashAlive cleared by EndSplash, handOverStarted set by the focus
// test, or a stale splashWindow. Only CreateSplash's failure path and EndSplash clear splashAlive,
// so it must start at 1.
void ResetSharedState() {
    splashWindow = nullptr;
    awaitingFirstPaint = 1;
    handOverStarted = false;
    splashAlive = 1;
}

// Releases the same way EndSplash does, without EndDialog, for tests that never end the dialog.
// The pointers are nulled so that it also works after EndSplash has already released them: it
// deletes no palette when there is none, and FreeDib does nothing for null.
void ReleaseSplashState() {
    if (splashPalette) DeleteObject(splashPalette);
    splashPalette = nullptr;
    FreeDib(splashPicture);
    splashPicture = nullptr;
}

#ifndef _WIN32
// ---------------------------------------------------------------- host: the procedure

LRESULT RouteToDialog(const MSG* msg) {
    DLGPROC proc = stub::DialogProc();
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

MSG Message(UINT id, WPARAM wParam = 0) {
    MSG m;
    std::memset(&m, 0, sizeof m);
    m.hwnd = stub::DialogWindow();
    m.message = id;
    m.wParam = wParam;
    return m;
}

std::string Hex(const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return b;
}

class SplashDialog : public ::testing::Test {
protected:
    void SetUp() override {
        stub::ResetBase();
        stub::ResetGui();
        stub::ResetGdi();
        stub::SetDispatchHook(RouteToDialog);
        ResetSharedState();
        moduleInstance = reinterpret_cast<HINSTANCE>(0x400000);
        window = stub::DialogWindow();
        w = Hex(window);
    }
    // Releases whatever picture and palette a test left behind, whether or not the dialog was
    // ended.
    void TearDown() override { ReleaseSplashState(); }

    // Lines of the log that start with `call`.
    std::vector<std::string> Calls(const std::string& call) const {
        std::vector<std::string> out;
        for (const std::string& line : stub::GuiLog())
            if (line.compare(0, call.size() + 1, call + "|") == 0) out.push_back(line);
        return out;
    }
    RECT WindowRect() const {
        RECT r{};
        GetWindowRect(window, &r);
        return r;
    }
    // Calls the procedure directly, not through the queue, for messages sent after ShowSplash has
    // returned.
    INT_PTR Send(UINT id, WPARAM wParam = 0) { return SplashDialogProc(window, id, wParam, 0); }

    HWND window = nullptr;
    std::string w;
};

TEST_F(SplashDialog, ShowsFittedCentredAndWaitsForTheFirstPaint) {
    PictureModule();
    // handOverStarted is false here, so this focus loss must not end the dialog, and no EndDialog
    // appears in the log.
    stub::QueueMessage(Message(WM_KILLFOCUS));   // before the hand-over: ignored
    stub::QueueMessage(Message(WM_PAINT));
    // The expected log has no MessageBoxA, which shows that the pump stopped as soon as the first
    // paint cleared awaitingFirstPaint.
    stub::QueueMessage(Message(WM_CLOSE));       // after the first paint: left in the queue
    ShowSplash();

    EXPECT_EQ(splashWindow, window);
    EXPECT_EQ(awaitingFirstPaint, 0);
    EXPECT_EQ(splashAlive, 1);
    ASSERT_TRUE(splashPicture);
    ASSERT_TRUE(splashPalette);
    std::string dc = Hex(stub::PaintDc());
    std::string palette = Hex(splashPalette);
    std::string icon = Hex(stub::IconHandle(101));
    // InitDialog runs inside CreateDialogParamA (WM_INITDIALOG), so its palette, first move and
    // icon calls come between creation and CreateSplash's centring move. The centring move works
    // out as (1024 - 482) / 2 = 271 and (768 - 352) / 2 = 208.
    const std::vector<std::string> expected = {
        "CreateDialogParamA|103|0x0|0x0",
        "CreatePalette|0x300|256",
        // From the template's 650 x 348: x = 374 / 2, y = 420 * 3 / 5; sized to the picture.
        "SetWindowPos|" + w + "|-2|187|252|482|352|0x40",
        "LoadIconA|101",
        "SetClassLongA|" + w + "|-14|" + icon,
        "SetWindowPos|" + w + "|-2|271|208|0|0|0x41",
        "BeginPaint|" + w,
        "SelectPalette|" + dc + "|" + palette + "|0",
        "RealizePalette|" + dc,
        "StretchDIBits|" + dc + "|0|0|480|350|0|0|480|350|0|0xcc0020",
        "EndPaint|" + w + "|" + dc,
    };
    EXPECT_EQ(stub::GuiLog(), expected);
    // The final frame is the fitted one: 480 + (650 - 648) = 482 by 350 + (348 - 346) = 352. It
    // leaves a client area exactly the size of the picture.
    RECT r = WindowRect();
    EXPECT_EQ(r.left, 271);
    EXPECT_EQ(r.top, 208);
    EXPECT_EQ(r.right - r.left, 482);
    EXPECT_EQ(r.bottom - r.top, 352);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 480);
    EXPECT_EQ(client.bottom, 350);
}

// C++ integer division truncates toward zero, so negative margins round up. On a screen smaller
// than the window, the window stays partly off-screen rather than being clamped.
TEST_F(SplashDialog, PositionsTruncateTowardZeroOnSmallScreens) {
    PictureModule();
    stub::SetScreenSize(400, 351);
    stub::SetDialogTemplateSize(651, 360);
    stub::SetDialogFrame(3, 2);   // fitted: 483 x 352
    stub::QueueMessage(Message(WM_PAINT));
    ShowSplash();
    std::vector<std::string> moves = Calls("SetWindowPos");
    ASSERT_EQ(moves.size(), 2u);
    // (400 - 651) / 2 = -125 and (351 - 360) * 3 / 5 = -5, not -126 and -6.
    EXPECT_EQ(moves[0], "SetWindowPos|" + w + "|-2|-125|-5|483|352|0x40");
    // (400 - 483) / 2 = -41 and (351 - 352) / 2 = 0, not -42 and -1.
    EXPECT_EQ(moves[1], "SetWindowPos|" + w + "|-2|-41|0|0|0|0x41");
}

TEST_F(SplashDialog, FailedCreationEndsTheSplashPhaseAtOnce) {
    stub::SetDialogCreateFails(true);
    ShowSplash();   // with nothing queued, this would spin for ever if it waited
    EXPECT_EQ(splashWindow, nullptr);
    EXPECT_EQ(awaitingFirstPaint, 0);
    EXPECT_EQ(splashAlive, 0);
    EXPECT_TRUE(Calls("SetWindowPos").empty());
}

// With no template picture, the second move centres the template frame: (1024 - 650) / 2 = 187 and
// (768 - 348) / 2 = 210. The paint still selects the null palette, but PaintDib returns early, so
// no StretchDIBits is logged.
TEST_F(SplashDialog, WithoutItsPictureTheDialogKeepsTheTemplateSizeAndPaintsNothing) {
    // No bitmap 134 in the module.
    stub::QueueMessage(Message(WM_PAINT));
    ShowSplash();
    EXPECT_EQ(awaitingFirstPaint, 0);
    EXPECT_EQ(splashPicture, nullptr);
    EXPECT_EQ(splashPalette, nullptr);
    std::vector<std::string> moves = Calls("SetWindowPos");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], "SetWindowPos|" + w + "|-2|187|252|650|348|0x40");
    EXPECT_EQ(moves[1], "SetWindowPos|" + w + "|-2|187|210|0|0|0x41");
    EXPECT_EQ(Calls("SelectPalette"), std::vector<std::string>{"SelectPalette|" + Hex(stub::PaintDc()) + "|0x0|0"});
    EXPECT_TRUE(Calls("StretchDIBits").empty());
    EXPECT_EQ(Calls("EndPaint").size(), 1u);
}

// The flag is set again after the first paint to show that every WM_PAINT clears it, not only the
// first.
TEST_F(SplashDialog, EveryPaintRepaintsAndClearsTheFlag) {
    PictureModule();
    stub::QueueMessage(Message(WM_PAINT));
    ShowSplash();
    awaitingFirstPaint = 1;
    EXPECT_EQ(Send(WM_PAINT), TRUE);
    EXPECT_EQ(awaitingFirstPaint, 0);
    EXPECT_EQ(Calls("StretchDIBits").size(), 2u);
    EXPECT_EQ(Send(WM_PAINT), TRUE);
    EXPECT_EQ(Calls("StretchDIBits").size(), 3u);
    // Messages it does not handle go to the platform's dialog handling.
    EXPECT_EQ(Send(0x0001 /* WM_CREATE */), FALSE);
}

TEST_F(SplashDialog, CloseAnsweredNoChangesNothing) {
    PictureModule();
    stub::QueueMessage(Message(WM_PAINT));
    ShowSplash();
    stub::GuiLog().clear();
    stub::QueueMessageBoxAnswer(IDNO);
    // The guard turns any exit during this No answer into a failure instead of a silent pass.
    ForbidExit guard;
    EXPECT_EQ(Send(WM_CLOSE), TRUE);
    const std::vector<std::string> expected = {
        std::string("MessageBoxA|") + GetMsgText(1) + "|Orvane Setup|0x40004",   // no owner window
    };
    EXPECT_EQ(stub::GuiLog(), expected);
    EXPECT_EQ(splashAlive, 1);
    EXPECT_TRUE(splashPicture);
    EXPECT_TRUE(splashPalette);
}

TEST_F(SplashDialog, CloseAnsweredYesEndsTheProcessWithZero) {
    PictureModule();
    stub::QueueMessage(Message(WM_PAINT));
    ShowSplash();
    // EXPECT_EXIT runs the block in a separate process. If the Yes answer does not end it,
    // _Exit(3) makes the wrong exit code visible.
    EXPECT_EXIT(
        {
            stub::QueueMessageBoxAnswer(IDYES);
            Send(WM_CLOSE);
            std::_Exit(3);   // not reached when the answer ends the process
        },
        ::testing::ExitedWithCode(0), "");
}

// The close request arrives while ShowSplash is still waiting for its first paint. The
// confirmation is asked there, inside the pump, and Yes ends the process before the queued paint
// is reached.
TEST_F(SplashDialog, YesWhileWaitingForTheFirstPaintEndsTheProcessWithZero) {
    PictureModule();
    EXPECT_EXIT(
        {
            stub::QueueMessageBoxAnswer(IDYES);
            stub::QueueMessage(Message(WM_CLOSE));
            stub::QueueMessage(Message(WM_PAINT));
            ShowSplash();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// wParam is compared with 2 as a whole. IDCANCEL carrying a notification code in its high word,
// IDOK, and a value whose low word is 0 are all handled, returning TRUE, and change nothing.
TEST_F(SplashDialog, OnlyTheWholeCancelCommandEndsTheDialog) {
    PictureModule();
    stub::QueueMessage(Message(WM_PAINT));
    ShowSplash();
    std::string palette = Hex(splashPalette);
    stub::GuiLog().clear();

    // IDCANCEL with a notification code, and other commands: ignored, but handled.
    for (WPARAM ignored : {static_cast<WPARAM>(0x00010002), static_cast<WPARAM>(1), static_cast<WPARAM>(0x02000000)}) {
        EXPECT_EQ(Send(WM_COMMAND, ignored), TRUE);
    }
    EXPECT_TRUE(stub::GuiLog().empty());
    EXPECT_EQ(splashAlive, 1);

    EXPECT_EQ(Send(WM_COMMAND, 2), TRUE);
    // EndSplash logs only EndDialog and the palette's DeleteObject. Freeing the picture does not
    // show in the GUI log, so its release is checked through splashPicture.
    const std::vector<std::string> expected = {"EndDialog|" + w + "|1", "DeleteObject|" + palette};
    EXPECT_EQ(stub::GuiLog(), expected);
    EXPECT_EQ(splashAlive, 0);
    EXPECT_EQ(stub::LivePalettes(), 0);
    EXPECT_EQ(splashPicture, nullptr);

    // A second cancel (or a late paint) finds nothing left to free or paint.
    EXPECT_EQ(Send(WM_COMMAND, 2), TRUE);
    EXPECT_EQ(Send(WM_PAINT), TRUE);
    EXPECT_EQ(Calls("DeleteObject").size(), 1u);
    EXPECT_TRUE(Calls("StretchDIBits").empty());
}

TEST_F(SplashDialog, FocusLossEndsTheDialogOnlyAfterTheHandOverStarted) {
    PictureModule();
    stub::QueueMessage(Message(WM_PAINT));
    ShowSplash();
    std::string palette = Hex(splashPalette);
    stub::GuiLog().clear();

    EXPECT_EQ(Send(WM_KILLFOCUS), TRUE);
    EXPECT_TRUE(stub::GuiLog().empty());
    EXPECT_EQ(splashAlive, 1);

    // Only this flag makes focus loss end the dialog. Before it is set, the same message was
    // ignored.
    handOverStarted = true;
    EXPECT_EQ(Send(WM_KILLFOCUS), TRUE);
    const std::vector<std::string> expected = {"EndDialog|" + w + "|1", "DeleteObject|" + palette};
    EXPECT_EQ(stub::GuiLog(), expected);
    EXPECT_EQ(splashAlive, 0);
    EXPECT_EQ(stub::LivePalettes(), 0);
}
#endif  // !_WIN32

#ifdef _WIN32
// ---------------------------------------------------------------- Windows: the real thing

const char kCaption[] = "Orvane Setup";

// Runs on the real platform with this test program as the module, so resources 101, 103 and 134
// must be linked into the test executable itself.
class RealSplash : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSharedState();
        moduleInstance = GetModuleHandleA(nullptr);
    }
    // Destroys a window that no test ended, then pumps for 100 ms so its destruction messages are
    // handled before the next test creates another.
    void TearDown() override {
        if (splashWindow) DestroyWindow(splashWindow);
        splashWindow = nullptr;
        ReleaseSplashState();
        Pump(100);
    }
    // Runs for a fixed time, not until a condition holds. Unsigned subtraction of GetTickCount
    // values keeps the elapsed time right across a counter wrap.
    static void Pump(DWORD ms) {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            PumpOneMessage();
            Sleep(1);
        }
    }
};

// Reads an area of the screen as 0xRRGGBB values, top row first.
std::vector<DWORD> ReadScreen(int x, int y, int width, int height) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so row 0 is the screen's top row, as the
    // result promises.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* pixels = nullptr;
    HBITMAP target = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, target);
    BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY);
    // GdiFlush makes the batched BitBlt finish before the section's bytes are read directly.
    GdiFlush();
    std::vector<DWORD> out(static_cast<size_t>(width) * height);
    // 24-bit rows are padded to a multiple of 4 bytes; for the 480-wide area used below that is
    // 1440 bytes, already aligned. Each pixel is stored blue, green, red.
    int stride = (width * 3 + 3) & ~3;
    for (int row = 0; row < height; row++) {
        const BYTE* p = static_cast<const BYTE*>(pixels) + row * stride;
        for (int col = 0; col < width; col++, p += 3) out[row * width + col] = (p[2] << 16) | (p[1] << 8) | p[0];
    }
    SelectObject(memory, old);
    DeleteObject(target);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out;
}

TEST_F(RealSplash, ResourcesAreAsTheDialogExpects) {
    HMODULE self = GetModuleHandleA(nullptr);
    // The dialog template, in German.
    HRSRC dialog = FindResourceExA(self, RT_DIALOG, MAKEINTRESOURCEA(103), MAKELANGID(7, 1));
    ASSERT_TRUE(dialog);
    const BYTE* t = static_cast<const BYTE*>(LockResource(LoadResource(self, dialog)));
    DLGTEMPLATE head;
    std::memcpy(&head, t, sizeof head);
    EXPECT_EQ(head.style, 0x80800040u);
    EXPECT_EQ(head.dwExtendedStyle, 0u);
    EXPECT_EQ(head.cdit, 0);
    EXPECT_EQ(head.x, 0);
    EXPECT_EQ(head.y, 0);
    EXPECT_EQ(head.cx, 323);
    EXPECT_EQ(head.cy, 213);
    // DLGTEMPLATE occupies 18 bytes, and the variable part follows as WORDs: menu, class, title,
    // then point size and the NUL-terminated face name.
    const WORD* rest = reinterpret_cast<const WORD*>(t + 18);
    EXPECT_EQ(rest[0], 0);   // no menu
    EXPECT_EQ(rest[1], 0);   // the dialog class
    EXPECT_EQ(rest[2], 0);   // no title
    EXPECT_EQ(rest[3], 8);   // point size
    std::string face;
    for (const WORD* c = rest + 4; *c; c++) face += static_cast<char>(*c);
    EXPECT_EQ(face, "MS Sans Serif");

    // The picture, in English.
    EXPECT_TRUE(FindResourceExA(self, RT_BITMAP, MAKEINTRESOURCEA(134), MAKELANGID(9, 1)));

    // The icon group: 16 and 32 in 16 and 256 colours, 48 in 256.
    HRSRC group = FindResourceA(self, MAKEINTRESOURCEA(101), RT_GROUP_ICON);
    ASSERT_TRUE(group);
    const BYTE* g = static_cast<const BYTE*>(LockResource(LoadResource(self, group)));
    WORD count;
    // In the icon group, the image count sits at offset 4 after two reserved/type WORDs, and each
    // 14-byte entry starts at offset 6, with its bit count at offset 6 within the entry.
    std::memcpy(&count, g + 4, 2);
    ASSERT_EQ(count, 5);
    std::vector<std::string> images;
    for (int i = 0; i < count; i++) {
        const BYTE* e = g + 6 + 14 * i;   // width, height, colours, reserved, planes, bit count, ...
        WORD bits;
        std::memcpy(&bits, e + 6, 2);
        images.push_back(std::to_string(e[0]) + "x" + std::to_string(e[1]) + "x" + std::to_string(bits));
    }
    EXPECT_EQ(images, (std::vector<std::string>{"16x16x4", "32x32x4", "16x16x8", "32x32x8", "48x48x8"}));
    EXPECT_TRUE(LoadIconA(self, MAKEINTRESOURCEA(101)));
}

TEST_F(RealSplash, ShowsThePicturePixelForPixelCentredOnTheScreen) {
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    ShowSplash();
    ASSERT_TRUE(splashWindow);
    EXPECT_EQ(awaitingFirstPaint, 0);
    EXPECT_TRUE(IsWindowVisible(splashWindow));

    RECT r;
    GetWindowRect(splashWindow, &r);
    EXPECT_EQ(r.left, 271);
    EXPECT_EQ(r.top, 208);
    EXPECT_EQ(r.right - r.left, 482);
    EXPECT_EQ(r.bottom - r.top, 352);
    RECT client;
    GetClientRect(splashWindow, &client);
    EXPECT_EQ(client.right, 480);
    EXPECT_EQ(client.bottom, 350);
    POINT origin = {0, 0};
    ClientToScreen(splashWindow, &origin);
    // Client origin at 272,209 against the frame's 271,208 shows a one-pixel border on the left
    // and top, which matches the 2-pixel difference in each dimension.
    EXPECT_EQ(origin.x, 272);
    EXPECT_EQ(origin.y, 209);
    EXPECT_TRUE(GetClassLongA(splashWindow, GCL_HICON));

    Pump(300);   // let the drawing reach the screen
    std::vector<DWORD> shown = ReadScreen(origin.x, origin.y, 480, 350);
    std::vector<BYTE> stored = StoredPictureBytes();
    std::vector<BYTE> pixels = StoredPicturePixels();   // located independently of the loader
    // 480 x 350 8-bit pixels with a 480-byte stride (already a multiple of 4) make 168000 bytes,
    // unpadded.
    ASSERT_EQ(pixels.size(), 168000u);
    const BYTE* table = stored.data() + 40;
    const BYTE* bits = pixels.data();
    int wrong = 0;
    for (int y = 0; y < 350; y++) {
        for (int x = 0; x < 480; x++) {
            // Stored rows run bottom-up, so screen row y comes from stored row 349 - y. Each index
            // selects a 4-byte blue, green, red entry from the table after the 40-byte header.
            const BYTE* q = table + 4 * bits[(349 - y) * 480 + x];
            DWORD want = (q[2] << 16) | (q[1] << 8) | q[0];
            DWORD got = shown[y * 480 + x];
            // Only the first five mismatches are reported, to keep the output readable; all of
            // them are counted.
            if (got != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " instead of " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The message box of the close confirmation in process `pid`, or null.
HWND FindConfirmation(DWORD pid) {
    HWND box = nullptr;
    // Message boxes use the standard dialog class. Matching process and visibility as well keeps a
    // box with the same caption in another process from being picked.
    while ((box = FindWindowExA(nullptr, box, "#32770", kCaption)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(box, &owner);
        if (owner == pid && IsWindowVisible(box)) return box;
    }
    return nullptr;
}

// Filled by the answering thread. The test reads it only after that thread has ended, or, in the
// child-process test, after the call has returned on the same thread.
struct Confirmation {
    DWORD pid = 0;
    WPARAM answer = IDNO;
    bool found = false;
    std::string text;
    bool yes = false, no = false, ok = false, cancel = false;
    HWND owner = nullptr;
};

// Waits for the confirmation box, notes what it shows and answers it.
DWORD WINAPI AnswerConfirmation(void* arg) {
    Confirmation* c = static_cast<Confirmation*>(arg);
    DWORD start = GetTickCount();
    HWND box = nullptr;
    while (!(box = FindConfirmation(c->pid)) && GetTickCount() - start < 20000) Sleep(20);
    if (!box) return 1;
    char text[1024] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);   // the message text's control
    c->text = text;
    c->yes = GetDlgItem(box, IDYES) != nullptr;
    c->no = GetDlgItem(box, IDNO) != nullptr;
    c->ok = GetDlgItem(box, IDOK) != nullptr;
    c->cancel = GetDlgItem(box, IDCANCEL) != nullptr;
    c->owner = GetWindow(box, GW_OWNER);
    c->found = true;
    // Posting the button's id as a WM_COMMAND answers the box as a click on that button would.
    PostMessageA(box, WM_COMMAND, c->answer, 0);
    return 0;
}

std::string Normalised(std::string s) {   // the box may show "\n" as "\r\n"
    std::string out;
    for (char ch : s)
        if (ch != '\r') out += ch;
    return out;
}

TEST_F(RealSplash, CloseAnsweredNoKeepsTheLaunchGoing) {
    ShowSplash();
    ASSERT_TRUE(splashWindow);
    Confirmation c;
    c.pid = GetCurrentProcessId();
    c.answer = IDNO;
    // The box runs its own modal loop inside this thread's message step, so it must be found and
    // answered from another thread.
    HANDLE answerer = CreateThread(nullptr, 0, AnswerConfirmation, &c, 0, nullptr);
    ASSERT_TRUE(answerer);
    ForbidExit guard;
    PostMessageA(splashWindow, WM_CLOSE, 0, 0);
    // The box runs inside this message step until it is answered.
    DWORD start = GetTickCount();
    while (WaitForSingleObject(answerer, 0) == WAIT_TIMEOUT && GetTickCount() - start < 30000) PumpOneMessage();
    Pump(200);
    // Starts at 1, so a thread whose exit code cannot be read counts as having found no box.
    DWORD result = 1;
    GetExitCodeThread(answerer, &result);
    CloseHandle(answerer);
    ASSERT_EQ(result, 0u) << "no confirmation box appeared";
    ASSERT_TRUE(c.found);
    EXPECT_EQ(Normalised(c.text), GetMsgText(1));
    EXPECT_TRUE(c.yes);
    EXPECT_TRUE(c.no);
    EXPECT_FALSE(c.ok);
    EXPECT_FALSE(c.cancel);
    EXPECT_EQ(c.owner, nullptr);
    // Still there, still shown, still alive.
    EXPECT_TRUE(IsWindow(splashWindow));
    EXPECT_TRUE(IsWindowVisible(splashWindow));
    EXPECT_EQ(splashAlive, 1);
    EXPECT_TRUE(splashPicture);
}

TEST_F(RealSplash, CloseAnsweredYesEndsTheProcessWithZero) {
    // The child (splash_close_child.exe, beside this program) shows the splash and
    // asks it to close; answered Yes, it must end with 0. Left alone it ends with 42.
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::string child(path, n);
    child = child.substr(0, child.find_last_of("\\/") + 1) + "splash_close_child.exe";
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // CreateProcessA may write into its command-line buffer, so it gets a modifiable copy rather
    // than the string's own storage.
    std::vector<char> commandLine(child.begin(), child.end());
    commandLine.push_back('\0');
    ASSERT_TRUE(CreateProcessA(child.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << child;

    Confirmation c;
    c.pid = pi.dwProcessId;
    c.answer = IDYES;
    // Answered on this thread, because the box belongs to the child process and this one runs no
    // loop that the box needs.
    DWORD answered = AnswerConfirmation(&c);
    DWORD waited = WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    // A child that did not end within 30 s is terminated, so no stray splash process outlives the
    // test.
    if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(answered, 0u) << "no confirmation box appeared";
    EXPECT_EQ(Normalised(c.text), GetMsgText(1));
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u);
}
#endif  // _WIN32

}  // namespace
