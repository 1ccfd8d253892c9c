#include "launcher/paths.h"

#include <cstring>

namespace {
// Long paths (\\?\ names) stop at 32767 characters.
const DWORD kLongestPath = 32768;
}

bool ToCodePageExactly(const WCHAR* text, UINT codePage, VqString& out) {
    int wideLength = 0;
    while (text[wideLength]) ++wideLength;
    if (wideLength == 0) {
        out = VqString();
        return true;
    }
    BOOL usedDefault = FALSE;
    // WC_NO_BEST_FIT_CHARS: "ë" must not quietly become "e", which names a different file.
    const int size = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text, wideLength, nullptr, 0, nullptr,
                                         &usedDefault);
    if (size <= 0 || usedDefault) return false;
    VqString converted;
    char* buffer = converted.GetBuffer(size);
    const int done = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text, wideLength, buffer, size, nullptr,
                                         &usedDefault);
    converted.ReleaseBuffer(done > 0 ? done : 0);
    if (done != size || usedDefault) return false;
    // Back again: the bytes must stand for exactly these characters.
    std::vector<WCHAR> back(static_cast<size_t>(wideLength) + 1);
    const int backLength =
        MultiByteToWideChar(codePage, 0, converted, converted.GetLength(), back.data(), wideLength + 1);
    if (backLength != wideLength || std::memcmp(back.data(), text, sizeof(WCHAR) * wideLength) != 0) return false;
    out = converted;
    return true;
}

bool ShortFormOfPath(const WCHAR* path, WideText& shortForm) {
    shortForm.assign(MAX_PATH, 0);
    DWORD n = GetShortPathNameW(path, shortForm.data(), MAX_PATH);
    if (n >= MAX_PATH) {
        shortForm.resize(n);
        n = GetShortPathNameW(path, shortForm.data(), n);
    }
    return n > 0 && n < shortForm.size();
}

bool AnsiFormOfPath(const WCHAR* path, VqString& out) {
    if (ToCodePageExactly(path, CP_ACP, out)) return true;
    WideText shortForm;
    return ShortFormOfPath(path, shortForm) && ToCodePageExactly(shortForm.data(), CP_ACP, out);
}

WideText ToWide(const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    WideText wide(static_cast<size_t>(length) + 1, 0);
    if (length > 0) {
        const int n = MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), length);
        wide.resize(static_cast<size_t>(n > 0 ? n : 0) + 1);
        wide.back() = 0;
    }
    return wide;
}

bool ReadModulePath(HINSTANCE module, VqString& out) {
    // No fixed buffer: a launcher deep in a folder tree has a path longer than
    // 260 characters, and a path cut short names no file.
    for (DWORD size = MAX_PATH; size <= kLongestPath; size *= 2) {
        WideText path(size);
        const DWORD n = GetModuleFileNameW(module, path.data(), size);
        if (n == 0) return false;
        if (n < size) return AnsiFormOfPath(path.data(), out);
    }
    return false;
}
