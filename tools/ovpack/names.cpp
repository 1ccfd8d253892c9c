/*
 * Converts names between UTF-8, which the tool uses, and the 1252 code page of the archive names,
 * through iconv on POSIX and the Win32 conversion calls on Windows. ToArchive refuses a name
 * holding any character the code page lacks rather than altering it. FromArchive cannot fail: a
 * byte the code page does not define is read as Latin-1. Printable escapes control characters and
 * broken UTF-8 for messages.
 */
#include "names.h"

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <errno.h>
#  include <iconv.h>
#endif

#include <stdint.h>

#include <vector>

namespace names {
namespace {

// The same code page in iconv spelling and as a Windows number; each branch uses one, and the
// (void) casts keep the other from being reported unused.
const char kCodePageName[] = "WINDOWS-1252";
const unsigned kCodePage = 1252;

// U+0000..U+00FF as UTF-8.
void AppendLatin1(unsigned char c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else {
        // The two-byte form of U+0080..U+00FF: 0xE9 gives 0xC3 0xA9.
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

#ifndef _WIN32
// One conversion with iconv; false when a character cannot be converted.
bool Convert(const char* to, const char* from, const std::string& in, std::string* out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four bytes per input byte plus slack covers both directions: a 1252 byte becomes at most
    // three UTF-8 bytes, and UTF-8 only shrinks to 1252.
    std::vector<char> buffer(in.size() * 4 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // An invalid or unconvertible sequence makes iconv return -1; leftover input is a failure too,
    // so out is written only after a full conversion.
    if (rc == static_cast<size_t>(-1) || srcLeft != 0) return false;
    out->assign(buffer.data(), buffer.size() - dstLeft);
    return true;
}
#else
bool ToWide(unsigned codePage, const std::string& in, std::wstring* out) {
    out->clear();
    if (in.empty()) return true;
    // For UTF-8, MB_ERR_INVALID_CHARS makes a malformed sequence fail instead of becoming a
    // replacement character; the code page gets no flag.
    const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    int n = MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) return false;
    out->resize(static_cast<size_t>(n));
    return MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(in.size()), &(*out)[0], n) == n;
}
#endif

}  // namespace

bool ToArchive(const std::string& utf8, std::string* ansi) {
    ansi->clear();
    // An empty name converts to an empty one.
    if (utf8.empty()) return true;
#ifndef _WIN32
    return Convert(kCodePageName, "UTF-8", utf8, ansi);
#else
    (void)kCodePageName;
    std::wstring wide;
    if (!ToWide(CP_UTF8, utf8, &wide)) return false;
    BOOL usedDefault = FALSE;
    // WC_NO_BEST_FIT_CHARS stops a lookalike substitution such as a letter losing its accent, and
    // usedDefault reports a character replaced by the default; either way the name is refused
    // rather than stored altered.
    int n = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                                0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    ansi->resize(static_cast<size_t>(n));
    WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &(*ansi)[0], n,
                        nullptr, &usedDefault);
    return !usedDefault;
#endif
}

std::string FromArchive(const std::string& ansi) {
    std::string out;
    // Byte by byte, so that one undefined byte does not spoil the rest.
    for (unsigned char c : ansi) {
        // ASCII is the same in both encodings and needs no conversion.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        std::string one(1, static_cast<char>(c)), utf8;
#ifndef _WIN32
        (void)kCodePage;
        if (Convert("UTF-8", kCodePageName, one, &utf8)) {
            out += utf8;
            continue;
        }
#else
        std::wstring wide;
        if (ToWide(kCodePage, one, &wide) && !wide.empty()) {
            int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                        nullptr);
            if (n > 0) {
                utf8.resize(static_cast<size_t>(n));
                WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr,
                                    nullptr);
                out += utf8;
                continue;
            }
        }
#endif
        // A byte the code page leaves undefined becomes the code point of the same value, so no
        // byte is dropped.
        AppendLatin1(c, &out);
    }
    return out;
}

// Walks the text as UTF-8: a valid sequence is copied unless it is a C0 or C1 control or DEL,
// shown as <U+00XX>; a byte that starts no valid sequence is shown as <0xXX> and the scan moves on
// one byte. "a\tb" gives "a<U+0009>b", a lone 0xFF gives "<0xFF>".
std::string Printable(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The length of a well-formed UTF-8 sequence starting here, 0 if none.
        size_t length = 0;
        uint32_t cp = c;
        if (c < 0x80) {
            length = 1;
        } else if (c >= 0xC2 && c <= 0xF4) {
            length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
            // for four.
            cp = c & (0xFF >> (length + 1));
            for (size_t k = 1; k < length; ++k) {
                // Past the end reads as 0, which fails the continuation test, so a cut-off
                // sequence is escaped one byte at a time.
                const unsigned char d = i + k < n ? static_cast<unsigned char>(text[i + k]) : 0;
                if ((d & 0xC0) != 0x80) {
                    length = 0;
                    break;
                }
                cp = cp << 6 | (d & 0x3F);
            }
            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
            if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) length = 0;
            if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) length = 0;
        }
        if (length == 0) {
            out += "<0x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            out += '>';
            ++i;
            continue;
        }
        // Every code point here is below 0x100, so two hex digits are enough.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            out += "<U+00";
            out += kHex[cp >> 4];
            out += kHex[cp & 15];
            out += '>';
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

}  // namespace names
