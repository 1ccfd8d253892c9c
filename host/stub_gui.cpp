// Host stand-in: GUI calls record themselves and answer from the script.
#include "stub_internal.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {
// What the tests script and what the code asked for; ResetGui puts back
// these defaults.
struct Gui {
    // Every recorded call as a "Name|arg|arg" line, shared with the GDI calls through GuiLog.
    std::vector<std::string> log;
    // FindWindowA returns this whatever class and title it is given. openIconic applies only to
    // this handle.
    HWND openWindow = nullptr;
    bool openIconic = false;
    // Consumed first-in-first-out by MessageBoxA, which answers IDOK once the queue is empty.
    std::deque<int> answers;
    std::deque<MSG> messages;
    // Messages that appear during message waits. The time left on the front entry counts down
    // across successive waits.
    std::deque<std::pair<MSG, DWORD>> arrivals;   // message, milliseconds into the wait
    // Stands in for the window procedure, for both dispatched and sent messages. With no hook,
    // both answer 0.
    LRESULT (*dispatchHook)(const MSG*) = nullptr;
};
Gui g;

// Messages sent from other threads, waiting for the launcher's thread.
struct Sent {
    // Lives on the sending thread's stack. The launcher thread writes result and done under
    // g_sentLock and then notifies.
    MSG msg;
    LRESULT result = 0;
    bool done = false;
};
// Never destroyed: a sender may still wait when the process exits (the
// launcher ends with exit() from inside a window procedure).
std::mutex& g_sentLock = *new std::mutex;
// Senders wait on this for their done flag.
std::condition_variable& g_sentDone = *new std::condition_variable;
std::deque<Sent*>& g_sent = *new std::deque<Sent*>;
// SendMessageA calls made on this thread go straight to the procedure. It is captured during
// static initialisation and again by ResetGui.
std::thread::id g_launcherThread = std::this_thread::get_id();

LRESULT CallWindowProcedure(const MSG& msg) { return g.dispatchHook ? g.dispatchHook(&msg) : 0; }

// On the launcher's thread: hands every waiting sent message to the window
// procedure and releases its sender.
void DeliverSentMessages() {
    // Takes one message at a time until the queue is empty, so messages queued while the procedure
    // runs are delivered in this same call.
    for (;;) {
        Sent* sent = nullptr;
        {
            // The lock is held only to pop. It is released while the procedure runs, so other
            // threads can keep queueing and the procedure may itself send.
            std::lock_guard<std::mutex> lock(g_sentLock);
            if (g_sent.empty()) return;
            sent = g_sent.front();
            g_sent.pop_front();
        }
        const LRESULT result = CallWindowProcedure(sent->msg);
        {
            std::lock_guard<std::mutex> lock(g_sentLock);
            sent->result = result;
            sent->done = true;
        }
        // notify_all because several senders may wait on the one condition; each wakes and checks
        // its own done flag.
        g_sentDone.notify_all();
    }
}
}
using stub::Hex;
using stub::Ptr;

namespace stub {
// Lowercase hex without padding, e.g. 31 gives "0x1f".
std::string Hex(unsigned long long value) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llx", value);
    return b;
}
// A null pointer prints as "0x0".
std::string Ptr(const void* p) { return Hex(reinterpret_cast<uintptr_t>(p)); }
std::vector<std::string>& GuiLog() { return g.log; }
void SetOpenSetupWindow(HWND window, bool iconic) { g.openWindow = window; g.openIconic = iconic; }
void QueueMessageBoxAnswer(int answer) { g.answers.push_back(answer); }
void QueueMessage(const MSG& msg) { g.messages.push_back(msg); }
void QueueMessageDuringWait(const MSG& msg, DWORD arrivalMs) { g.arrivals.emplace_back(msg, arrivalMs); }
void SetDispatchHook(LRESULT (*hook)(const MSG*)) { g.dispatchHook = hook; }
int PendingSentMessages() {
    std::lock_guard<std::mutex> lock(g_sentLock);
    return static_cast<int>(g_sent.size());
}
// Re-captures the calling thread as the launcher thread, then clears the log, script and queues.
// Sent messages already waiting are kept.
void ResetGui() {
    g_launcherThread = std::this_thread::get_id();
    g = Gui();
}
}

