// Every exported entry point, called the way Microsoft-ABI code calls it: this
// file sees only strings/VqString.h and is compiled by clang in Microsoft mode,
// so each call below is lowered by Microsoft's rules and bound to the
// decorated name in the launcher's export table. The checks look at results,
// at the buffers behind them and at the reference counts, which both sides of
// the boundary change.
#include "strings/VqString.h"

#include "client_runtime.h"

inline void* operator new(decltype(sizeof 0), void* p) noexcept { return p; }

namespace {

// The protected building blocks, reached the way a derived class reaches them;
// their decorated names still say "protected".
struct Blocks : VqString {
    using VqString::VqString;
    using VqString::chars;
    using VqString::Init;
    using VqString::GetData;
    using VqString::AllocBuffer;
    using VqString::AllocCopy;
    using VqString::AllocBeforeWrite;
    using VqString::AssignCopy;
    using VqString::ConcatCopy;
    using VqString::ConcatInPlace;
    using VqString::CopyBeforeWrite;
    using VqString::Release;
    using VqString::SafeStrlen;
};

// Treats any VqString as Blocks so the using-declarations make its protected members reachable;
// Blocks declares no fields of its own.
Blocks& B(VqString& s) { return static_cast<Blocks&>(s); }
const Blocks& B(const VqString& s) { return static_cast<const Blocks&>(s); }
// Reads the count stored in the header in front of the text, which is the count that both sides of
// the boundary change.
int Refs(const VqString& s) { return B(s).GetData()->refCount; }
const char* Text(const VqString& s) { return s; }
// Checks the stored length as well as the text: SafeStrlen counts up to the first NUL, so a length
// that disagrees with the terminated text fails here even when TextIs passes.
bool Is(const VqString& s, const char* text) {
    return TextIs(s, text) && s.GetLength() == B(s).SafeStrlen(text);
}

void Construction(CheckLog& log) {
    const char* empty = VqGetEmptyString();
    VqString e;
    // A default string points at the shared empty text rather than at a buffer of its own, so its
    // allocated length is 0.
    CHECK(Text(e) == empty && e.GetLength() == 0 && e.GetAllocLength() == 0 && e.IsEmpty());
    // The shared empty text carries the count -2, and every string that points at it leaves that
    // value alone.
    CHECK(Refs(e) == -2 && TextIs(empty, ""));

    VqString a("abc");
    CHECK(Is(a, "abc") && Refs(a) == 1 && !a.IsEmpty());
    {
        // The copy shares a's buffer and raises its count to 2; leaving the block runs the
        // destructor, which brings it back to 1.
        VqString b(a);
        CHECK(Text(b) == Text(a) && Refs(a) == 2);
    }
    CHECK(Refs(a) == 1);

    // A null pointer, an empty text, a zero byte count and a negative repeat count all end on the
    // shared empty text, none on a fresh buffer.
    const VqString null(static_cast<const char*>(nullptr));
    const VqString none("");
    const VqString zero("abc", 0);
    const VqString noRepeat('x', -3);
    CHECK(Text(null) == empty && Text(none) == empty && Text(zero) == empty && Text(noRepeat) == empty);

    // The byte-count constructor keeps the embedded NUL; comparing 6 bytes also covers the
    // terminator written after the 5 copied bytes.
    VqString bytes("ab\0cd", 5);
    CHECK(bytes.GetLength() == 5 && BytesAre(bytes, "ab\0cd", 6));
    VqString repeat('x', 3);
    CHECK(Is(repeat, "xxx"));
    // The unsigned-char overload copies bytes above 0x7F unchanged.
    VqString unsignedText(reinterpret_cast<const unsigned char*>("\xE9t\xE9"));
    CHECK(Is(unsignedText, "\xE9t\xE9"));

    // Objects placed in storage of our own, destroyed explicitly.
    alignas(VqString) char storage[sizeof(VqString)];
    // The copy constructor, called on storage that did not come from new, still shares a's buffer;
    // the explicit destructor call releases it again.
    VqString* placed = ::new (storage) VqString(a);
    CHECK(reinterpret_cast<char*>(placed) == storage && Refs(a) == 2);
    placed->~VqString();
    CHECK(Refs(a) == 1);
    placed = ::new (storage) VqString(bytes);
    CHECK(placed->GetLength() == 5 && Refs(bytes) == 2);
    placed->~VqString();
    CHECK(Refs(bytes) == 1);
}

void Assignment(CheckLog& log) {
    VqString a("abc");
    VqString b;
    // Each assignment operator returns a reference to its left side, so the address of the result
    // must equal &b.
    const VqString* r = &(b = a);
    CHECK(r == &b && Text(b) == Text(a) && Refs(a) == 2);
    // Assigning a char gives b a buffer of its own and drops its share of a's, so a's count falls
    // back to 1.
    r = &(b = 'z');
    CHECK(r == &b && Is(b, "z") && Is(a, "abc") && Refs(a) == 1);
    r = &(b = "hello");
    CHECK(r == &b && Is(b, "hello"));
    r = &(b = reinterpret_cast<const unsigned char*>("bye"));
    CHECK(r == &b && Is(b, "bye"));
    const VqString& self = b;
    // Self-assignment goes through a const reference so the compiler cannot spot it; the text has
    // to survive.
    b = self;
    CHECK(Is(b, "bye"));
    b = static_cast<const char*>(nullptr);
    CHECK(b.IsEmpty());

    VqString c("ab");
    // Appending a VqString copies its bytes instead of sharing its buffer, so a's count stays at
    // 1.
    r = &(c += a);
    CHECK(r == &c && Is(c, "ababc") && Refs(a) == 1);
    r = &(c += '!');
    CHECK(r == &c && Is(c, "ababc!"));
    r = &(c += "?");
    CHECK(r == &c && Is(c, "ababc!?"));
    // Appending a null pointer or an empty text must leave the buffer where it was, with no
    // reallocation.
    const char* before = c;
    c += static_cast<const char*>(nullptr);
    c += "";
    CHECK(Text(c) == before && Is(c, "ababc!?"));
}

void Access(CheckLog& log) {
    VqString s("abc");
    // Index 3 on "abc" reads the terminator, which counts as in range.
    CHECK(s[1] == 'b' && s[3] == '\0' && s.GetAt(0) == 'a' && s.GetAt(2) == 'c');
    VqString shared(s);
    // SetAt on a shared string copies the text before writing, so the original keeps "abc" and
    // each count ends at 1.
    shared.SetAt(0, 'X');
    CHECK(Is(shared, "Xbc") && Is(s, "abc") && Refs(s) == 1 && Refs(shared) == 1);
    CHECK(static_cast<const char*>(s) == B(s).chars);

    s.Empty();
    // Empty hands the buffer back and returns to the shared empty text.
    CHECK(s.IsEmpty() && Text(s) == static_cast<const char*>(VqGetEmptyString()));

    VqString wide("ab");
    // Converting to const unsigned short* gives a UTF-16 view held in the same allocation; the
    // test expects it four bytes past the start of the narrow text.
    const unsigned short* units = wide;
    CHECK(reinterpret_cast<const char*>(units) == Text(wide) + 4);
    CHECK(units[0] == 'a' && units[1] == 'b' && units[2] == 0);
    CHECK(wide.GetLength() == 2 && wide.GetAllocLength() >= 12);
    VqString accented("\xE9");
    const unsigned short* u = accented;
    // Byte 0xE9 widens to U+00E9, as the 1252 code page maps it.
    CHECK(u[0] == 0x00E9 && u[1] == 0);
}

void Buffers(CheckLog& log) {
    VqString s("abc");
    // GetBuffer(10) grows the allocation to exactly 10, but the length stays 3 until ReleaseBuffer
    // measures the text again.
    char* p = s.GetBuffer(10);
    CHECK(p == Text(s) && s.GetAllocLength() == 10 && s.GetLength() == 3);
    s.ReleaseBuffer();  // the default argument: up to the first NUL
    // "abcdefg" fits within the 10 bytes reserved, so appending keeps the same buffer and p stays
    // valid.
    s += "defg";
    CHECK(Text(s) == p && Is(s, "abcdefg") && s.GetAllocLength() == 10);
    // GetBuffer(0) returns the existing buffer without shrinking it; after p[2] is set to NUL,
    // ReleaseBuffer(-1) measures the length as 2.
    p = s.GetBuffer(0);
    p[2] = '\0';
    s.ReleaseBuffer(-1);
    CHECK(s.GetLength() == 2);
    // An explicit length truncates at that byte, whatever lies beyond it.
    s.ReleaseBuffer(1);
    CHECK(Is(s, "a"));

    VqString t("abcdef");
    // Shortening to 2 keeps the 6-byte allocation; FreeExtra then reallocates to the exact length.
    p = t.GetBufferSetLength(2);
    CHECK(p == Text(t) && Is(t, "ab") && t.GetAllocLength() == 6);
    t.FreeExtra();
    CHECK(Is(t, "ab") && t.GetAllocLength() == 2);

    VqString locked("lock");
    // LockBuffer marks the header with the count -1.
    p = locked.LockBuffer();
    CHECK(p == Text(locked) && Refs(locked) == -1);
    VqString copy(locked);  // a locked buffer is never shared
    CHECK(Text(copy) != Text(locked) && Is(copy, "lock") && Refs(copy) == 1);
    // Unlocking restores the count 1, and copies share the buffer again.
    locked.UnlockBuffer();
    CHECK(Refs(locked) == 1);
    VqString share(locked);
    CHECK(Text(share) == Text(locked) && Refs(locked) == 2);
}

void Comparison(CheckLog& log) {
    VqString s("abc");
    // Compare is expected to yield exactly -1, 0 or 1, not an arbitrary sign.
    CHECK(s.Compare("abd") == -1 && s.Compare("ab") == 1 && s.Compare("abc") == 0);
    // 'c' (0x63) against 0xE9 must give -1, so bytes compare as unsigned; read as a signed char,
    // 0xE9 would be negative and the result would be 1.
    CHECK(s.Compare("ab\xE9") == -1);
    CHECK(s.CompareNoCase("ABC") == 0 && s.CompareNoCase("ABD") == -1);
    CHECK(s.Collate("abd") == -1 && s.Collate("abc") == 0 && s.Collate("abb") == 1);
    CHECK(s.CollateNoCase("ABC") == 0 && s.CollateNoCase("AB") == 1);

    // Each operator in its three forms, on a pair that sorts low-high, high-low
    // and equal.
    typedef bool (*ByString)(const VqString&, const VqString&);
    // The three pointer types choose among the overloads, so each table column binds to a
    // different export of the same operator.
    typedef bool (*StringText)(const VqString&, const char*);
    typedef bool (*TextString)(const char*, const VqString&);
    struct Op {
        const char* name;
        ByString ss;
        StringText st;
        TextString ts;
        bool lowHigh, highLow, equal;
    };
    // The flags give the expected result for the pairs (low, high), (high, low) and (low, same);
    // for example, "<" expects true, false, false.
    const Op ops[] = {
        {"==", operator==, operator==, operator==, false, false, true},
        {"!=", operator!=, operator!=, operator!=, true, true, false},
        {"<", operator<, operator<, operator<, true, false, false},
        {">", operator>, operator>, operator>, false, true, false},
        {"<=", operator<=, operator<=, operator<=, true, false, true},
        {">=", operator>=, operator>=, operator>=, false, true, true},
    };
    const VqString low("abc"), high("abd"), same("abc");
    // The three checks are combined so that a failing operator has its name reported once, after
    // its individual failures.
    for (const Op& op : ops) {
        bool ok = CHECK(op.ss(low, high) == op.lowHigh && op.ss(high, low) == op.highLow &&
                        op.ss(low, same) == op.equal);
        ok = CHECK(op.st(low, "abd") == op.lowHigh && op.st(high, "abc") == op.highLow &&
                   op.st(low, "abc") == op.equal) && ok;
        ok = CHECK(op.ts("abc", high) == op.lowHigh && op.ts("abd", low) == op.highLow &&
                   op.ts("abc", same) == op.equal) && ok;
        if (!ok) log.report(__FILE__, __LINE__, op.name);
    }
    // Comparison with a C text stops at the embedded NUL, so the bytes "cd" after it are never
    // seen.
    const VqString inner("ab\0cd", 5);
    CHECK(inner == "ab" && !(inner != "ab"));
}

void Concatenation(CheckLog& log) {
    const VqString a("ab"), b("cd");
    // Every concatenation builds a new buffer whose count is 1.
    VqString r = a + b;
    CHECK(Is(r, "abcd") && Refs(r) == 1);
    r = a + "x";
    CHECK(Is(r, "abx") && Refs(r) == 1);
    r = "x" + a;
    CHECK(Is(r, "xab"));
    r = a + '!';
    CHECK(Is(r, "ab!"));
    r = '<' + a;
    CHECK(Is(r, "<ab"));
    // Appending a null pointer still produces a separate buffer rather than a share of a's.
    r = a + static_cast<const char*>(nullptr);
    CHECK(Is(r, "ab") && Text(r) != Text(a) && Refs(a) == 1);
    const VqString e;
    // An empty result lands on the shared empty text.
    r = e + "";
    CHECK(Text(r) == static_cast<const char*>(VqGetEmptyString()));
    // Appending the char '\0' stores it, giving a length of 3.
    r = a + '\0';
    CHECK(r.GetLength() == 3 && BytesAre(r, "ab\0", 4));
}

void Extraction(CheckLog& log) {
    const VqString s("abcdef");
    // Mid clamps a negative start to 0 and a count that runs past the end to what remains: Mid(-3,
    // 2) gives "ab" and Mid(4, 10) gives "ef".
    CHECK(Is(s.Mid(-3, 2), "ab") && Is(s.Mid(4, 10), "ef") && Is(s.Mid(2), "cdef"));
    CHECK(s.Mid(7).IsEmpty() && s.Left(-1).IsEmpty());
    VqString whole = s.Left(99);
    // Even a Left that covers the whole text copies it into a new buffer instead of sharing.
    CHECK(Is(whole, "abcdef") && Text(whole) != Text(s) && Refs(whole) == 1 && Refs(s) == 1);
    CHECK(Is(s.Right(2), "ef") && Is(s.Right(99), "abcdef"));
    const VqString c("cabbage");
    // SpanIncluding("abc") on "cabbage" takes c, a, b, b, a and stops at g; SpanExcluding("b")
    // stops at the first b.
    CHECK(Is(c.SpanIncluding("abc"), "cabba") && Is(c.SpanExcluding("b"), "ca"));
}

void CaseAndCodePage(CheckLog& log) {
    VqString s("abc-\xE9");
    VqString keep(s);
    // MakeUpper copies before writing, so keep is untouched; the check expects byte 0xE9 to stay
    // as it is.
    s.MakeUpper();
    CHECK(Is(s, "ABC-\xE9") && Is(keep, "abc-\xE9"));
    s.MakeLower();
    CHECK(Is(s, "abc-\xE9"));
    s.MakeReverse();
    CHECK(Is(s, "\xE9-cba"));

    // ANSI (1252) to OEM (437) and back: e-acute is 0xE9 in the one, 0x82 in
    // the other; plain ASCII stays.
    VqString cp("caf\xE9");
    cp.CharToOemA();
    CHECK(Is(cp, "caf\x82"));
    cp.OemToCharA();
    CHECK(Is(cp, "caf\xE9"));
}

void Search(CheckLog& log) {
    const VqString s("abcabc");
    // A start equal to the length (6) finds nothing and returns -1.
    CHECK(s.Find('b') == 1 && s.Find('b', 2) == 4 && s.Find('b', 6) == -1 && s.Find('x') == -1);
    // An empty pattern matches at the start position, even at the end of the text.
    CHECK(s.Find("ca") == 2 && s.Find("", 6) == 6 && s.Find("bc", 3) == 4 && s.Find("cb") == -1);
    // Searching for NUL finds the terminator at index 6.
    CHECK(s.Find('\0') == 6);
    CHECK(s.ReverseFind('b') == 4 && s.ReverseFind('x') == -1);
    CHECK(s.FindOneOf("xc") == 2 && s.FindOneOf("") == -1);
}

// The Microsoft va_list is a plain pointer into the caller's stack arguments.
void FormatThrough(VqString& s, const char* format, ...) {
    // va_start needs the last named parameter, format; FormatV reads the arguments from the list
    // it is given.
    va_list args;
    va_start(args, format);
    s.FormatV(format, args);
    va_end(args);
}

// Format against the platform runtime's own formatter (msvcrt's _snprintf)
// with the same arguments, and against the text expected of that runtime when
// one is given. Each result is also noted in the test's output.
#define FORMAT_LIKE_RUNTIME(expected, ...)                                                  \
    do {                                                                                    \
        VqString got;                                                                       \
        got.Format(__VA_ARGS__);                                                            \
        char runtime[256];                                                                  \
        int n = _snprintf(runtime, sizeof runtime - 1, __VA_ARGS__);                        \
        runtime[n >= 0 ? n : 0] = '\0';                                                     \
        bool ok = CHECK(TextIs(got, runtime) && got.GetLength() == n);                      \
        const char* want = (expected);                                                      \
        if (want) ok = CHECK(TextIs(got, want)) && ok;                                      \
        char note[512];                                                                     \
        int m = _snprintf(note, sizeof note - 1, "Format(%s) = \"%s\", msvcrt: \"%s\"",      \
                          #__VA_ARGS__, static_cast<const char*>(got), runtime);            \
        note[m >= 0 ? m : sizeof note - 1] = '\0';                                          \
        log.report(__FILE__, ok ? 0 : __LINE__, note);                                      \
    } while (0)

// The platform runtime's conventions, which MinGW's own C99 printf does not
// share: 'L' is the Microsoft long double (a double), 'F' and 'N' are size
// prefixes, "I64" takes 64 bits, exponents have three digits, "%.0f" rounds
// halves away from zero.
void RuntimeFormatting(CheckLog& log) {
    // Passing an expected text checks Format against it as well as against _snprintf; nullptr
    // checks against the runtime only.
    FORMAT_LIKE_RUNTIME("[2.5|7]", "[%.1Lf|%d]", static_cast<long double>(2.5), 7);
    FORMAT_LIKE_RUNTIME("[abc|7]", "[%Fs|%d]", "abc", 7);
    FORMAT_LIKE_RUNTIME("[abc|7]", "[%Ns|%d]", "abc", 7);
    FORMAT_LIKE_RUNTIME("1.2e+004", "%.1e", 12345.0);
    FORMAT_LIKE_RUNTIME(nullptr, "[%I64d|%s]", -1234567890123LL, "tail");
    FORMAT_LIKE_RUNTIME(nullptr, "%#x|%#X|%#o", 255, 255, 8);
    FORMAT_LIKE_RUNTIME(nullptr, "%.0f|%.0f|%.0f", 2.5, 3.5, -0.5);
    FORMAT_LIKE_RUNTIME(nullptr, "%g|%g|%g", 0.0001, 1e20, 123456789.0);
    FORMAT_LIKE_RUNTIME(nullptr, "%-6.2Lf|%s", static_cast<long double>(-1.125), "after");

    // The reservation is the estimate's, also after the prefixes it passes over.
    VqString s;
    s.Format("[%Fs|%d]", "abc", 7);
    // The reservation counts each literal character once and adds 32 for each %d and the
    // argument's length for each %s: "[", "|" and "]" make 3, plus 3 for "abc", plus 32, for 38.
    CHECK(s.GetAllocLength() == 3 + 3 + 32);
    VqString t;
    t.Format("%.1Lf", static_cast<long double>(2.5));
    // A floating-point conversion reserves 128 and there are no literal characters, so the
    // allocation is exactly 128.
    CHECK(t.GetAllocLength() == 128);
}

void Formatting(CheckLog& log) {
    VqString s;
    s.Format("Download %d%% done (%d/%d KB)", 50, 10, 20);
    // The same estimate gives 118: 22 literal characters (with "%%" counted as one) plus 3 × 32
    // for the three %d.
    CHECK(Is(s, "Download 50% done (10/20 KB)") && s.GetAllocLength() == 118);
    s.Format("%s|%5d|%c|%.1f|%#x", "txt", -42, 'q', 2.5, 255);
    CHECK(Is(s, "txt|  -42|q|2.5|0xff"));
    s.Format("%.2s", "abcdef");
    CHECK(Is(s, "ab"));
    // The formatted text is taken up to its first NUL, so "%c" of '\0' yields an empty string.
    s.Format("%c", '\0');
    CHECK(s.IsEmpty());

    FormatThrough(s, "%s=%d, %s=%d", "a", 1, "bb", 22);
    CHECK(Is(s, "a=1, bb=22"));
    FormatThrough(s, "%.3f", 0.5);
    CHECK(Is(s, "0.500"));

    // FormatMessageA numbers its inserts from %1; "%2!d!" formats the second argument as an int
    // and may come before %1.
    s.FormatMessageA("%1 and %2", "this", "that");
    CHECK(Is(s, "this and that"));
    s.FormatMessageA("%2!d!-%1", "x", 7);
    CHECK(Is(s, "7-x"));
}

void Trimming(CheckLog& log) {
    VqString s("ab \t\r\n");
    // The default trim removes tab, CR and LF as well as spaces, but never whitespace inside the
    // text.
    s.TrimRight();
    CHECK(Is(s, "ab"));
    s = "a b";
    s.TrimRight();
    CHECK(Is(s, "a b"));
    s = "  ab ";
    s.TrimLeft();
    CHECK(Is(s, "ab "));
    s = "xxab";
    s.TrimLeft('x');
    CHECK(Is(s, "ab"));
    // A NUL char and an empty set both trim nothing.
    s.TrimLeft('\0');
    s.TrimLeft("");
    CHECK(Is(s, "ab"));
    s = "abxyyx";
    // Trimming with a set removes any run of its members, in any order: "xyyx" comes off whole.
    s.TrimRight("xy");
    CHECK(Is(s, "ab"));
    s = "abzz";
    s.TrimRight('z');
    CHECK(Is(s, "ab"));
    s = "yxab";
    VqString shared(s);
    // Trimming a shared string copies it first, so shared keeps "yxab".
    s.TrimLeft("xy");
    CHECK(Is(s, "ab") && Is(shared, "yxab"));
}

void Editing(CheckLog& log) {
    VqString s("ab");
    // Insert clamps an index past the end to the end, and a negative index to 0; it returns the
    // new length.
    CHECK(s.Insert(10, 'z') == 3 && Is(s, "abz"));
    s = "ab";
    CHECK(s.Insert(-5, "xy") == 4 && Is(s, "xyab"));
    CHECK(s.Insert(1, "") == 4 && Is(s, "xyab"));

    s = "abcde";
    // The expected return values here are the length before the deletion: 5 each time, even when
    // "abcde" becomes "ade".
    CHECK(s.Delete(1, 2) == 5 && Is(s, "ade"));
    s = "abcde";
    CHECK(s.Delete(9) == 5 && s.Delete(0, 0) == 5 && Is(s, "abcde"));
    CHECK(s.Delete(0) == 5 && Is(s, "bcde"));

    s = "banana";
    VqString shared(s);
    // Remove returns how many chars it took out, 3 'a's, and copies the shared text before editing
    // it.
    CHECK(s.Remove('a') == 3 && Is(s, "bnn") && Is(shared, "banana"));
    s = "banana";
    CHECK(s.Replace('a', 'o') == 3 && Is(s, "bonono"));
    // Replacing a char with itself counts 0.
    CHECK(s.Replace('o', 'o') == 0);
    s = "banana";
    CHECK(s.Replace("an", "AN") == 2 && Is(s, "bANANa"));
    s = "aa";
    // Replacements are not scanned again, so "aa" becomes "aaaa" with 2 replacements rather than
    // growing without end.
    CHECK(s.Replace("a", "aa") == 2 && Is(s, "aaaa"));
    s = "xaxbx";
    // A null replacement deletes each match: "xaxbx" becomes "ab" with 3 removed.
    CHECK(s.Replace("x", static_cast<const char*>(nullptr)) == 3 && Is(s, "ab"));
    s = "BaNanA";
    // Matching ignores case: "aN" and "an" in "BaNanA" both count, leaving "B--A".
    CHECK(s.ReplaceNoCase("AN", "-") == 2 && Is(s, "B--A"));
}

void BuildingBlocks(CheckLog& log) {
    // SafeStrlen is static, so it is called without an object, and null counts as 0.
    CHECK(Blocks::SafeStrlen(nullptr) == 0 && Blocks::SafeStrlen("four") == 4);

    Blocks fresh;
    fresh.Init();
    CHECK(fresh.chars == static_cast<const char*>(VqGetEmptyString()));
    // AllocBuffer(5) sets the count to 1 and both lengths to 5, and writes the terminator at index
    // 5.
    fresh.AllocBuffer(5);
    VqStringData* d = fresh.GetData();
    CHECK(d->refCount == 1 && d->dataLength == 5 && d->allocLength == 5 && fresh.chars[5] == '\0');
    // The text begins directly after the header.
    CHECK(fresh.chars == reinterpret_cast<char*>(d + 1));
    // Releasing the last reference leaves the string on the shared empty text.
    fresh.Release();
    CHECK(fresh.IsEmpty() && fresh.chars == static_cast<const char*>(VqGetEmptyString()));

    const Blocks src("abcdef");
    Blocks dest;
    // AllocCopy(dest, 2, 1, 3) copies 2 bytes from index 1 ("bc") and adds 3 bytes of room: 2 + 3
    // gives the length and the allocated size of 5.
    src.AllocCopy(dest, 2, 1, 3);
    CHECK(dest.GetLength() == 5 && dest.GetAllocLength() == 5 && BytesAre(dest, "bc", 2));

    Blocks one("abc");
    Blocks two(one);
    CHECK(Refs(one) == 2);
    // CopyBeforeWrite gives the shared string a private copy and drops its share, so each count
    // ends at 1.
    two.CopyBeforeWrite();
    CHECK(two.chars != one.chars && Is(two, "abc") && Refs(one) == 1 && Refs(two) == 1);
    two = one;
    two.AllocBeforeWrite(2);  // shared: a fresh buffer, the old text not kept
    CHECK(two.chars != one.chars && two.GetAllocLength() == 2 && Refs(one) == 1);
    two.AssignCopy(3, "xyz");
    CHECK(Is(two, "xyz"));
    // The source lies inside two's own buffer, which AssignCopy has to handle.
    two.AssignCopy(2, two.chars + 1);  // a pointer into its own text
    CHECK(Is(two, "yz"));

    Blocks cat;
    // ConcatCopy joins two pieces into a new buffer of 2 + 3 bytes.
    cat.ConcatCopy(2, "ab", 3, "cde");
    CHECK(Is(cat, "abcde") && Refs(cat) == 1);
    cat.ConcatInPlace(2, "fg");
    CHECK(Is(cat, "abcdefg"));
    // A zero-length append with a null pointer changes nothing.
    cat.ConcatInPlace(0, nullptr);
    CHECK(Is(cat, "abcdefg"));

    two = one;
    CHECK(Refs(one) == 2);
    two.Release();
    CHECK(two.IsEmpty() && Refs(one) == 1);

    // The static form drops a reference without touching any string.
    two = one;
    CHECK(Refs(one) == 2);
    // two still points at one's text after this; without the Init below, its destructor would drop
    // one's count a second time.
    Blocks::Release(two.GetData());
    CHECK(Refs(one) == 1);
    two.Init();  // two no longer owns the reference it held
}

}  // namespace

// Each group works on local strings of its own; all of them add to the same run and failed
// counters in log.
void ClassChecks(CheckLog& log) {
    Construction(log);
    Assignment(log);
    Access(log);
    Buffers(log);
    Comparison(log);
    Concatenation(log);
    Extraction(log);
    CaseAndCodePage(log);
    Search(log);
    Formatting(log);
    RuntimeFormatting(log);
    Trimming(log);
    Editing(log);
    BuildingBlocks(log);
}
