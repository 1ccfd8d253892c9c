#include "launcher/deploy.h"

#include <cstring>

namespace deploy {

DWORD ReadOptions(HMODULE module) {
    HRSRC resource = FindResourceA(module, kResourceName, kResourceType);
    if (!resource) return 0;
    const DWORD size = SizeofResource(module, resource);
    if (size < 8) return 0;
    HGLOBAL loaded = LoadResource(module, resource);
    const unsigned char* data = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    if (!data || std::memcmp(data, kMagic, sizeof kMagic) != 0) return 0;
    return static_cast<DWORD>(data[4]) | static_cast<DWORD>(data[5]) << 8 | static_cast<DWORD>(data[6]) << 16 |
           static_cast<DWORD>(data[7]) << 24;
}

DWORD WaitForRunner(HANDLE process) {
    bool ended = false;
    for (;;) {
        // Whatever is queued already first: the wait below only wakes for
        // messages that arrive after it starts.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        const DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) {
            ended = true;
            break;
        }
        if (woke == WAIT_OBJECT_0 + 1) continue;
        // The wait itself failed: still block on the process alone rather
        // than return before the runner has ended.
        ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
        break;
    }
    // A runner that has ended may well have exited with 259 (STILL_ACTIVE):
    // only an end we did not see makes the code unknown.
    DWORD code = kRunnerExitUnknown;
    if (!ended || !GetExitCodeProcess(process, &code)) code = kRunnerExitUnknown;
    CloseHandle(process);
    return code;
}

}  // namespace deploy
