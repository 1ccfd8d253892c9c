// VqString operations: comparison, extraction, search, trimming, editing,
// replacement, case and code page, and the 16-bit view.
#include "strings/tests/vqtest.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

using vqtest::Bytes;
using vqtest::OnSharedEmpty;
using vqtest::RefCount;
using vqtest::Text;
using vqtest::WithRoom;

// Compare and Collate return exactly -1, 0 or 1; the no-case forms turn 'A' (0x41) into 'a'
// (0x61), which sorts after '_' (0x5F), while the exact compare puts 'A' before it.
TEST(VqStringCompare, ExactAndCaseInsensitive) {
    struct Case {
        const char* a;
        const char* b;
        int exact;
        int noCase;
    } cases[] = {
        {"abc", "abd", -1, -1},
        {"abc", "ab", 1, 1},
        {"ab", "abc", -1, -1},
        {"abc", "abc", 0, 0},
        {"abc", "ABC", 1, 0},
        {"\xe9", "z", 1, 1},          // bytes compare unsigned
        {"\xe9", "\xc9", 1, 1},       // only ASCII letters fold
        {"A", "_", -1, 1},            // capitals fold to lower case, not the other way
        {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        VqString s(c.a);
        EXPECT_EQ(s.Compare(c.b), c.exact);
        EXPECT_EQ(s.Collate(c.b), c.exact);   // the default locale collates by bytes
        EXPECT_EQ(s.CompareNoCase(c.b), c.noCase);
        EXPECT_EQ(s.CollateNoCase(c.b), c.noCase);
    }
}

// Each of ==, !=, <, >, <= and >= is checked in string-string, string-text and text-string form
// against the sign of strcmp, which compares bytes as unsigned char, so the 0xE9 pair checks the
// unsigned order in the operators as well.
TEST(VqStringCompare, OperatorsInEveryFormAndDirection) {
    struct Pair {
        const char* a;
        const char* b;
    } pairs[] = {{"abc", "abd"}, {"abd", "abc"}, {"abc", "abc"}, {"\xe9", "z"}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(p.a) + " vs " + p.b);
        int order = std::strcmp(p.a, p.b);
        VqString sa(p.a), sb(p.b);
        const char* pa = p.a;
        const char* pb = p.b;
        EXPECT_EQ(sa == sb, order == 0);
        EXPECT_EQ(sa == pb, order == 0);
        EXPECT_EQ(pa == sb, order == 0);
        EXPECT_EQ(sa != sb, order != 0);
        EXPECT_EQ(sa != pb, order != 0);
        EXPECT_EQ(pa != sb, order != 0);
        EXPECT_EQ(sa < sb, order < 0);
        EXPECT_EQ(sa < pb, order < 0);
        EXPECT_EQ(pa < sb, order < 0);
        EXPECT_EQ(sa > sb, order > 0);
        EXPECT_EQ(sa > pb, order > 0);
        EXPECT_EQ(pa > sb, order > 0);
        EXPECT_EQ(sa <= sb, order <= 0);
        EXPECT_EQ(sa <= pb, order <= 0);
        EXPECT_EQ(pa <= sb, order <= 0);
        EXPECT_EQ(sa >= sb, order >= 0);
        EXPECT_EQ(sa >= pb, order >= 0);
        EXPECT_EQ(pa >= sb, order >= 0);
    }
}

// The operators compare as C text, so the 5-character string with an inner NUL equals "ab", both
// as text and as a VqString.
TEST(VqStringCompare, OperatorsStopAtTheFirstNul) {
    VqString withNul("ab\0cd", 5);
    EXPECT_TRUE(withNul == "ab");
    EXPECT_TRUE(withNul == VqString("ab"));
    EXPECT_FALSE(withNul != "ab");
}

// s[3] reads the terminator at index length; SetAt writing a NUL keeps the length at 3, so the
// string now holds an inner NUL.
TEST(VqStringAccess, GetAtSetAt) {
    VqString s("abc");
    EXPECT_EQ(s.GetAt(1), 'b');
    EXPECT_EQ(s[2], 'c');
    EXPECT_EQ(s[3], '\0');
    s.SetAt(1, '\0');
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(Bytes(s), std::string("a\0c", 3));
}

