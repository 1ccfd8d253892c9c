// VqString: comparison, access, extraction, search, trimming, editing,
// replacement, case and code page, and the 16-bit view. Everything here is
// built on the building blocks in VqString.cpp.
#include "strings/VqString.h"
#include "strings/VqStringImpl.h"

#include "win.h"

#include <climits>
#include <cstring>
#include <functional>
#include <new>

using vqstring_detail::DropRef;
using vqstring_detail::IsSharedEmpty;

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

// Character classes of the runtime's default locale, which the system never
// changes: ASCII letters only, white space 9 to 13 and 32, bytes above 127
// neither.
bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
unsigned char LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int CompareNoCaseAscii(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = LowerAscii(static_cast<unsigned char>(*a));
        unsigned char cb = LowerAscii(static_cast<unsigned char>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

// Whether p lies inside the buffer (text, spare room or terminator) of s.
bool PointsInto(const VqString& s, const char* p) {
    const char* begin = s;
    std::less_equal<const char*> notAfter;
    return p && notAfter(begin, p) && notAfter(p, begin + s.GetAllocLength());
}

// Exact search within one NUL-terminated piece.
const char* SearchExact(const char* position, const char* from) { return std::strstr(position, from); }

// Case-insensitive search within one piece: upper-case copies of the rest of
// the piece and of from, and an exact search between them.
const char* SearchNoCase(const char* position, const char* from) {
    VqString text(position);
    VqString pattern(from);
    text.MakeUpper();
    pattern.MakeUpper();
    int index = text.Find(static_cast<const char*>(pattern));
    return index < 0 ? nullptr : position + index;
}

// Substring replacement in two passes over the NUL-separated pieces of the
// text: count, then make room once and replace in place. Hits never overlap
// and inserted text is never searched again.
int ReplaceAll(VqString& s, const char* from, const char* to,
               const char* (*search)(const char*, const char*)) {
    int fromLength = from ? static_cast<int>(std::strlen(from)) : 0;
    if (fromLength == 0) return 0;
    // Arguments that point into this string would change under our feet.
    VqString fromCopy, toCopy;
    if (PointsInto(s, from)) {
        fromCopy = from;
        from = fromCopy;
    }
    if (PointsInto(s, to)) {
        toCopy = to;
        to = toCopy;
    }
    if (!to) to = "";
    int toLength = static_cast<int>(std::strlen(to));

    const char* text = s;
    const char* end = text + s.GetLength();
    int count = 0;
    for (const char* piece = text; piece < end; piece += std::strlen(piece) + 1)
        for (const char* hit; (hit = search(piece, from)) != nullptr; piece = hit + fromLength)
            ++count;
    if (count == 0) return 0;

    long long newLength = s.GetLength() + static_cast<long long>(toLength - fromLength) * count;
    if (newLength > INT_MAX) throw std::bad_alloc();
    // A private buffer with room for the result: grows to exactly newLength
    // when shared or too small, otherwise the same buffer (a shrinking
    // replacement keeps its larger allocation).
    char* buffer = s.GetBuffer(static_cast<int>(newLength));
    char* cursorEnd = buffer + s.GetLength();
    for (char* piece = buffer; piece < cursorEnd; piece += std::strlen(piece) + 1) {
        for (char* hit; (hit = const_cast<char*>(search(piece, from))) != nullptr; piece = hit + toLength) {
            std::memmove(hit + toLength, hit + fromLength, static_cast<size_t>(cursorEnd - (hit + fromLength)));
            std::memcpy(hit, to, static_cast<size_t>(toLength));
            cursorEnd += toLength - fromLength;
            *cursorEnd = '\0';
        }
    }
    s.ReleaseBuffer(static_cast<int>(cursorEnd - buffer));
    return count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Comparison

int VqString::Compare(const char* p) const { return Sign(std::strcmp(chars, p)); }
int VqString::CompareNoCase(const char* p) const { return CompareNoCaseAscii(chars, p); }
int VqString::Collate(const char* p) const { return Sign(std::strcoll(chars, p)); }

int VqString::CollateNoCase(const char* p) const {
    // The runtime's collation of the ASCII-folded texts. (Not _stricoll: the
    // runtimes disagree on bytes above 127 in the default locale, where this
    // must be CompareNoCase.)
    VqString a(chars), b(p);
    a.MakeLower();
    b.MakeLower();
    return Sign(std::strcoll(a.chars, b.chars));
}

bool operator==(const VqString& a, const VqString& b) { return a.Compare(b) == 0; }
bool operator==(const VqString& a, const char* b) { return a.Compare(b) == 0; }
bool operator==(const char* a, const VqString& b) { return b.Compare(a) == 0; }
bool operator!=(const VqString& a, const VqString& b) { return a.Compare(b) != 0; }
bool operator!=(const VqString& a, const char* b) { return a.Compare(b) != 0; }
bool operator!=(const char* a, const VqString& b) { return b.Compare(a) != 0; }
bool operator<(const VqString& a, const VqString& b) { return a.Compare(b) < 0; }
bool operator<(const VqString& a, const char* b) { return a.Compare(b) < 0; }
bool operator<(const char* a, const VqString& b) { return b.Compare(a) > 0; }
bool operator>(const VqString& a, const VqString& b) { return a.Compare(b) > 0; }
bool operator>(const VqString& a, const char* b) { return a.Compare(b) > 0; }
bool operator>(const char* a, const VqString& b) { return b.Compare(a) < 0; }
bool operator<=(const VqString& a, const VqString& b) { return a.Compare(b) <= 0; }
bool operator<=(const VqString& a, const char* b) { return a.Compare(b) <= 0; }
bool operator<=(const char* a, const VqString& b) { return b.Compare(a) >= 0; }
bool operator>=(const VqString& a, const VqString& b) { return a.Compare(b) >= 0; }
bool operator>=(const VqString& a, const char* b) { return a.Compare(b) >= 0; }
bool operator>=(const char* a, const VqString& b) { return b.Compare(a) <= 0; }

// ---------------------------------------------------------------------------
// Element access

char VqString::GetAt(int i) const { return chars[i]; }
char VqString::operator[](int i) const { return chars[i]; }

void VqString::SetAt(int i, char ch) {
    CopyBeforeWrite();
    chars[i] = ch;
}

// ---------------------------------------------------------------------------
// Extraction: always a new buffer of exactly the result's length.

VqString VqString::Mid(int first, int count) const {
    long long length = GetData()->dataLength;
    long long from = first < 0 ? 0 : first;
    long long n = count < 0 ? 0 : count;
    if (from + n > length) n = length - from;
    if (from > length) n = 0;
    VqString result;
    AllocCopy(result, static_cast<int>(n), static_cast<int>(from), 0);
    return result;
}

VqString VqString::Mid(int first) const {
    long long count = static_cast<long long>(GetData()->dataLength) - first;
    if (count > INT_MAX) count = INT_MAX;   // first far below 0: everything
    return Mid(first, static_cast<int>(count));
}

VqString VqString::Left(int n) const {
    int length = GetData()->dataLength;
    if (n < 0) n = 0;
    if (n > length) n = length;
    VqString result;
    AllocCopy(result, n, 0, 0);
    return result;
}

VqString VqString::Right(int n) const {
    int length = GetData()->dataLength;
    if (n < 0) n = 0;
    if (n > length) n = length;
    VqString result;
    AllocCopy(result, n, length - n, 0);
    return result;
}

VqString VqString::SpanIncluding(const char* set) const {
    return Left(static_cast<int>(std::strspn(chars, set)));
}

VqString VqString::SpanExcluding(const char* set) const {
    return Left(static_cast<int>(std::strcspn(chars, set)));
}

// ---------------------------------------------------------------------------
// Case, order and code page: in place, to the first NUL.

void VqString::MakeUpper() {
    CopyBeforeWrite();
    for (char* p = chars; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - ('a' - 'A'));
}

void VqString::MakeLower() {
    CopyBeforeWrite();
    for (char* p = chars; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
}

void VqString::MakeReverse() {
    CopyBeforeWrite();
    char* left = chars;
    char* right = chars + std::strlen(chars);
    while (left + 1 < right) {
        char c = *left;
        *left++ = *--right;
        *right = c;
    }
}

void VqString::CharToOemA() {
    CopyBeforeWrite();
    if (!IsSharedEmpty(GetData())) ::CharToOemA(chars, chars);
}

void VqString::OemToCharA() {
    CopyBeforeWrite();
    if (!IsSharedEmpty(GetData())) ::OemToCharA(chars, chars);
}

// ---------------------------------------------------------------------------
// Search: to the first NUL, index or -1. A start below 0 counts as 0.

namespace {
int IndexOf(const char* base, const char* hit) { return hit ? static_cast<int>(hit - base) : -1; }
}  // namespace

int VqString::Find(char ch) const { return IndexOf(chars, std::strchr(chars, ch)); }

int VqString::Find(char ch, int start) const {
    if (start >= GetData()->dataLength) return -1;
    if (start < 0) start = 0;
    return IndexOf(chars, std::strchr(chars + start, ch));
}

int VqString::Find(const char* sub) const { return IndexOf(chars, std::strstr(chars, sub)); }

int VqString::Find(const char* sub, int start) const {
    if (start > GetData()->dataLength) return -1;
    if (start < 0) start = 0;
    return IndexOf(chars, std::strstr(chars + start, sub));
}

int VqString::ReverseFind(char ch) const { return IndexOf(chars, std::strrchr(chars, ch)); }

int VqString::FindOneOf(const char* set) const { return IndexOf(chars, std::strpbrk(chars, set)); }

// ---------------------------------------------------------------------------
// Trimming

namespace {

// Start of the last run of trimmable characters that reaches the first NUL,
// or null when the text does not end in one.
template <class Pred>
char* TrailingRun(char* p, Pred trimmable) {
    char* run = nullptr;
    for (; *p; ++p) {
        if (trimmable(*p)) {
            if (!run) run = p;
        } else {
            run = nullptr;
        }
    }
    return run;
}

template <class Pred>
int LeadingRun(const char* p, Pred trimmable) {
    int n = 0;
    while (p[n] && trimmable(p[n])) ++n;
    return n;
}

}  // namespace

#define VQ_TRIM_RIGHT(pred)                                    \
    do {                                                       \
        CopyBeforeWrite();                                     \
        char* run = TrailingRun(chars, pred);                  \
        if (run) {                                             \
            *run = '\0';                                       \
            GetData()->dataLength = static_cast<int>(run - chars); \
        }                                                      \
    } while (0)

#define VQ_TRIM_LEFT(pred)                                                        \
    do {                                                                          \
        CopyBeforeWrite();                                                        \
        int skipped = LeadingRun(chars, pred);                                    \
        if (skipped > 0) {                                                        \
            VqStringData* data = GetData();                                       \
            std::memmove(chars, chars + skipped,                                  \
                         static_cast<size_t>(data->dataLength - skipped) + 1);    \
            data->dataLength -= skipped;                                          \
        }                                                                         \
    } while (0)

void VqString::TrimRight() { VQ_TRIM_RIGHT(IsWhite); }
void VqString::TrimRight(char ch) { VQ_TRIM_RIGHT([ch](char c) { return c == ch; }); }
void VqString::TrimRight(const char* set) {
    VQ_TRIM_RIGHT([set](char c) { return std::strchr(set, c) != nullptr; });
}

void VqString::TrimLeft() { VQ_TRIM_LEFT(IsWhite); }
void VqString::TrimLeft(char ch) { VQ_TRIM_LEFT([ch](char c) { return c == ch; }); }
void VqString::TrimLeft(const char* set) {
    if (!set || !*set) return;
    VQ_TRIM_LEFT([set](char c) { return std::strchr(set, c) != nullptr; });
}

#undef VQ_TRIM_RIGHT
#undef VQ_TRIM_LEFT

// ---------------------------------------------------------------------------
// Insertion, deletion, removal, replacement

int VqString::Insert(int index, char ch) {
    int newLength = vqstring_detail::AddLengths(GetData()->dataLength, 1);
    CopyBeforeWrite();
    int length = GetData()->dataLength;
    if (index < 0) index = 0;
    if (index > length) index = length;
    // Private and large enough, or moved to a buffer of exactly length + 1.
    GetBuffer(newLength);
    std::memmove(chars + index + 1, chars + index, static_cast<size_t>(length - index) + 1);
    chars[index] = ch;
    GetData()->dataLength = newLength;
    return newLength;
}

int VqString::Insert(int index, const char* text) {
    if (index < 0) index = 0;
    int n = SafeStrlen(text);
    if (n == 0) return GetData()->dataLength;
    int newLength = vqstring_detail::AddLengths(GetData()->dataLength, n);
    VqString textCopy;
    if (PointsInto(*this, text)) {   // it would move while we make room
        textCopy = text;
        text = textCopy.chars;
    }
    CopyBeforeWrite();
    int length = GetData()->dataLength;
    if (index > length) index = length;
    GetBuffer(newLength);
    std::memmove(chars + index + n, chars + index, static_cast<size_t>(length - index) + 1);
    std::memcpy(chars + index, text, static_cast<size_t>(n));
    GetData()->dataLength = newLength;
    return newLength;
}

int VqString::Delete(int index, int count) {
    if (index < 0) index = 0;
    int length = GetData()->dataLength;
    if (count > 0 && index < length) {
        // A stretch that runs past the end stops at the end: nothing beyond
        // the terminator is read or written.
        if (count > length - index) count = length - index;
        CopyBeforeWrite();
        std::memmove(chars + index, chars + index + count, static_cast<size_t>(length - index - count) + 1);
        GetData()->dataLength = length - count;
    }
    return length;
}

int VqString::Remove(char ch) {
    CopyBeforeWrite();
    VqStringData* data = GetData();
    char* end = chars + data->dataLength;
    char* kept = chars;
    for (char* p = chars; p < end; ++p)
        if (*p != ch) *kept++ = *p;
    int dropped = static_cast<int>(end - kept);
    if (dropped > 0) {
        *kept = '\0';
        data->dataLength -= dropped;
    }
    return dropped;
}

int VqString::Replace(char from, char to) {
    if (from == to) return 0;
    CopyBeforeWrite();
    int count = 0;
    char* end = chars + GetData()->dataLength;
    for (char* p = chars; p < end; ++p) {
        if (*p == from) {
            *p = to;
            ++count;
        }
    }
    return count;
}

int VqString::Replace(const char* from, const char* to) { return ReplaceAll(*this, from, to, SearchExact); }

int VqString::ReplaceNoCase(const char* from, const char* to) {
    return ReplaceAll(*this, from, to, SearchNoCase);
}

// ---------------------------------------------------------------------------
// 16-bit view, kept in the string's own buffer behind the text.

VqString::operator const unsigned short*() {
    int length = GetData()->dataLength;
    // First even index after the terminator; room there for length + 1 units.
    long long offset = (static_cast<long long>(length) + 2) & ~1LL;
    if (3 * offset > INT_MAX) throw std::bad_alloc();
    GetBuffer(static_cast<int>(3 * offset));
    unsigned short* units = reinterpret_cast<unsigned short*>(chars + offset);
    const unsigned char* text = reinterpret_cast<const unsigned char*>(chars);
    int i = 0;
    do {
        units[i] = text[i];   // the default locale: each byte is the unit of its value
    } while (text[i++] != 0);
    ReleaseBuffer(-1);
    return units;
}
