// VqString representation and lifetime: the shared empty string, sharing and
// copy-on-write, assignment, locking, raw buffers and concatenation.
#include "strings/tests/vqtest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

using vqtest::Bytes;
using vqtest::OnSharedEmpty;
using vqtest::RefCount;
using vqtest::Text;
using vqtest::WithRoom;

namespace {

// Read while this unit's static objects are constructed, which is before or
// after the library's own, in no promised order: the shared empty block must
// already be complete, as it is when it needs no start-up code.
const VqStringData g_emptyHeaderAtStartup = *VqGetEmptyString().GetData();
const VqString g_builtAtStartup("startup");
const VqString g_copiedAtStartup(VqGetEmptyString());

}  // namespace

// Compares against the header copied at start-up, not the live block, so a block that is only
// filled in by start-up code running after this unit would show its refCount as something other
// than -2 here.
TEST(VqStringEmpty, SharedEmptyBlockIsReadyBeforeAnyStartUpCode) {
    EXPECT_EQ(g_emptyHeaderAtStartup.refCount, -2);
    EXPECT_EQ(g_emptyHeaderAtStartup.dataLength, 0);
    EXPECT_EQ(g_emptyHeaderAtStartup.allocLength, 0);
    EXPECT_STREQ(Text(g_builtAtStartup), "startup");
    EXPECT_TRUE(OnSharedEmpty(g_copiedAtStartup));
    EXPECT_EQ(RefCount(VqGetEmptyString()), -2);
}

// Every way to make a zero-length string must point at the one shared block instead of allocating;
// a repeat count of 0 and a negative count such as -3 both count as no text.
TEST(VqStringEmpty, EveryEmptyConstructionLandsOnTheSharedBlock) {
    const char* noText = nullptr;
    const unsigned char* noBytes = nullptr;
    const unsigned char emptyBytes[] = {0};
    // The strings are held by value, so all eight stay alive, each pointing at the shared block,
    // until the end of the test.
    struct Case {
        const char* name;
        VqString s;
    } cases[] = {
        {"default", VqString()},
        {"null pointer", VqString(noText)},
        {"empty text", VqString("")},
        {"pointer and 0", VqString("abc", 0)},
        {"char repeated 0 times", VqString('x', 0)},
        {"char repeated -3 times", VqString('x', -3)},
        {"null unsigned pointer", VqString(noBytes)},
        {"empty unsigned text", VqString(emptyBytes)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.s.GetLength(), 0);
        EXPECT_EQ(c.s.GetAllocLength(), 0);
        EXPECT_TRUE(c.s.IsEmpty());
        EXPECT_STREQ(Text(c.s), "");
        EXPECT_TRUE(OnSharedEmpty(c.s));
    }
    // Eight strings still point at the block here, yet its count is -2 as before: pointing a
    // string at it does not raise the count.
    EXPECT_EQ(RefCount(VqGetEmptyString()), -2);   // never counted
}

// An exact buffer has an allocation equal to the text length (5 for "hello", 4 for the four z's)
// with no spare room, and a fresh buffer starts with a count of 1.
TEST(VqStringConstruct, NonEmptyConstructorsGiveExactBuffers) {
    VqString fromText("hello");
    EXPECT_EQ(Bytes(fromText), "hello");
    EXPECT_EQ(fromText.GetAllocLength(), 5);
    EXPECT_EQ(RefCount(fromText), 1);

    VqString repeated('z', 4);
    EXPECT_EQ(Bytes(repeated), "zzzz");
    EXPECT_EQ(repeated.GetAllocLength(), 4);

    const unsigned char bytes[] = {'o', 'k', 0};
    EXPECT_EQ(Bytes(VqString(bytes)), "ok");
}

// The (pointer, length) constructor copies all 5 bytes, inner NUL included, and the copy shares
// that buffer, so the length of 5 comes with the shared block rather than being measured again.
TEST(VqStringConstruct, EmbeddedNulKeptByLengthAndSharedByCopy) {
    VqString a("ab\0cd", 5);
    EXPECT_EQ(a.GetLength(), 5);
    EXPECT_EQ(Bytes(a), std::string("ab\0cd", 5));

    VqString copy(a);
    EXPECT_EQ(Text(copy), Text(a));
    EXPECT_EQ(copy.GetLength(), 5);
    EXPECT_EQ(RefCount(a), 2);

    // Assigning the raw pointer measures up to the first NUL instead, so only "ab", length 2,
    // arrives.
    VqString byPointer;
    byPointer = Text(a);
    EXPECT_EQ(byPointer.GetLength(), 2);
}

