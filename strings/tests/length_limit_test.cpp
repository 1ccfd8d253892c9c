// Lengths near the largest length (INT_MAX): every sum of two lengths is
// checked before anything is written, and a result past the largest length
// throws std::bad_alloc.
//
// Strings that long cannot be allocated in a test, so the long strings here
// are headers that claim the length over a small block of the test's own
// (FakeLength). The guard reads only the header; were it missing, the sum
// would wrap and the member would copy or move claimed characters into or
// out of the small block (or the shared empty block), which the sanitizers of
// the host build report. Only the header lies: no member below may read the
// claimed characters before it has refused.
#include "strings/tests/vqtest.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>

using vqtest::Bytes;
using vqtest::OnSharedEmpty;
using vqtest::Text;

namespace {

const int kHalfPlusOne = (1 << 30) + 1;   // two of them add up past INT_MAX

// A string whose header claims `length` characters (and as many allocated)
// over a block that holds a few.
class FakeLength {
public:
    FakeLength(int length, int refCount) {
        header()->refCount = refCount;
        header()->dataLength = length;
        header()->allocLength = length;
        std::memcpy(header()->data(), "abc", 4);
        string.chars = header()->data();
    }
    ~FakeLength() { string.Init(); }   // the block is not the heap's: never freed
    FakeLength(const FakeLength&) = delete;
    FakeLength& operator=(const FakeLength&) = delete;

    VqString string;

    // The header and the characters the block really holds are as they were.
    bool Untouched(int length, int refCount) {
        return Text(string) == header()->data() && header()->refCount == refCount &&
               header()->dataLength == length && header()->allocLength == length &&
               std::memcmp(header()->data(), "abc", 4) == 0 && block_.guard == kGuard;
    }

private:
    static const unsigned kGuard = 0xA5A5A5A5u;
    struct Block {
        VqStringData header;
        char text[16];
        unsigned guard = kGuard;
    } block_;
    VqStringData* header() { return &block_.header; }
};

}  // namespace

TEST(VqStringLengthLimit, SumsPastTheLargestLengthThrowBeforeWriting) {
    struct Case {
        const char* name;
        int length;     // claimed by the string under test
        int refCount;   // 1 private, 2 shared (appending then goes through ConcatCopy)
        void (*run)(VqString& s);
    };
    const Case cases[] = {
        // Appending: the in-place test dataLength + n <= allocLength, then ConcatCopy.
        {"s += s", kHalfPlusOne, 1, [](VqString& s) { s += s; }},
        {"s += s, shared", kHalfPlusOne, 2, [](VqString& s) { s += s; }},
        {"+= char at INT_MAX", INT_MAX, 1, [](VqString& s) { s += 'x'; }},
        {"+= text", INT_MAX - 1, 1, [](VqString& s) { s += "xy"; }},
        {"+= text, shared", INT_MAX, 2, [](VqString& s) { s += "x"; }},
        // The concatenation operators: ConcatCopy(firstLength + secondLength).
        {"s + s", kHalfPlusOne, 1, [](VqString& s) { VqString r = s + s; }},
        {"s + text", INT_MAX, 1, [](VqString& s) { VqString r = s + "x"; }},
        {"text + s", INT_MAX, 1, [](VqString& s) { VqString r = "x" + s; }},
        {"s + char", INT_MAX, 1, [](VqString& s) { VqString r = s + 'x'; }},
        {"char + s", INT_MAX, 1, [](VqString& s) { VqString r = 'x' + s; }},
        // Editing and the 16-bit view.
        {"Insert char", INT_MAX, 1, [](VqString& s) { s.Insert(0, 'x'); }},
        {"Insert char, shared", INT_MAX, 2, [](VqString& s) { s.Insert(0, 'x'); }},
        {"Insert text", INT_MAX - 1, 1, [](VqString& s) { s.Insert(1, "xy"); }},
        {"16-bit view", INT_MAX - 1, 1, [](VqString& s) { (void)static_cast<const unsigned short*>(s); }},
        // The building blocks themselves.
        {"ConcatInPlace", INT_MAX, 1, [](VqString& s) { s.ConcatInPlace(INT_MAX, "x"); }},
        {"AllocCopy", INT_MAX, 1, [](VqString& s) {
             VqString dest;
             s.AllocCopy(dest, 2, 0, INT_MAX - 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLength fake(c.length, c.refCount);
        EXPECT_THROW(c.run(fake.string), std::bad_alloc);
        EXPECT_TRUE(fake.Untouched(c.length, c.refCount));
    }
}

TEST(VqStringLengthLimit, BuildingBlocksGuardTheirOwnSums) {
    // Real strings, lengths given to the building blocks directly: the sum
    // wraps, and unguarded the copy went into the shared empty block.
    struct Case {
        const char* name;
        void (*run)(VqString& s);
    };
    const Case cases[] = {
        {"ConcatCopy", [](VqString& s) { s.ConcatCopy(INT_MAX, "abc", 1, "x"); }},
        {"ConcatCopy both large", [](VqString& s) { s.ConcatCopy(kHalfPlusOne, "abc", kHalfPlusOne, "x"); }},
        {"AllocCopy", [](VqString& s) {
             VqString dest;
             s.AllocCopy(dest, 3, 0, INT_MAX);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VqString s;
        EXPECT_THROW(c.run(s), std::bad_alloc);
        EXPECT_TRUE(OnSharedEmpty(s));
        EXPECT_EQ(Text(VqGetEmptyString())[0], '\0');
    }
}

TEST(VqStringLengthLimit, NegativeCountsCopyNothing) {
    // A negative count is a caller's slip; it must not shorten the sum and
    // leave the other part to be copied without room (into the shared empty
    // block when the sum drops to 0 or below), nor become a huge move.
    VqString s;
    s.ConcatCopy(5, "abcde", -6, "x");
    EXPECT_EQ(Bytes(s), "abcde");
    VqString t("ab");
    t.ConcatInPlace(-1, "x");
    EXPECT_EQ(Bytes(t), "ab");
    const VqString five("abcde");
    VqString dest;
    five.AllocCopy(dest, 5, 0, -6);
    EXPECT_EQ(Bytes(dest), "abcde");
    EXPECT_EQ(Text(VqGetEmptyString())[0], '\0');
}
