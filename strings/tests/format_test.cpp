// VqString formatting: Format/FormatV and their length estimate, output that
// outgrows the estimate, and FormatMessageA through the platform.
#include "strings/tests/vqtest.h"
#include "strings/VqStringError.h"

#include "win.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

using vqtest::Bytes;
using vqtest::OnSharedEmpty;
using vqtest::RefCount;
using vqtest::Text;
using vqtest::WithRoom;

namespace {

// The string formats with the runtime's conventions: on win32 the platform
// runtime's (msvcrt), on the host the host C library's. Where the two print
// differently a case gives the win32 text in `onWindows`.
struct FormatCase {
    const char* name;
    void (*format)(VqString&);
    std::string expected;
    int reserved;   // the estimate; the buffer of a formerly empty string
    const char* onWindows = nullptr;   // the win32 text, when it differs
};

std::string Expected(const FormatCase& c) {
#ifdef _WIN32
    if (c.onWindows) return c.onWindows;
#endif
    return c.expected;
}

// What the runtime itself prints (through the same door as the string), for
// outputs too long to write out here.
std::string Printed(const char* format, ...) {
    va_list args, copy;
    va_start(args, format);
    va_copy(copy, args);
    int n = _vscprintf(format, copy);
    va_end(copy);
    std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    _vsnprintf(&text[0], text.size(), format, args);
    va_end(args);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return text;
}

}  // namespace

TEST(VqStringFormat, EstimateDecidesTheReservation) {
    const FormatCase cases[] = {
        {"download", [](VqString& s) { s.Format("Download %d%% done (%d/%d KB)", 50, 10, 20); },
         "Download 50% done (10/20 KB)", 118},
        {"%s null", [](VqString& s) { s.Format("%s", static_cast<const char*>(nullptr)); }, "(null)", 6},
        {"%.2s", [](VqString& s) { s.Format("%.2s", "abcdef"); }, "ab", 2},
        {"%#x", [](VqString& s) { s.Format("%#x", 255); }, "0xff", 34},
        {"%d", [](VqString& s) { s.Format("%d", 7); }, "7", 32},
        {"%s", [](VqString& s) { s.Format("<%s>", "abc"); }, "<abc>", 5},
        {"%s empty", [](VqString& s) { s.Format("%s", ""); }, "", 1},
        {"%-10s", [](VqString& s) { s.Format("%-10s|", "ab"); }, "ab        |", 11},
        {"%.*s", [](VqString& s) { s.Format("%.*s", 3, "abcdef"); }, "abc", 3},
        {"%*d", [](VqString& s) { s.Format("%*d", 40, 7); }, std::string(39, ' ') + "7", 40},
        {"%40.5d", [](VqString& s) { s.Format("%40.5d", 7); }, std::string(35, ' ') + "00007", 45},
        {"%05d", [](VqString& s) { s.Format("%05d", 42); }, "00042", 32},
        {"%ld %lu", [](VqString& s) { s.Format("%ld %lu", -1L, 2UL); }, "-1 2", 65},
        {"%hd", [](VqString& s) { s.Format("%hd", static_cast<short>(-3)); }, "-3", 32},
        {"%c", [](VqString& s) { s.Format("%c%c", 'o', 'k'); }, "ok", 4},
        {"%-5c", [](VqString& s) { s.Format("%-5c|", 'x'); }, "x    |", 6},
        {"%e", [](VqString& s) { s.Format("%.1e", 12345.0); }, "1.2e+04", 128, "1.2e+004"},
        {"%.0f rounds", [](VqString& s) { s.Format("%.0f|%.0f", 2.5, 3.5); }, "2|4", 257, "3|4"},
        {"%g", [](VqString& s) { s.Format("%g|%g", 0.0001, 1e20); }, "0.0001|1e+20", 257, "0.0001|1e+020"},
        {"%f", [](VqString& s) { s.Format("%.2f", 2.5); }, "2.50", 128},
        {"%5000d", [](VqString& s) { s.Format("%5000d", 1); }, std::string(4999, ' ') + "1", 5000},
        {"%%", [](VqString& s) { s.Format("100%%"); }, "100%", 4},
        {"plain", [](VqString& s) { s.Format("plain text"); }, "plain text", 10},
        {"%c NUL", [](VqString& s) { s.Format("%c", '\0'); }, "", 2},
        {"%c NUL inside", [](VqString& s) { s.Format("ab%ccd", '\0'); }, "ab", 6},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        VqString s;
        c.format(s);
        EXPECT_EQ(Bytes(s), Expected(c));
        EXPECT_EQ(s.GetAllocLength(), c.reserved);
    }
}

