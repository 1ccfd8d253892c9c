/* Watches the launcher's splash while it works (for the large payload):
 *
 *   hungwatch.exe OUTPUT [SECONDS]
 *
 * Waits up to SECONDS (default 60) for a visible top-level dialog window to
 * appear (the splash; nothing else of the kind is on the benchmark's screen),
 * then, every 50 ms until the window is gone, asks the system whether it
 * counts the window as hung (IsHungAppWindow: its thread has not looked at
 * its message queue for 5 s, the point at which Windows shows "Not
 * Responding" and paints a ghost instead). Meanwhile a second thread keeps
 * sending it WM_NULL, timing how long the launcher's thread takes to answer:
 * the longest answer is the longest stretch in which the splash could not
 * have been repainted.
 * Writes one line to OUTPUT:
 *
 *   seen=<0|1> polls=<n> hung=<polls reported hung> longest_answer_ms=<ms> watched_ms=<ms>
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static HWND found;
static volatile LONG done;
static DWORD longest;

static BOOL CALLBACK Look(HWND window, LPARAM unused) {
    char name[16];
    (void)unused;
    if (!IsWindowVisible(window)) return TRUE;
    if (GetClassNameA(window, name, sizeof name) && strcmp(name, "#32770") == 0) {
        found = window;
        return FALSE;
    }
    return TRUE;
}

static int Watching(void) { return !done && IsWindow(found) && IsWindowVisible(found); }

/* Its own thread, so that a send left waiting does not hold up the polls. */
static DWORD WINAPI TimeAnswers(LPVOID unused) {
    (void)unused;
    while (Watching()) {
        DWORD_PTR result;
        DWORD before = GetTickCount();
        SendMessageTimeoutA(found, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result);
        DWORD answer = GetTickCount() - before;
        if (answer > longest) longest = answer;
        Sleep(50);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    DWORD limit = (argc > 2 ? (DWORD)atoi(argv[2]) : 60) * 1000;
    DWORD start = GetTickCount();
    while (!found && GetTickCount() - start < limit) {
        EnumWindows(Look, 0);
        if (!found) Sleep(5);
    }
    unsigned polls = 0, hung = 0;
    DWORD seen = GetTickCount();
    HANDLE timer = found ? CreateThread(NULL, 0, TimeAnswers, NULL, 0, NULL) : NULL;
    while (found && Watching()) {
        ++polls;
        if (IsHungAppWindow(found)) ++hung;
        Sleep(50);
    }
    done = 1;
    if (timer) {
        WaitForSingleObject(timer, 65000);
        CloseHandle(timer);
    }
    FILE* out = fopen(argv[1], "w");
    if (!out) return 1;
    fprintf(out, "seen=%d polls=%u hung=%u longest_answer_ms=%lu watched_ms=%lu\n", found ? 1 : 0, polls, hung,
            (unsigned long)longest, (unsigned long)(GetTickCount() - seen));
    fclose(out);
    return 0;
}
