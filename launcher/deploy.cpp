#include "launcher/deploy.h"

namespace deploy {

namespace {

const size_t kLongestPath = 32767;   // characters of a wide path, without NUL

// The resource's bytes when it is whole (at least the header) and marked.
const unsigned char* FindOptions(HMODULE module, size_t& size) {
    size = 0;
    HRSRC resource = FindResourceA(module, kResourceName, kResourceType);
    if (!resource) return nullptr;
    const DWORD bytes = SizeofResource(module, resource);
    HGLOBAL loaded = bytes ? LoadResource(module, resource) : nullptr;
    const unsigned char* data = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    if (!option_resource::HasHeader(data, bytes)) return nullptr;
    size = bytes;
    return data;
}

// Strict UTF-8 to wide: no overlong forms, no surrogates, nothing above
// U+10FFFF, no NUL. False on any of them.
bool FromUtf8(const unsigned char* p, size_t n, std::vector<WCHAR>& out) {
    out.clear();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        unsigned long c;
        size_t more;
        if (b == 0) return false;
        if (b < 0x80) { c = b; more = 0; }
        else if (b >= 0xC2 && b <= 0xDF) { c = b & 0x1F; more = 1; }
        else if (b >= 0xE0 && b <= 0xEF) { c = b & 0x0F; more = 2; }
        else if (b >= 0xF0 && b <= 0xF4) { c = b & 0x07; more = 3; }
        else return false;
        if (n - i - 1 < more) return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += more + 1;
        if (c >= 0x10000 && sizeof(WCHAR) == 2) {
            c -= 0x10000;
            out.push_back(static_cast<WCHAR>(0xD800 + (c >> 10)));
            out.push_back(static_cast<WCHAR>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<WCHAR>(c));
        }
    }
    return true;
}

}  // namespace

DWORD ReadOptions(HMODULE module) {
    size_t size = 0;
    const unsigned char* data = FindOptions(module, size);
    return data ? option_resource::Flags(data) : 0;
}

bool ParseLogPath(const unsigned char* data, size_t size, std::vector<WCHAR>& path) {
    path.clear();
    if (!option_resource::HasHeader(data, size)) return false;
    size_t at = option_resource::kHeaderBytes;
    option_resource::Record record;
    while (option_resource::NextRecord(data, size, at, record)) {
        if (record.kind != kRecordLogPath) continue;
        std::vector<WCHAR> wide;
        if (record.count == 0 || !FromUtf8(record.bytes, record.count, wide) || wide.size() > kLongestPath)
            return false;
        wide.push_back(0);
        path.swap(wide);
        return true;
    }
    return false;   // none, or cut short: a record past the end and what follows are absent
}

bool ReadLogPath(HMODULE module, std::vector<WCHAR>& path) {
    size_t size = 0;
    const unsigned char* data = FindOptions(module, size);
    return ParseLogPath(data, size, path);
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