#ifdef _WIN32
// The platform runtime's own conversions, which the host C library reads
// differently: a 64-bit integer by "I64", the far and near prefixes 'F' and
// 'N' on a text. Only the estimate's step-6 prefixes keep the reservation.
TEST(VqStringFormat, PlatformRuntimeConversions) {
    const FormatCase cases[] = {
        {"%Fs", [](VqString& s) { s.Format("[%Fs|%d]", "abc", 7); }, "[abc|7]", 38},
        {"%Ns", [](VqString& s) { s.Format("[%Ns|%d]", "abc", 7); }, "[abc|7]", 38},
        {"%hs %ld", [](VqString& s) { s.Format("%hs%ld", "ab", -3L); }, "ab-3", 34},
        // 'I' is no size prefix of the estimate: it counts "64d" as text and
        // reads no argument after it; the output grows to its real length.
        {"%I64d", [](VqString& s) { s.Format("[%I64d|%s]", -1234567890123LL, "x"); },
         "[-1234567890123|x]", 18},
        {"%I64x", [](VqString& s) { s.Format("%I64x", 0x123456789abcdefULL); }, "123456789abcdef", 15},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        VqString s;
        c.format(s);
        EXPECT_EQ(Bytes(s), c.expected);
        EXPECT_EQ(s.GetAllocLength(), c.reserved);
    }
}
#endif

TEST(VqStringFormat, PointerConversion) {
    VqString s;
    int x = 0;
    s.Format("%p", static_cast<void*>(&x));
    EXPECT_EQ(s.GetAllocLength(), 32);
    EXPECT_FALSE(s.IsEmpty());
}