// b = a leaves both on one buffer with count 2; the first write to b gives b a new buffer and
// drops a's count back to 1.
TEST(VqStringShare, AssignmentSharesAndWritingUnshares) {
    VqString a("abc");
    VqString b;
    b = a;
    EXPECT_EQ(Text(a), Text(b));
    EXPECT_EQ(RefCount(a), 2);

    b += 'x';
    EXPECT_NE(Text(a), Text(b));
    EXPECT_EQ(Bytes(a), "abc");
    EXPECT_EQ(Bytes(b), "abcx");
    EXPECT_EQ(RefCount(a), 1);
    EXPECT_EQ(RefCount(b), 1);
}

// Each case starts from a fresh pair sharing one "abc" buffer with count 2; afterwards original
// must still read "abc" with count 1, which holds only if the writer detached instead of writing
// through the shared buffer.
TEST(VqStringShare, CopyOnWriteLeavesTheOtherSharerAlone) {
    // Each in-place writer must take a private copy first.
    struct Case {
        const char* name;
        void (*write)(VqString&);
        const char* expected;
    } cases[] = {
        {"SetAt", [](VqString& s) { s.SetAt(0, 'X'); }, "Xbc"},
        {"MakeUpper", [](VqString& s) { s.MakeUpper(); }, "ABC"},
        {"MakeReverse", [](VqString& s) { s.MakeReverse(); }, "cba"},
        {"TrimLeft", [](VqString& s) { s.TrimLeft('a'); }, "bc"},
        {"TrimRight", [](VqString& s) { s.TrimRight('c'); }, "ab"},
        {"Insert", [](VqString& s) { s.Insert(1, '-'); }, "a-bc"},
        {"Delete", [](VqString& s) { s.Delete(0); }, "bc"},
        {"Remove", [](VqString& s) { s.Remove('b'); }, "ac"},
        {"Replace char", [](VqString& s) { s.Replace('b', 'B'); }, "aBc"},
        {"Replace text", [](VqString& s) { s.Replace("bc", "x"); }, "ax"},
        {"GetBuffer", [](VqString& s) { s.GetBuffer(0)[0] = 'q'; }, "qbc"},
        {"ReleaseBuffer", [](VqString& s) { s.ReleaseBuffer(1); }, "a"},
        {"Format", [](VqString& s) { s.Format("%d", 7); }, "7"},
        {"assign text", [](VqString& s) { s = "new"; }, "new"},
        {"append", [](VqString& s) { s += "d"; }, "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VqString original("abc");
        VqString writer(original);
        c.write(writer);
        EXPECT_EQ(Bytes(original), "abc");
        EXPECT_EQ(RefCount(original), 1);
        EXPECT_EQ(Bytes(writer), c.expected);
    }
}

// Assigning a string to itself through a const reference must keep the same buffer pointer and
// must not raise the count to 2.
TEST(VqStringShare, SelfAssignmentChangesNothing) {
    VqString a("abc");
    const char* before = Text(a);
    const VqString& same = a;
    a = same;
    EXPECT_EQ(Text(a), before);
    EXPECT_EQ(RefCount(a), 1);
    EXPECT_EQ(Bytes(a), "abc");
}

// 4 threads each run 20000 rounds of one copy construction and one assignment, 160000 increments
// in all with as many releases; a single lost update would leave the final count other than 1.
TEST(VqStringShare, CountsStayExactUnderConcurrentCopies) {
    // Sharing from several threads at once: the count is changed atomically,
    // so after all copies are gone the buffer is owned once again.
    VqString shared("shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                VqString copy(shared);
                VqString other;
                other = copy;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(RefCount(shared), 1);
    EXPECT_EQ(Bytes(shared), "shared text");
}

// Assigning "" to a sole owner keeps its 3-character allocation with length 0, so later text up to
// 3 characters can reuse it.
TEST(VqStringAssign, EmptyTextKeepsAPrivateBufferButDropsAShare) {
    VqString owner("abc");
    const char* buffer = Text(owner);
    owner = "";
    EXPECT_EQ(Text(owner), buffer);
    EXPECT_EQ(owner.GetLength(), 0);
    EXPECT_EQ(owner.GetAllocLength(), 3);

    // From a shared buffer, assigning a null pointer drops the share instead: b goes to the shared
    // block and a's count falls from 2 to 1.
    VqString a("abc");
    VqString b(a);
    b = static_cast<const char*>(nullptr);
    EXPECT_TRUE(OnSharedEmpty(b));
    EXPECT_EQ(RefCount(a), 1);

    VqString c("abc");
    c = VqGetEmptyString();
    EXPECT_TRUE(OnSharedEmpty(c));
}

// Assignment reuses the buffer when the new text fits the allocation (2 fits 6, so allocLength
// stays 6); 11 characters exceed 6, so a new buffer of exactly 11 is made.
TEST(VqStringAssign, ShorterTextReusesTheBufferLongerTextReplacesIt) {
    VqString s("abcdef");
    const char* buffer = Text(s);
    s = "xy";
    EXPECT_EQ(Text(s), buffer);
    EXPECT_EQ(s.GetAllocLength(), 6);
    s = "longer text";
    EXPECT_EQ(Bytes(s), "longer text");
    EXPECT_EQ(s.GetAllocLength(), 11);
}

// The source starts one character into the destination's own buffer; "bc" fits in 3, so it is
// written into that same buffer while it is still being read, and must still come out as "bc".
TEST(VqStringAssign, PointerIntoOwnTextIsCopiedSafely) {
    VqString s("abc");
    const char* buffer = Text(s);
    s = Text(s) + 1;
    EXPECT_EQ(Bytes(s), "bc");
    EXPECT_EQ(Text(s), buffer);
}

// Assigning '\0' yields a one-character string that holds a NUL, not an empty string, since the
// length comes from the character count rather than from measuring.
TEST(VqStringAssign, CharAssignmentIncludingNul) {
    VqString s;
    s = 'q';
    EXPECT_EQ(Bytes(s), "q");
    s = '\0';
    EXPECT_EQ(s.GetLength(), 1);
    EXPECT_EQ(Bytes(s), std::string(1, '\0'));
}

TEST(VqStringAssign, UnsignedPointerAssignsLikeText) {
    const unsigned char bytes[] = {'h', 'i', 0};
    VqString s;
    s = bytes;
    EXPECT_EQ(Bytes(s), "hi");
}

// Appending "", a null pointer or an empty string object changes nothing: the buffer pointer stays
// the same, and an empty string stays on the shared block instead of getting a buffer.
TEST(VqStringAppend, EmptyOrNullAppendChangesNothing) {
    VqString s("abc");
    const char* buffer = Text(s);
    s += "";
    s += static_cast<const char*>(nullptr);
    s += VqString();
    EXPECT_EQ(Text(s), buffer);
    EXPECT_EQ(Bytes(s), "abc");

    VqString empty;
    empty += "";
    EXPECT_TRUE(OnSharedEmpty(empty));
}

// GetBuffer(10) followed by ReleaseBuffer(-1) leaves "abc" with 10 characters allocated; 3 + 4 = 7
// fits in 10, so the append extends the text in the same buffer.
TEST(VqStringAppend, SpareRoomIsUsedInPlace) {
    VqString s("abc");
    s.GetBuffer(10);
    s.ReleaseBuffer(-1);
    EXPECT_EQ(s.GetAllocLength(), 10);
    const char* buffer = Text(s);
    s += "defg";
    EXPECT_EQ(Text(s), buffer);
    EXPECT_EQ(Bytes(s), "abcdefg");
}

// 3 + 2 = 5 exceeds the allocation of 3, so the new buffer is exactly 5; appending a NUL char adds
// a real character, so the length becomes 6.
TEST(VqStringAppend, WithoutRoomGrowsToExactlyTheNewLength) {
    VqString s("abc");
    s += "de";
    EXPECT_EQ(s.GetAllocLength(), 5);
    s += '\0';
    EXPECT_EQ(s.GetLength(), 6);
    EXPECT_EQ(Bytes(s), std::string("abcde\0", 6));
}

// s += s reads from the string being grown; Text(s) + 2 is the second "ab" inside the "abab"
// buffer, which must be read before that buffer is replaced, because 4 + 2 = 6 exceeds 4.
TEST(VqStringAppend, AppendingItselfOrItsOwnTextWorks) {
    VqString s("ab");
    s += s;
    EXPECT_EQ(Bytes(s), "abab");
    s += Text(s) + 2;   // a pointer into its own text, buffer grows
    EXPECT_EQ(Bytes(s), "ababab");

    // With room for 10, appending its own 2 characters happens in the same buffer, so the source
    // lies inside the destination.
    VqString roomy = WithRoom("xy", 10);
    roomy += Text(roomy);   // in place
    EXPECT_EQ(Bytes(roomy), "xyxy");
}

// When the append fits, the count stays at -1; the lock is kept because no new buffer is needed.
TEST(VqStringAppend, LockedStringWithRoomStaysLocked) {
    VqString s = WithRoom("ab", 8);
    s.LockBuffer();
    s += "cd";
    EXPECT_EQ(RefCount(s), -1);
    EXPECT_EQ(Bytes(s), "abcd");
}

// Every concatenation gives a new buffer with count 1 and no spare room; inner NULs survive
// because the lengths are added rather than measured again (3 + 3 = 6).
TEST(VqStringConcat, OperatorsBuildAFreshExactBuffer) {
    VqString ab("ab");
    VqString cd("cd");
    VqString nul("x\0y", 3);
    struct Case {
        const char* name;
        VqString result;
        std::string expected;
    } cases[] = {
        {"string + string", ab + cd, "abcd"},
        {"string + text", ab + "cd", "abcd"},
        {"text + string", "cd" + ab, "cdab"},
        {"string + char", ab + 'c', "abc"},
        {"char + string", 'c' + ab, "cab"},
        {"string + NUL char", ab + '\0', std::string("ab\0", 3)},
        {"NULs kept by length", nul + nul, std::string("x\0yx\0y", 6)},
        {"string + null", ab + static_cast<const char*>(nullptr), "ab"},
        {"null + string", static_cast<const char*>(nullptr) + ab, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bytes(c.result), c.expected);
        EXPECT_EQ(c.result.GetAllocLength(), c.result.GetLength());
        EXPECT_EQ(RefCount(c.result), 1);
    }
    // Even when the right side adds nothing, the result is a new buffer and not a share of ab, so
    // ab's count stays 1.
    VqString plusNull = ab + static_cast<const char*>(nullptr);
    EXPECT_NE(Text(plusNull), Text(ab));   // a fresh buffer, not a share
    EXPECT_EQ(RefCount(ab), 1);

    // Two empty operands make no buffer at all: the result sits on the shared block.
    EXPECT_TRUE(OnSharedEmpty(VqString() + ""));
    EXPECT_TRUE(OnSharedEmpty("" + VqString()));
}

// GetBuffer(10) grows the allocation to 10 but keeps the text and the length of 3; the length
// changes only when ReleaseBuffer(-1) measures again after 10 characters and a terminator are
// written into the 11 available.
TEST(VqStringBuffer, GetBufferGrowsKeepingTheTextAndLength) {
    VqString s("abc");
    char* p = s.GetBuffer(10);
    EXPECT_EQ(s.GetAllocLength(), 10);
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_STREQ(p, "abc");
    std::strcpy(p, "0123456789");
    s.ReleaseBuffer(-1);
    EXPECT_EQ(Bytes(s), "0123456789");
}

// Asking for 5 when 20 are allocated returns the same pointer and leaves the allocation at 20.
TEST(VqStringBuffer, GetBufferNeverShrinks) {
    VqString s = WithRoom("abc", 20);
    const char* buffer = Text(s);
    EXPECT_EQ(s.GetBuffer(5), buffer);
    EXPECT_EQ(s.GetAllocLength(), 20);
}

// Even GetBuffer(0) copies a shared buffer, sized to the current length of 3, because the caller
// may write through the pointer it returns.
TEST(VqStringBuffer, GetBufferOnSharedTakesAPrivateCopy) {
    VqString a("abc");
    VqString b(a);
    char* p = b.GetBuffer(0);
    EXPECT_NE(p, Text(a));
    EXPECT_EQ(b.GetAllocLength(), 3);
    EXPECT_EQ(RefCount(a), 1);
    EXPECT_EQ(RefCount(b), 1);
}

// ReleaseBuffer(-1) measures up to the first NUL, giving 2 for "ab\0cd"; an explicit 4 keeps the
// inner NUL and cuts everything after it.
TEST(VqStringBuffer, ReleaseBufferMeasuresToTheFirstNul) {
    VqString s;
    char* p = s.GetBuffer(10);
    std::memcpy(p, "ab\0cd", 6);
    s.ReleaseBuffer(-1);
    EXPECT_EQ(s.GetLength(), 2);
    s.GetBuffer(10);
    s.ReleaseBuffer(4);
    EXPECT_EQ(Bytes(s), std::string("ab\0c", 4));
}

TEST(VqStringBuffer, ReleaseBufferNeverMarksBeyondTheBuffer) {
    // Out-of-range lengths and a buffer filled without a terminator stay
    // inside the allocLength + 1 characters the buffer has.
    VqString s;
    // GetBuffer(4) provides 5 characters; all five are overwritten, so no terminator is left, yet
    // ReleaseBuffer(-1) stops at a length of 4.
    char* p = s.GetBuffer(4);
    std::memset(p, 'x', 5);   // allocLength characters and the terminator's place
    s.ReleaseBuffer(-1);
    EXPECT_EQ(Bytes(s), "xxxx");
    // 100 is held to the allocation of 4, while -7, unlike -1, does not measure and gives a length
    // of 0.
    s.ReleaseBuffer(100);
    EXPECT_EQ(s.GetLength(), 4);
    s.ReleaseBuffer(-7);
    EXPECT_EQ(s.GetLength(), 0);
}

// Every buffer call on a string that sits on the shared block leaves it there; the block's length
// stays 0 and its count stays -2.
TEST(VqStringBuffer, BufferCallsOnTheEmptyStringLeaveTheBlockAlone) {
    VqString s;
    char* p = s.GetBuffer(0);
    EXPECT_EQ(p, Text(VqGetEmptyString()));
    *p = '\0';   // the caller may write a terminator
    s.ReleaseBuffer(-1);
    s.ReleaseBuffer(0);
    s.GetBufferSetLength(0);
    s.FreeExtra();
    s.Empty();
    EXPECT_TRUE(OnSharedEmpty(s));
    EXPECT_EQ(VqGetEmptyString().GetData()->dataLength, 0);
    EXPECT_EQ(RefCount(VqGetEmptyString()), -2);
}

// Cutting to 2 moves only the length and the terminator, so the pointer and the 6-character
// allocation stay; 8 needs more than 6, and a terminator is written at index 8.
TEST(VqStringBuffer, GetBufferSetLengthCutsWithoutMoving) {
    VqString s("abcdef");
    const char* buffer = Text(s);
    char* p = s.GetBufferSetLength(2);
    EXPECT_EQ(p, buffer);
    EXPECT_EQ(Bytes(s), "ab");
    EXPECT_EQ(s.GetAllocLength(), 6);

    char* grown = s.GetBufferSetLength(8);
    EXPECT_EQ(s.GetLength(), 8);
    EXPECT_EQ(grown[8], '\0');
}

// FreeExtra trims a roomy buffer to its length (10 to 2), leaves an exact buffer where it is, and
// sends a zero-length buffer back to the shared block.
TEST(VqStringBuffer, FreeExtra) {
    VqString roomy = WithRoom("ab", 10);
    roomy.FreeExtra();
    EXPECT_EQ(roomy.GetAllocLength(), 2);
    EXPECT_EQ(Bytes(roomy), "ab");

    VqString exact("abc");
    const char* buffer = Text(exact);
    exact.FreeExtra();
    EXPECT_EQ(Text(exact), buffer);

    VqString none = WithRoom("", 5);
    EXPECT_EQ(none.GetAllocLength(), 5);
    none.FreeExtra();
    EXPECT_TRUE(OnSharedEmpty(none));

    // On a shared buffer, FreeExtra gives the caller its own exact copy of 2 and leaves the other
    // string's 10-character buffer alone, now with count 1.
    VqString sharedRoomy = WithRoom("ab", 10);
    VqString sharer(sharedRoomy);
    sharer.FreeExtra();
    EXPECT_EQ(sharer.GetAllocLength(), 2);
    EXPECT_EQ(sharedRoomy.GetAllocLength(), 10);
    EXPECT_EQ(RefCount(sharedRoomy), 1);
}

// LockBuffer sets the count to -1; while locked, the buffer is copied and never shared, both on
// copy construction and on assignment. After UnlockBuffer the count is 1 and sharing works again.
TEST(VqStringLock, LockedBufferIsNeverShared) {
    VqString a("abc");
    char* p = a.LockBuffer();
    EXPECT_EQ(p, Text(a));
    EXPECT_EQ(RefCount(a), -1);

    VqString copy(a);   // copied up to the first NUL
    EXPECT_NE(Text(copy), Text(a));
    EXPECT_EQ(Bytes(copy), "abc");
    EXPECT_EQ(RefCount(copy), 1);

    VqString assigned("zzzzzzzz");
    assigned = a;
    EXPECT_NE(Text(assigned), Text(a));
    EXPECT_EQ(Bytes(assigned), "abc");
    EXPECT_EQ(RefCount(a), -1);

    a.UnlockBuffer();
    EXPECT_EQ(RefCount(a), 1);
    VqString shares(a);
    EXPECT_EQ(Text(shares), Text(a));
}

// Locking first detaches b from a's buffer, so a keeps count 1 and only b's own buffer is marked
// -1.
TEST(VqStringLock, LockingASharedStringUnsharesFirst) {
    VqString a("abc");
    VqString b(a);
    b.LockBuffer();
    EXPECT_NE(Text(a), Text(b));
    EXPECT_EQ(RefCount(a), 1);
    EXPECT_EQ(RefCount(b), -1);
}

// A locked buffer with room for 10 takes the source's 5 bytes, by length, into itself, keeping the
// pointer and the lock, and src stays unshared.
TEST(VqStringLock, AssignmentIntoALockedBufferCopiesAndKeepsTheLock) {
    VqString locked = WithRoom("abc", 10);
    const char* buffer = locked.LockBuffer();
    VqString src("xyz\0w", 5);
    locked = src;
    EXPECT_EQ(Text(locked), buffer);
    EXPECT_EQ(RefCount(locked), -1);
    EXPECT_EQ(Bytes(locked), std::string("xyz\0w", 5));   // by length
    EXPECT_EQ(RefCount(src), 1);

    // A locked 2-character buffer cannot hold 16 characters, so it is replaced, and the new buffer
    // starts unlocked with count 1.
    VqString small("ab");
    small.LockBuffer();
    small = VqString("much longer text");   // must move: the lock goes
    EXPECT_EQ(Bytes(small), "much longer text");
    EXPECT_EQ(RefCount(small), 1);
}

// Empty() on a locked string only sets the length to 0, so the pointer returned by LockBuffer
// still points at the string's buffer.
TEST(VqStringLock, EmptyOnALockedStringKeepsBufferAndLock) {
    VqString s("abc");
    const char* buffer = s.LockBuffer();
    s.Empty();
    EXPECT_EQ(Text(s), buffer);
    EXPECT_EQ(RefCount(s), -1);
    EXPECT_EQ(s.GetLength(), 0);
}

// Locking an empty string returns the shared block's text without writing -1 into it, and
// unlocking leaves the count at -2.
TEST(VqStringLock, EmptyStringStaysUnmarked) {
    VqString s;
    EXPECT_EQ(s.LockBuffer(), Text(VqGetEmptyString()));
    s.UnlockBuffer();
    EXPECT_EQ(RefCount(VqGetEmptyString()), -2);
}

TEST(VqStringLock, UnlockLeavesAnUnlockedShareCountAlone) {
    // A stray UnlockBuffer must not turn a count of 2 into 1: the second
    // owner's release would then free a buffer still in use.
    VqString a("abc");
    VqString b(a);
    b.UnlockBuffer();
    EXPECT_EQ(RefCount(a), 2);
}

// Empty() on a sharer sends it to the shared block and returns s to count 1; on the sole owner it
// gives up that buffer as well.
TEST(VqStringEmptyMember, ReleasesPrivateAndSharedBuffers) {
    VqString s("abc");
    VqString t(s);
    t.Empty();
    EXPECT_TRUE(OnSharedEmpty(t));
    EXPECT_EQ(RefCount(s), 1);
    s.Empty();
    EXPECT_TRUE(OnSharedEmpty(s));

    VqString zero = WithRoom("", 4);   // length 0 already: left alone
    const char* buffer = Text(zero);
    zero.Empty();
    EXPECT_EQ(Text(zero), buffer);
}

// AllocCopy(dest, 3, 2, 4) copies 3 characters from index 2 ("cde") into a new buffer of length 3
// + 4 = 7, so there are 4 characters after them; a total of zero gives the shared block.
TEST(VqStringBlocks, AllocCopyAndConcatCopy) {
    VqString src("abcdef");
    VqString dest;
    src.AllocCopy(dest, 3, 2, 4);
    EXPECT_EQ(dest.GetLength(), 7);
    EXPECT_EQ(std::string(Text(dest), 3), "cde");

    VqString none;
    src.AllocCopy(none, 0, 0, 0);
    EXPECT_TRUE(OnSharedEmpty(none));

    // ConcatCopy joins two (length, pointer) pieces, 2 + 3, into one buffer; SafeStrlen returns 0
    // for a null pointer.
    VqString joined;
    joined.ConcatCopy(2, "ab", 3, "cde");
    EXPECT_EQ(Bytes(joined), "abcde");
    EXPECT_EQ(VqString::SafeStrlen(nullptr), 0);
    EXPECT_EQ(VqString::SafeStrlen("abc"), 3);
}