// Mid moves a negative start up to 0 without shortening the count, so Mid(-3, 2) is "ab"; a count
// running past the end stops there, even INT_MAX; a start at or past the length, or a count of 0
// or less, gives "". Left and Right give "" for a negative count and the whole text for one that
// is too large.
TEST(VqStringExtract, MidLeftRight) {
    const VqString s("abcdef");
    struct Case {
        const char* name;
        VqString result;
        const char* expected;
    } cases[] = {
        {"Mid(-3, 2)", s.Mid(-3, 2), "ab"},
        {"Mid(4, 10)", s.Mid(4, 10), "ef"},
        {"Mid(2, 0)", s.Mid(2, 0), ""},
        {"Mid(2, -1)", s.Mid(2, -1), ""},
        {"Mid(1, 3)", s.Mid(1, 3), "bcd"},
        {"Mid(6, 1)", s.Mid(6, 1), ""},
        {"Mid(9, 1)", s.Mid(9, 1), ""},
        {"Mid(7)", s.Mid(7), ""},
        {"Mid(-5)", s.Mid(-5), "abcdef"},
        {"Mid(INT_MIN)", s.Mid(INT_MIN), "abcdef"},
        {"Mid(2, INT_MAX)", s.Mid(2, INT_MAX), "cdef"},
        {"Mid(3)", s.Mid(3), "def"},
        {"Left(-1)", s.Left(-1), ""},
        {"Left(2)", s.Left(2), "ab"},
        {"Left(99)", s.Left(99), "abcdef"},
        {"Right(2)", s.Right(2), "ef"},
        {"Right(-1)", s.Right(-1), ""},
        {"Right(99)", s.Right(99), "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bytes(c.result), c.expected);
        // Empty results never allocate, and non-empty ones never share s, even when they take the
        // whole text, as Mid(-5) and Left(99) do.
        if (c.result.IsEmpty()) {
            EXPECT_TRUE(OnSharedEmpty(c.result));
        } else {
            EXPECT_NE(Text(c.result), Text(s));   // always a buffer of its own
            EXPECT_EQ(c.result.GetAllocLength(), c.result.GetLength());
        }
    }
    // Because no result shares s's buffer, s's count is still 1 after all the extractions.
    EXPECT_EQ(RefCount(s), 1);
}

// Extraction counts by length, so inner NULs become part of the result.
TEST(VqStringExtract, TakesCharactersByLength) {
    VqString s("a\0b\0c", 5);
    EXPECT_EQ(Bytes(s.Mid(1, 3)), std::string("\0b\0", 3));
    EXPECT_EQ(Bytes(s.Right(2)), std::string("\0c", 2));
}

// SpanIncluding takes the longest leading run of set characters, so "cabba" stops at 'g';
// SpanExcluding stops before the first 'b'. An empty set includes nothing and excludes nothing.
TEST(VqStringExtract, Spans) {
    VqString s("cabbage");
    EXPECT_EQ(Bytes(s.SpanIncluding("abc")), "cabba");
    EXPECT_EQ(Bytes(s.SpanExcluding("b")), "ca");
    EXPECT_EQ(Bytes(s.SpanIncluding("")), "");
    EXPECT_EQ(Bytes(s.SpanExcluding("")), "cabbage");
}

// Find returns an index or -1; a char search starting at the length finds nothing, and searching
// for '\0' finds the terminator at index 6, as ReverseFind does.
TEST(VqStringSearch, FindForms) {
    VqString s("abcabc");
    EXPECT_EQ(s.Find('b'), 1);
    EXPECT_EQ(s.Find('b', 2), 4);
    EXPECT_EQ(s.Find('b', 6), -1);
    EXPECT_EQ(s.Find('z'), -1);
    EXPECT_EQ(s.Find("ca"), 2);
    EXPECT_EQ(s.Find("ca", 3), -1);
    EXPECT_EQ(s.Find(""), 0);
    EXPECT_EQ(s.Find("", 6), 6);   // the text form searches the empty rest
    EXPECT_EQ(s.Find("", 7), -1);
    EXPECT_EQ(s.Find('\0'), 6);
    EXPECT_EQ(s.ReverseFind('b'), 4);
    EXPECT_EQ(s.ReverseFind('z'), -1);
    EXPECT_EQ(s.ReverseFind('\0'), 6);
    EXPECT_EQ(s.FindOneOf("xc"), 2);
    EXPECT_EQ(s.FindOneOf(""), -1);
}

// Searching from the start runs as C text, so the inner NUL at index 2 ends the scan before "cd"
// is reached.
TEST(VqStringSearch, StopsAtTheFirstNul) {
    VqString s("ab\0cd", 5);
    EXPECT_EQ(s.Find('c'), -1);
    EXPECT_EQ(s.Find('\0'), 2);
    EXPECT_EQ(s.Find("cd"), -1);
    EXPECT_EQ(s.Find('d', 3), 4);   // a start behind the NUL scans from there
}

TEST(VqStringSearch, NegativeStartCountsAsZero) {
    VqString s("abc");
    EXPECT_EQ(s.Find('a', -4), 0);
    EXPECT_EQ(s.Find("bc", -4), 1);
}

// The no-argument trims remove space, tab, CR, LF, VT and FF but keep byte 0xA0; a NUL, an empty
// set or a null set removes nothing, and inner spaces stay.
TEST(VqStringTrim, Cases) {
    struct Case {
        const char* name;
        void (*trim)(VqString&);
        const char* input;
        const char* expected;
    } cases[] = {
        {"TrimRight()", [](VqString& s) { s.TrimRight(); }, "ab \t\r\n", "ab"},
        {"TrimRight() inner", [](VqString& s) { s.TrimRight(); }, "a b", "a b"},
        {"TrimRight() all", [](VqString& s) { s.TrimRight(); }, " \v\f ", ""},
        {"TrimRight() high byte", [](VqString& s) { s.TrimRight(); }, "a\xa0", "a\xa0"},
        {"TrimRight(ch)", [](VqString& s) { s.TrimRight('x'); }, "abxx", "ab"},
        {"TrimRight(NUL)", [](VqString& s) { s.TrimRight('\0'); }, "ab", "ab"},
        {"TrimRight(set)", [](VqString& s) { s.TrimRight("xy"); }, "abxyyx", "ab"},
        {"TrimRight(empty set)", [](VqString& s) { s.TrimRight(""); }, "ab", "ab"},
        {"TrimLeft()", [](VqString& s) { s.TrimLeft(); }, "  ab ", "ab "},
        {"TrimLeft() all", [](VqString& s) { s.TrimLeft(); }, "\t\n", ""},
        {"TrimLeft(ch)", [](VqString& s) { s.TrimLeft('x'); }, "xxab", "ab"},
        {"TrimLeft(NUL)", [](VqString& s) { s.TrimLeft('\0'); }, "ab", "ab"},
        {"TrimLeft(NUL) empty", [](VqString& s) { s.TrimLeft('\0'); }, "", ""},
        {"TrimLeft(set)", [](VqString& s) { s.TrimLeft("yx"); }, "xyxab", "ab"},
        {"TrimLeft(empty set)", [](VqString& s) { s.TrimLeft(""); }, "ab", "ab"},
        {"TrimLeft(empty set) empty", [](VqString& s) { s.TrimLeft(""); }, "", ""},
        {"TrimLeft(null set)", [](VqString& s) { s.TrimLeft(static_cast<const char*>(nullptr)); }, "ab", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VqString s(c.input);
        c.trim(s);
        EXPECT_EQ(Bytes(s), c.expected);
    }
}

// TrimRight treats the inner NUL at index 3 as the end, so the space before it goes and "cd" after
// it is cut as well.
TEST(VqStringTrim, RightTrimCutsEverythingBehindAnInnerNul) {
    VqString s("ab \0cd", 6);
    s.TrimRight();
    EXPECT_EQ(Bytes(s), "ab");
}

// TrimLeft drops the two spaces and moves the remaining 3 bytes by length, inner NUL included.
TEST(VqStringTrim, LeftTrimMovesTheWholeTextByLength) {
    VqString s("  a\0b", 5);
    s.TrimLeft();
    EXPECT_EQ(Bytes(s), std::string("a\0b", 3));
}

// With nothing to remove, TrimLeft does not detach the sharer, so both strings still point at one
// buffer.
TEST(VqStringTrim, EmptySetLeavesASharedBufferShared) {
    VqString a("ab");
    VqString b(a);
    b.TrimLeft("");
    b.TrimLeft(static_cast<const char*>(nullptr));
    EXPECT_EQ(Text(a), Text(b));
}

// Insert moves its index into 0..length and returns the new length; Delete moves its start the
// same way, ignores a count of 0 or less, and in every case here returns 5, the length before the
// call; Remove returns how many characters it took out.
TEST(VqStringEdit, InsertAndDelete) {
    struct Case {
        const char* name;
        int (*edit)(VqString&);
        const char* input;
        const char* expected;
        int result;
    } cases[] = {
        {"Insert('z', 10)", [](VqString& s) { return s.Insert(10, 'z'); }, "ab", "abz", 3},
        {"Insert('z', -1)", [](VqString& s) { return s.Insert(-1, 'z'); }, "ab", "zab", 3},
        {"Insert('z', 1)", [](VqString& s) { return s.Insert(1, 'z'); }, "ab", "azb", 3},
        {"Insert('z') into empty", [](VqString& s) { return s.Insert(0, 'z'); }, "", "z", 1},
        {"Insert(\"xy\", -5)", [](VqString& s) { return s.Insert(-5, "xy"); }, "ab", "xyab", 4},
        {"Insert(\"xy\", 1)", [](VqString& s) { return s.Insert(1, "xy"); }, "ab", "axyb", 4},
        {"Insert(\"xy\", 9)", [](VqString& s) { return s.Insert(9, "xy"); }, "ab", "abxy", 4},
        {"Insert(\"\", 1)", [](VqString& s) { return s.Insert(1, ""); }, "ab", "ab", 2},
        {"Insert(null, 1)", [](VqString& s) { return s.Insert(1, static_cast<const char*>(nullptr)); }, "ab", "ab", 2},
        {"Delete(1, 2)", [](VqString& s) { return s.Delete(1, 2); }, "abcde", "ade", 5},
        {"Delete(1)", [](VqString& s) { return s.Delete(1); }, "abcde", "acde", 5},
        {"Delete(-2, 2)", [](VqString& s) { return s.Delete(-2, 2); }, "abcde", "cde", 5},
        {"Delete(9, 1)", [](VqString& s) { return s.Delete(9, 1); }, "abcde", "abcde", 5},
        {"Delete(0, 0)", [](VqString& s) { return s.Delete(0, 0); }, "abcde", "abcde", 5},
        {"Delete(0, -3)", [](VqString& s) { return s.Delete(0, -3); }, "abcde", "abcde", 5},
        {"Delete(5, 1)", [](VqString& s) { return s.Delete(5, 1); }, "abcde", "abcde", 5},
        // Past the end: the stretch stops at the end of the text.
        {"Delete(3, 10)", [](VqString& s) { return s.Delete(3, 10); }, "abcde", "abc", 5},
        {"Delete(1, INT_MAX)", [](VqString& s) { return s.Delete(1, INT_MAX); }, "abcde", "a", 5},
        {"Delete(0, 5)", [](VqString& s) { return s.Delete(0, 5); }, "abcde", "", 5},
        {"Remove('a')", [](VqString& s) { return s.Remove('a'); }, "banana", "bnn", 3},
        {"Remove('z')", [](VqString& s) { return s.Remove('z'); }, "banana", "banana", 0},
        {"Remove('a') all", [](VqString& s) { return s.Remove('a'); }, "aaa", "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VqString s(c.input);
        EXPECT_EQ(c.edit(s), c.result);
        EXPECT_EQ(Bytes(s), c.expected);
    }
}

// Without room the buffer grows to exactly 2 + 3 = 5; with room for 10, both inserts (2 + 3 + 1 =
// 6 characters) happen in the same buffer.
TEST(VqStringEdit, InsertGrowsExactlyOrWorksInPlace) {
    VqString exact("ab");
    exact.Insert(1, "xyz");
    EXPECT_EQ(exact.GetAllocLength(), 5);

    VqString roomy = WithRoom("ab", 10);
    const char* buffer = Text(roomy);
    roomy.Insert(1, "xyz");
    roomy.Insert(0, '-');
    EXPECT_EQ(Text(roomy), buffer);
    EXPECT_EQ(Bytes(roomy), "-axyzb");
}

TEST(VqStringEdit, InsertKeepsInnerNulsAndTakesItsOwnText) {
    // Insert at index 3 works by length, so the inner NUL stays in place before the added 'c'.
    VqString s("a\0b", 3);
    s.Insert(3, "c");
    EXPECT_EQ(Bytes(s), std::string("a\0bc", 4));

    // Text from the string itself: copied before the string makes room.
    VqString self("abc");
    // "abc" inserted at 1 needs 6 characters, more than 3, so a new buffer is made while the
    // source is still the old one.
    self.Insert(1, Text(self));
    EXPECT_EQ(Bytes(self), "aabcbc");
    VqString roomy = WithRoom("abc", 10);
    // Text(roomy) + 1 is "bc"; inserted at 0 of "abc" it must read "bcabc", which needs the source
    // read before the shift overwrites it.
    roomy.Insert(0, Text(roomy) + 1);
    EXPECT_EQ(Bytes(roomy), "bcabc");
}

// Remove and Delete count every character, NULs included: removing two NULs from 4 characters
// leaves "ab", and Delete(1, 2) on "ab\0cd" takes "b\0".
TEST(VqStringEdit, RemoveAndDeleteWorkByLength) {
    VqString nuls("a\0b\0", 4);
    EXPECT_EQ(nuls.Remove('\0'), 2);
    EXPECT_EQ(Bytes(nuls), "ab");

    VqString s("ab\0cd", 5);
    EXPECT_EQ(s.Delete(1, 2), 5);
    EXPECT_EQ(Bytes(s), "acd");
}

// Replace(char) returns how many characters changed, and replacing a char by itself counts 0; it
// works by length, so it finds the inner NUL, and writing a NUL back keeps the length at 3.
TEST(VqStringReplace, Characters) {
    VqString s("banana");
    EXPECT_EQ(s.Replace('a', 'o'), 3);
    EXPECT_EQ(Bytes(s), "bonono");
    EXPECT_EQ(s.Replace('o', 'o'), 0);
    EXPECT_EQ(s.Replace('z', 'y'), 0);

    VqString nuls("a\0a", 3);
    EXPECT_EQ(nuls.Replace('\0', '-'), 1);
    EXPECT_EQ(Bytes(nuls), "a-a");
    EXPECT_EQ(nuls.Replace('-', '\0'), 1);
    EXPECT_EQ(nuls.GetLength(), 3);
}

// Replace(text) scans left to right, continues after each hit and works across inner NULs; an
// empty or null from does nothing and returns 0.
TEST(VqStringReplace, Substrings) {
    struct Case {
        std::string input;
        const char* from;
        const char* to;
        std::string expected;
        int count;
    } cases[] = {
        {"banana", "an", "AN", "bANANa", 2},
        {"aaa", "aa", "b", "ba", 1},              // hits never overlap
        {"aa", "a", "aa", "aaaa", 2},             // inserted text is not searched again
        {"banana", "", "x", "banana", 0},
        {"banana", nullptr, "x", "banana", 0},
        {"xaxbx", "x", nullptr, "ab", 3},         // a null to removes
        {"xxx", "x", "", "", 3},
        {"abc", "zz", "y", "abc", 0},
        {"abc", "abc", "abcabc", "abcabc", 1},
        {std::string("a\0a", 3), "a", "bb", std::string("bb\0bb", 5), 2},   // every piece
        {std::string("xa\0ax", 5), "ax", "", std::string("xa\0", 3), 1},
        {std::string("ab\0", 3), "b", "ccc", std::string("accc\0", 5), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " / " + (c.from ? c.from : "(null)"));
        VqString s(c.input.data(), static_cast<int>(c.input.size()));
        EXPECT_EQ(s.Replace(c.from, c.to), c.count);
        EXPECT_EQ(Bytes(s), c.expected);
    }
}

// ReplaceNoCase matches ASCII letters in either case and writes the replacement as given; a hit in
// each NUL-separated piece is counted, which gives 2 for "Ab\0aB".
TEST(VqStringReplace, NoCase) {
    VqString s("BaNanA");
    EXPECT_EQ(s.ReplaceNoCase("AN", "-"), 2);
    EXPECT_EQ(Bytes(s), "B--A");

    VqString t("Fix fIX FIX");
    EXPECT_EQ(t.ReplaceNoCase("fix", "Mend"), 3);   // to keeps its own case
    EXPECT_EQ(Bytes(t), "Mend Mend Mend");

    VqString accents("\xe9\xc9");
    EXPECT_EQ(accents.ReplaceNoCase("\xe9", "e"), 1);   // only ASCII letters fold
    EXPECT_EQ(Bytes(accents), "e\xc9");

    VqString pieces("Ab\0aB", 5);
    EXPECT_EQ(pieces.ReplaceNoCase("ab", "x"), 2);
    EXPECT_EQ(Bytes(pieces), std::string("x\0x", 3));
}

// A shorter result stays in the old buffer with its allocation of 5; a longer one stays in place
// while it fits (6 within 10); without room it grows to exactly 3 - 1 + 3 = 5.
TEST(VqStringReplace, BufferUse) {
    VqString shrink("aXbXc");
    const char* buffer = Text(shrink);
    shrink.Replace("X", "");
    EXPECT_EQ(Text(shrink), buffer);
    EXPECT_EQ(shrink.GetAllocLength(), 5);

    VqString roomy = WithRoom("aXb", 10);
    buffer = Text(roomy);
    roomy.Replace("X", "YYYY");
    EXPECT_EQ(Text(roomy), buffer);
    EXPECT_EQ(Bytes(roomy), "aYYYYb");

    VqString grow("aXb");
    grow.Replace("X", "YYY");
    EXPECT_EQ(grow.GetAllocLength(), 5);

    // Shared: untouched without a hit, a private copy with one.
    VqString a("abc");
    // A shared buffer is left shared when there is no hit and is copied once there is one.
    VqString b(a);
    EXPECT_EQ(b.Replace("z", "y"), 0);
    EXPECT_EQ(b.ReplaceNoCase("Z", "y"), 0);
    EXPECT_EQ(Text(a), Text(b));
    EXPECT_EQ(b.Replace("b", "B"), 1);
    EXPECT_EQ(Bytes(a), "abc");
    EXPECT_EQ(Bytes(b), "aBc");
}

TEST(VqStringReplace, ArgumentsFromTheStringItself) {
    VqString s("abcabc");
    // from is "bc" at index 4 and to is the whole "abcabc", both inside s; each "bc" becomes the
    // text as it was before the call, giving a + abcabc + a + abcabc.
    EXPECT_EQ(s.Replace(Text(s) + 4, Text(s)), 2);   // "bc" by "abcabc"
    EXPECT_EQ(Bytes(s), "aabcabcaabcabc");
}

// MakeUpper and MakeLower change only ASCII letters, so bytes 0xE9 and 0xC9 stay as they are; a
// single character reverses to itself.
TEST(VqStringCase, UpperLowerReverse) {
    VqString up("abc-\xe9z");
    up.MakeUpper();
    EXPECT_EQ(Bytes(up), "ABC-\xe9Z");
    VqString low("ABC-\xc9Z");
    low.MakeLower();
    EXPECT_EQ(Bytes(low), "abc-\xc9z");
    VqString rev("abc");
    rev.MakeReverse();
    EXPECT_EQ(Bytes(rev), "cba");
    VqString one("a");
    one.MakeReverse();
    EXPECT_EQ(Bytes(one), "a");
}

// Case change and reversal stop at the first NUL: "ab" becomes "AB" and then "BA", while "cd"
// after the NUL is untouched.
TEST(VqStringCase, WorkToTheFirstNulOnly) {
    VqString s("ab\0cd", 5);
    s.MakeUpper();
    s.MakeReverse();
    EXPECT_EQ(Bytes(s), std::string("BA\0cd", 5));
}

TEST(VqStringCodePage, AnsiAndOemRoundTrip) {
    // e-acute is 0xE9 in Windows-1252 and 0x82 in the OEM code pages 437 and 850.
    VqString s("caf\xe9 ok");
    // sharer keeps the original bytes, so the conversion detaches s first; on an empty string both
    // conversions leave it on the shared block.
    VqString sharer(s);
    s.CharToOemA();
    EXPECT_EQ(Bytes(s), "caf\x82 ok");
    EXPECT_EQ(Bytes(sharer), "caf\xe9 ok");
    s.OemToCharA();
    EXPECT_EQ(Bytes(s), "caf\xe9 ok");

    VqString empty;
    empty.CharToOemA();
    empty.OemToCharA();
    EXPECT_TRUE(OnSharedEmpty(empty));
}

// The conversion writes 16-bit units into the string's own buffer after the text; for "ab" they
// start at byte 4 and read 'a', 'b', 0, while the text and the length of 2 are unchanged.
TEST(VqStringWide, ViewOfAShortText) {
    VqString s("ab");
    const unsigned short* units = s;
    EXPECT_EQ(reinterpret_cast<const char*>(units), Text(s) + 4);
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[1], 'b');
    EXPECT_EQ(units[2], 0);
    EXPECT_EQ(s.GetLength(), 2);
    EXPECT_GE(s.GetAllocLength(), 12);
    EXPECT_EQ(Bytes(s), "ab");
}

// The terminator of "a" is at 1, giving 2; "abc" at 3 gives 4; "abcd" at 4 gives 6; "abcdefg" at 7
// gives 8. Each unit is the byte's unsigned value.
TEST(VqStringWide, OffsetIsTheFirstEvenIndexAfterTheTerminator) {
    struct Case {
        const char* text;
        int offset;
    } cases[] = {{"a", 2}, {"abc", 4}, {"abcd", 6}, {"abcdefg", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VqString s(c.text);
        const unsigned short* units = s;
        EXPECT_EQ(reinterpret_cast<const char*>(units) - Text(s), c.offset);
        size_t n = std::strlen(c.text);
        for (size_t i = 0; i <= n; ++i) EXPECT_EQ(units[i], static_cast<unsigned char>(c.text[i]));
    }
}

// The empty string gets a private buffer with an allocation of 6 and a length of 0 to hold the
// units.
TEST(VqStringWide, ViewOfTheEmptyStringGetsABufferOfItsOwn) {
    VqString s;
    const unsigned short* units = s;
    EXPECT_EQ(units[0], 0);
    EXPECT_FALSE(OnSharedEmpty(s));
    EXPECT_EQ(s.GetAllocLength(), 6);
    EXPECT_EQ(s.GetLength(), 0);
}

// The units are built from C text, so the inner NUL at index 2 ends them; 0xE9 becomes unit
// 0x00E9, and s's own length drops to 2.
TEST(VqStringWide, HighBytesAndInnerNul) {
    VqString s("\xe9" "b\0cd", 5);
    VqString sharer(s);
    const unsigned short* units = s;
    EXPECT_EQ(units[0], 0x00E9);
    EXPECT_EQ(units[1], 'b');
    EXPECT_EQ(units[2], 0);
    EXPECT_EQ(s.GetLength(), 2);
    EXPECT_EQ(sharer.GetLength(), 5);   // the view wrote into a private buffer
}