TEST(VqStringFormat, OutputBeyondTheEstimateIsWrittenWholeAndInBounds) {
    // Each of these writes more than the estimate reserves; the output must
    // still come out whole, in a buffer that holds it (ASan watches the
    // host build).
    const FormatCase cases[] = {
        {"width over precision", [](VqString& s) { s.Format("%-300.2s|", "abcdef"); },
         "ab" + std::string(298, ' ') + "|", 0},
        {"char width over precision", [](VqString& s) { s.Format("%50.1c", 'x'); },
         std::string(49, ' ') + "x", 0},
        {"negative width from *", [](VqString& s) { s.Format("%*d|", -200, 5); },
         "5" + std::string(199, ' ') + "|", 0},
        {"negative precision from *", [](VqString& s) { s.Format("%.*s", -1, "abcdefgh"); }, "abcdefgh", 0},
        {"huge double", [](VqString& s) { s.Format("%f", 1e300); }, Printed("%f", 1e300), 0},
        {"64-bit then text", [](VqString& s) { s.Format("%lld %s", 1234567890123LL, "tail"); },
         "1234567890123 tail", 0},
        {"size_t then text", [](VqString& s) { s.Format("%zu=%s", static_cast<size_t>(123456), "abc"); },
         "123456=abc", 0},
#ifndef _WIN32
        // On win32 the platform runtime takes 'L' as a Microsoft long double
        // (8 bytes), not GCC's: the Microsoft-ABI client checks "%Lf" there.
        {"long double", [](VqString& s) { s.Format("%.3Lf %s", static_cast<long double>(1.5), "x"); },
         "1.500 x", 0},
#endif
        {"wide field, short precision", [](VqString& s) { s.Format("%-*.*s|", 1000, 2, "abc"); },
         "ab" + std::string(998, ' ') + "|", 0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        VqString s;
        c.format(s);
        EXPECT_EQ(Bytes(s), Expected(c));
        EXPECT_GE(s.GetAllocLength(), s.GetLength());
        EXPECT_EQ(Text(s)[s.GetLength()], '\0');
    }
}

TEST(VqStringFormat, ConversionCutShortByTheEndOfTheFormat) {
    VqString s("old");
    s.Format("abc%");
    EXPECT_EQ(Bytes(s), "abc");
    s.Format("x%-");
    EXPECT_EQ(Bytes(s), "x");
    s.Format("%");
    EXPECT_EQ(Bytes(s), "");
}

TEST(VqStringFormat, FormatFromTheStringsOwnText) {
    VqString s("<%d>");
    s.Format(Text(s), 42);
    EXPECT_EQ(Bytes(s), "<42>");
}

TEST(VqStringFormat, TextArgumentsFromTheStringItself) {
    VqString grows("name");
    grows.Format("%s.bak (%s)", Text(grows), Text(grows));   // the buffer must grow
    EXPECT_EQ(Bytes(grows), "name.bak (name)");

    VqString inPlace = WithRoom("abc", 100);
    inPlace.Format("x%sy", Text(inPlace) + 1);   // room enough, output overlaps the argument
    EXPECT_EQ(Bytes(inPlace), "xbcy");

    VqString locked = WithRoom("lock", 100);
    locked.LockBuffer();
    locked.Format("[%s]", Text(locked));
    EXPECT_EQ(Bytes(locked), "[lock]");
    EXPECT_EQ(RefCount(locked), -1);   // copied into the locked buffer

    // Behind a conversion the estimate does not know it reads no arguments,
    // yet a text from the string itself must still be read before the
    // buffer is freed (growing) or written over (room enough).
    VqString afterUnknown("tail");
    afterUnknown.Format("%lld %s", 1234567890123LL, Text(afterUnknown));
    EXPECT_EQ(Bytes(afterUnknown), "1234567890123 tail");
    VqString unknownInPlace = WithRoom("abc", 100);
    unknownInPlace.Format("%lld%s", 7LL, Text(unknownInPlace) + 1);
    EXPECT_EQ(Bytes(unknownInPlace), "7bc");
}

TEST(VqStringFormat, BufferUse) {
    // A larger private buffer is kept, not shrunk to the estimate.
    VqString roomy = WithRoom("abc", 200);
    const char* buffer = Text(roomy);
    roomy.Format("%d", 5);
    EXPECT_EQ(Text(roomy), buffer);
    EXPECT_EQ(roomy.GetAllocLength(), 200);
    EXPECT_EQ(Bytes(roomy), "5");

    // A shared string formats into a private buffer.
    VqString a("shared");
    VqString b(a);
    b.Format("%s!", "new");
    EXPECT_EQ(Bytes(a), "shared");
    EXPECT_EQ(Bytes(b), "new!");
    EXPECT_EQ(RefCount(a), 1);

    // An empty result of an empty format leaves the shared empty string.
    VqString e;
    e.Format("");
    EXPECT_TRUE(OnSharedEmpty(e));
}

TEST(VqStringFormat, FormatVTakesAnArgumentList) {
    struct Helper {
        static void Run(VqString& s, const char* format, ...) {
            va_list args;
            va_start(args, format);
            s.FormatV(format, args);
            va_end(args);
        }
    };
    VqString s;
    Helper::Run(s, "%s-%d-%c", "a", 2, 'c');
    EXPECT_EQ(Bytes(s), "a-2-c");
    EXPECT_EQ(s.GetAllocLength(), 37);
}

// FormatMessageA runs on the platform's formatter (Wine's in the win32 build,
// the stand-in's on the host); the results must be the same on both.
TEST(VqStringFormatMessage, InsertsAndEscapes) {
    struct Case {
        const char* name;
        void (*format)(VqString&);
        const char* expected;
    } cases[] = {
        {"in order", [](VqString& s) { s.FormatMessageA("%1 and %2", "x", "y"); }, "x and y"},
        {"out of order", [](VqString& s) { s.FormatMessageA("%2 then %1", "x", "y"); }, "y then x"},
        {"repeated", [](VqString& s) { s.FormatMessageA("%1%1", "ab"); }, "abab"},
        {"two digits", [](VqString& s) {
             s.FormatMessageA("%12|%1", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l");
         }, "l|a"},
        {"typed", [](VqString& s) {
             s.FormatMessageA("%1!d! %2!x! %3!s! %4!c! %5!u!", -5, 255, "str", 'Q', 7u);
         }, "-5 ff str Q 7"},
        {"width", [](VqString& s) { s.FormatMessageA("%1!5d!|%1!-5d!|", 42); }, "   42|42   |"},
        {"escapes", [](VqString& s) { s.FormatMessageA("[%%][%.][%!][% ][%n][%r][%t]"); },
         "[%][.][!][ ][\r\n][\r][\t]"},
        {"%0 ends", [](VqString& s) { s.FormatMessageA("ab%0cd"); }, "ab"},
        {"line breaks kept", [](VqString& s) { s.FormatMessageA("one\r\ntwo"); }, "one\r\ntwo"},
        {"other escape", [](VqString& s) { s.FormatMessageA("a%xb"); }, "axb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VqString s("old");
        c.format(s);
        EXPECT_EQ(Bytes(s), c.expected);
    }
}

TEST(VqStringFormatMessage, FailureThrowsAndLeavesTheStringUnchanged) {
    struct Case {
        const char* name;
        void (*format)(VqString&);
    } cases[] = {
        {"empty result", [](VqString& s) { s.FormatMessageA(""); }},
        {"only %0", [](VqString& s) { s.FormatMessageA("%0"); }},
        {"lone % at the end", [](VqString& s) { s.FormatMessageA("abc%"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VqString s("keep");
        VqString sharer(s);
        EXPECT_THROW(c.format(s), VqFormatMessageError);
        EXPECT_EQ(Bytes(s), "keep");
        EXPECT_EQ(Text(s), Text(sharer));
    }
}

#ifndef _WIN32
// The stand-in's own limits, which the real formatter does not share.
TEST(HostFormatMessage, UnsupportedRequestsFail) {
    char* buffer = reinterpret_cast<char*>(1);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "text", 0, 0, reinterpret_cast<LPSTR>(&buffer), 0,
                             nullptr), 0u);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 0, 0,
                             reinterpret_cast<LPSTR>(&buffer), 0, nullptr), 0u);
    EXPECT_EQ(buffer, nullptr);

    VqString s("keep");
    EXPECT_THROW(s.FormatMessageA("%1!*d!", 5, 42), VqFormatMessageError);
    EXPECT_THROW(s.FormatMessageA("%1!f!", 5.0), VqFormatMessageError);
    EXPECT_THROW(s.FormatMessageA("%1!d", 5), VqFormatMessageError);
    EXPECT_THROW(s.FormatMessageA("%1!d! %1!s!", 5), VqFormatMessageError);
    EXPECT_EQ(Bytes(s), "keep");
}

TEST(HostFormatMessage, ReturnsTheLengthAndALocalBlock) {
    char* buffer = nullptr;
    va_list* none = nullptr;
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, "no inserts", 0, 0,
                             reinterpret_cast<LPSTR>(&buffer), 0, none), 10u);
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, "no inserts");
    LocalFree(buffer);
}

TEST(HostCodePage, TableLettersMapBothWaysOtherBytesPass) {
    char text[] = "\xc7\xfc\xe9\xdf\xd1\x80\xa0 A";
    CharToOemA(text, text);
    EXPECT_STREQ(text, "\x80\x81\x82\xe1\xa5\x80\xa0 A");
    OemToCharA(text, text);
    EXPECT_STREQ(text, "\xc7\xfc\xe9\xdf\xd1\xc7\xe1 A");   // OEM 0x80 C-cedilla, 0xA0 a-acute
    char out[4];
    EXPECT_TRUE(CharToOemA("\xe4x", out));
    EXPECT_STREQ(out, "\x84x");
    EXPECT_FALSE(CharToOemA(nullptr, out));
}
#endif