HWND FindWindowA(LPCSTR className, LPCSTR title) {
    // Null arguments are logged as empty fields.
    g.log.push_back(std::string("FindWindowA|") + (className ? className : "") + "|" + (title ? title : ""));
    return g.openWindow;
}
BOOL IsIconic(HWND window) {
    g.log.push_back("IsIconic|" + Ptr(window));
    // TRUE only for the scripted open window with openIconic set.
    return window == g.openWindow && g.openIconic;
}
BOOL ShowWindow(HWND window, int show) {
    g.log.push_back("ShowWindow|" + Ptr(window) + "|" + std::to_string(show));
    return TRUE;
}
BOOL SetForegroundWindow(HWND window) {
    g.log.push_back("SetForegroundWindow|" + Ptr(window));
    return TRUE;
}
BOOL PeekMessageA(LPMSG msg, HWND, UINT first, UINT last, UINT remove) {
    // Sent messages are delivered first. Then the first queued message in range is returned; first
    // and last both 0 mean any message, and the window argument is ignored. Without PM_REMOVE the
    // message stays at the front.
    DeliverSentMessages();   // no filter holds sent messages back
    const bool all = first == 0 && last == 0;
    for (auto it = g.messages.begin(); it != g.messages.end(); ++it) {
        if (!all && (it->message < first || it->message > last)) continue;
        *msg = *it;
        if (remove & PM_REMOVE) g.messages.erase(it);
        return TRUE;
    }
    return FALSE;
}
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask) {
    // With handles: a wait on a started process (winstub_process.h).
    if (count > 0) return stub::MsgWaitOnHandles(count, handles, waitAll, milliseconds, wakeMask);
    // Without handles, the wait returns at once if messages are queued or sent messages are
    // pending. Otherwise the front arrival is queued when it falls due within this timeout, after
    // the clock moves by its remaining time. If not, its time left counts down and the full
    // timeout passes. For example, an arrival at 250 with 100 ms waits leaves 150, then 50, then
    // passes 50 ms and is queued.
    g.log.push_back("MsgWaitForMultipleObjects|" + std::to_string(milliseconds));
    if (!g.messages.empty() || stub::PendingSentMessages() > 0) return WAIT_OBJECT_0;
    if (!g.arrivals.empty()) {
        DWORD& due = g.arrivals.front().second;
        if (due < milliseconds) {
            stub::PassTime(due);
            g.messages.push_back(g.arrivals.front().first);
            g.arrivals.pop_front();
            return WAIT_OBJECT_0;
        }
        due -= milliseconds;
    }
    stub::PassTime(milliseconds);
    return WAIT_TIMEOUT;
}
BOOL TranslateMessage(const MSG*) { return FALSE; }
// On the launcher thread the procedure is called directly. From any other thread the message is
// queued with a Sent on this stack, and the caller blocks until a PeekMessageA on the launcher
// thread delivers it.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    if (std::this_thread::get_id() == g_launcherThread) return CallWindowProcedure(msg);
    Sent sent;
    sent.msg = msg;
    std::unique_lock<std::mutex> lock(g_sentLock);
    g_sent.push_back(&sent);
    // The wait releases g_sentLock so the launcher thread can pop the entry. The entry must
    // outlive this wait because the launcher writes the result into it.
    g_sentDone.wait(lock, [&sent] { return sent.done; });
    return sent.result;
}
LRESULT DispatchMessageA(const MSG* msg) { return g.dispatchHook ? g.dispatchHook(msg) : 0; }
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // "|owned" is appended only when an owner window is given.
    g.log.push_back(std::string("MessageBoxA|") + (text ? text : "") + "|" + (caption ? caption : "") + "|" +
                    Hex(type) + (owner ? "|owned" : ""));
    if (g.answers.empty()) return IDOK;
    int a = g.answers.front();
    g.answers.pop_front();
    return a;
}
BOOL DestroyWindow(HWND window) {
    g.log.push_back("DestroyWindow|" + Ptr(window));
    // Fails only for null. The window is not removed from the GDI window map.
    return window != nullptr;
}
// Returns 0 at once.
DWORD WaitForInputIdle(HANDLE, DWORD) { return 0; }
