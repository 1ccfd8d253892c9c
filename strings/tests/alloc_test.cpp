// Every string buffer is one block of exactly header + n + 1 characters from
// the global operator new, freed with operator delete; empty strings allocate
// nothing. This program replaces the global operator new and delete to watch
// each block, and to make one fail on purpose.
#include "strings/tests/vqtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using vqtest::Bytes;
using vqtest::OnSharedEmpty;
using vqtest::RefCount;
using vqtest::Text;
using vqtest::WithRoom;

namespace {

// State shared by AllocWatch and the replaced operators below. While armed, news counts every
// allocation except the one made to fail, and sizes keeps only the first 16 requested sizes.
struct Watch {
    bool armed = false;
    int failAt = -1;   // index of the watched allocation that throws; -1: none
    int news = 0;
    int deletes = 0;
    size_t sizes[16] = {};
};
Watch g_watch;

// Watches from construction to Stop(); nothing is checked while it is armed,
// so the test framework's own allocations stay out of the counts.
class AllocWatch {
public:
    // Resets every counter before arming, so each watch starts from zero. failAt is compared with
    // the count of allocations already seen: 0 fails the first one, 1 the second.
    explicit AllocWatch(int failAt = -1) {
        g_watch = Watch();
        g_watch.failAt = failAt;
        g_watch.armed = true;
    }
    ~AllocWatch() { g_watch.armed = false; }
    void Stop() { g_watch.armed = false; }
    // Clamped to 16 because later sizes were counted in news but never stored.
    std::vector<size_t> Sizes() const {
        int n = g_watch.news < 16 ? g_watch.news : 16;
        return std::vector<size_t>(g_watch.sizes, g_watch.sizes + n);
    }
    int News() const { return g_watch.news; }
    int Deletes() const { return g_watch.deletes; }
};

// The exact request for a buffer of n characters: the header, the characters and the terminating
// NUL. With the 12-byte header, Block(3) is 12 + 3 + 1 = 16.
size_t Block(int n) { return sizeof(VqStringData) + static_cast<size_t>(n) + 1; }

}  // namespace

// The replacements pair malloc with free themselves; GCC's check cannot see
// that operator new and operator delete here are the matching pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// On the chosen allocation it disarms before throwing, so allocations made while the exception is
// handled are neither counted nor failed, and the failed one is never counted. A zero-byte request
// still gets a real block because operator new may not return null.
void* operator new(std::size_t n) {
    if (g_watch.armed) {
        if (g_watch.news == g_watch.failAt) {
            g_watch.armed = false;
            throw std::bad_alloc();
        }
        if (g_watch.news < 16) g_watch.sizes[g_watch.news] = n;
        ++g_watch.news;
    }
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

// Only non-null frees made while armed are counted, so deleting null or freeing outside a watch
// changes nothing.
void operator delete(void* p) noexcept {
    if (p && g_watch.armed) ++g_watch.deletes;
    std::free(p);
}

// The sized form forwards to the plain one, so both forms of delete are counted the same way.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

TEST(VqStringAlloc, HeaderIsTwelveBytes) { EXPECT_EQ(sizeof(VqStringData), 12u); }

TEST(VqStringAlloc, ExactBlockPerOperation) {
    struct Case {
        const char* name;
        void (*prepare)(VqString& a, VqString& b);
        void (*act)(VqString& a, VqString& b);
        std::vector<size_t> blocks;
    };
    auto none = [](VqString&, VqString&) {};
    const Case cases[] = {
        {"text", none, [](VqString& a, VqString&) { a = VqString("abc"); }, {Block(3)}},
        {"pointer and length", none, [](VqString& a, VqString&) { a = VqString("ab\0cd", 5); }, {Block(5)}},
        {"repeat", none, [](VqString& a, VqString&) { a = VqString('x', 4); }, {Block(4)}},
        {"empty constructions", none,
         [](VqString&, VqString&) {
             // Default, null text, empty text, zero length, zero repeat and negative repeat must
             // all end on the shared empty string without allocating.
             VqString d, n(static_cast<const char*>(nullptr)), e(""), z("x", 0), r('x', 0), m('x', -3);
         },
         {}},
        {"copy and assignment share",
         [](VqString& a, VqString&) { a = "abc"; },
         [](VqString& a, VqString& b) {
             // Copying and assigning only share a's buffer, so no block is expected.
             VqString c(a);
             b = c;
         },
         {}},
        {"string + text", [](VqString& a, VqString&) { a = "ab"; },
         [](VqString& a, VqString& b) { b = a + "cd"; }, {Block(4)}},
        {"string + null: fresh buffer", [](VqString& a, VqString&) { a = "ab"; },
         [](VqString& a, VqString& b) { b = a + static_cast<const char*>(nullptr); }, {Block(2)}},
        {"append without room", [](VqString& a, VqString&) { a = "ab"; },
         [](VqString& a, VqString&) { a += "cde"; }, {Block(5)}},
        {"append with room", [](VqString& a, VqString&) { a = WithRoom("ab", 10); },
         [](VqString& a, VqString&) { a += "cde"; }, {}},
        {"append nothing", [](VqString& a, VqString&) { a = "ab"; },
         [](VqString& a, VqString&) {
             a += "";
             a += static_cast<const char*>(nullptr);
         },
         {}},
        {"copy-on-write", [](VqString& a, VqString& b) { a = "abc"; b = a; },
         [](VqString&, VqString& b) { b.MakeUpper(); }, {Block(3)}},
        {"GetBuffer", [](VqString& a, VqString&) { a = "abc"; },
         [](VqString& a, VqString&) { a.GetBuffer(10); }, {Block(10)}},
        {"Format download", none,
         [](VqString& a, VqString&) { a.Format("Download %d%% done (%d/%d KB)", 50, 10, 20); }, {Block(118)}},
        {"Format beyond the estimate", none,
         [](VqString& a, VqString&) { a.Format("%-300.2s|", "abcdef"); }, {Block(3), Block(301)}},
        {"Left", [](VqString& a, VqString&) { a = "abcdef"; },
         [](VqString& a, VqString& b) { b = a.Left(99); }, {Block(6)}},
        {"Mid empty", [](VqString& a, VqString&) { a = "abcdef"; },
         [](VqString& a, VqString& b) { b = a.Mid(9); }, {}},
        {"Replace growing", [](VqString& a, VqString&) { a = "aXb"; },
         [](VqString& a, VqString&) { a.Replace("X", "YYY"); }, {Block(5)}},
        {"Replace shrinking", [](VqString& a, VqString&) { a = "aXXb"; },
         [](VqString& a, VqString&) { a.Replace("XX", "Y"); }, {}},
        {"Replace without a hit, shared", [](VqString& a, VqString& b) { a = "abc"; b = a; },
         [](VqString&, VqString& b) { b.Replace("z", "y"); }, {}},
        {"Insert", [](VqString& a, VqString&) { a = "ab"; },
         [](VqString& a, VqString&) { a.Insert(1, "xyz"); }, {Block(5)}},
        {"FreeExtra", [](VqString& a, VqString&) { a = WithRoom("ab", 10); },
         [](VqString& a, VqString&) { a.FreeExtra(); }, {Block(2)}},
        {"16-bit view of the empty string", none,
         [](VqString& a, VqString&) { (void)static_cast<const unsigned short*>(a); }, {Block(6)}},
    };
    // Each case prepares before the watch is armed and stops it before comparing, so only the
    // allocations of act are recorded. a and b outlive the watch, so their frees at the end of the
    // iteration go uncounted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VqString a, b;
        c.prepare(a, b);
        AllocWatch watch;
        c.act(a, b);
        watch.Stop();
        EXPECT_EQ(watch.Sizes(), c.blocks);
    }
}

// b shares a's buffer, so Replace may take a private copy and then the grown block. Either way the
// last block must hold "aYYYb", which is Block(5).
TEST(VqStringAlloc, ReplaceOnASharedStringAllocatesAtMostTwice) {
    VqString a("aXb");
    VqString b(a);
    AllocWatch watch;
    b.Replace("X", "YYY");
    watch.Stop();
    EXPECT_LE(watch.News(), 2);
    ASSERT_GE(watch.News(), 1);
    EXPECT_EQ(watch.Sizes().back(), Block(5));
}

// Deleting the sharer frees only its VqString object (1). Deleting the last owner frees the buffer
// and the object (2 more, total 3).
TEST(VqStringAlloc, BuffersAreFreedByTheirLastOwner) {
    VqString* first = new VqString("abc");
    VqString* second = new VqString(*first);
    AllocWatch watch;
    delete second;   // the object itself is freed; the shared buffer is not
    int afterSharer = watch.Deletes();
    delete first;
    int afterOwner = watch.Deletes();
    watch.Stop();
    EXPECT_EQ(afterSharer, 1);
    EXPECT_EQ(afterOwner, 3);
}

// A locked buffer is not shared, yet deleting its string must still free it together with the
// object.
TEST(VqStringAlloc, LockedBufferIsFreedByItsOwner) {
    VqString* s = new VqString("locked");
    s->LockBuffer();
    AllocWatch watch;
    delete s;
    watch.Stop();
    EXPECT_EQ(watch.Deletes(), 2);   // the buffer and the object
}

// Copying, assigning and emptying empty strings all stay on the shared empty block, so nothing is
// allocated or freed.
TEST(VqStringAlloc, EmptyStringsFreeNothing) {
    AllocWatch watch;
    {
        VqString a;
        VqString b(a);
        b = VqGetEmptyString();
        b.Empty();
    }
    watch.Stop();
    EXPECT_EQ(watch.News(), 0);
    EXPECT_EQ(watch.Deletes(), 0);
}

// A failed allocation throws std::bad_alloc out of the member, and the string
// keeps its previous text: the new block is always taken before the old one is
// given up.
TEST(VqStringAlloc, FailedAllocationLeavesTheStringAsItWas) {
    struct Case {
        const char* name;
        void (*act)(VqString& s);
        // With 1, the member's first allocation succeeds and its second fails. For Insert that
        // first block is the private copy of the shared text; for FreeExtra it is the
        // GetBuffer(20) block, and the shrink is what fails.
        int failAt;   // which of the member's allocations fails
    } cases[] = {
        {"append", [](VqString& s) { s += "def"; }, 0},
        {"assign longer", [](VqString& s) { s = "much longer"; }, 0},
        {"copy-on-write", [](VqString& s) { s.MakeUpper(); }, 0},
        {"GetBuffer", [](VqString& s) { s.GetBuffer(100); }, 0},
        {"Format", [](VqString& s) { s.Format("%d", 5); }, 0},
        {"Insert", [](VqString& s) { s.Insert(0, "xyz"); }, 0},
        {"Insert after its private copy", [](VqString& s) { s.Insert(0, "xyz"); }, 1},
        {"Replace", [](VqString& s) { s.Replace("b", "xyz"); }, 0},
        {"FreeExtra", [](VqString& s) { s.GetBuffer(20); s.FreeExtra(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VqString s("abc");
        // The sharer makes s shared, so each case also shows that the shared buffer is left
        // untouched.
        VqString sharer(s);
        {
            // Scoped so that the watch disarms before the checks, whose own allocations would
            // otherwise be counted or failed.
            AllocWatch watch(c.failAt);
            EXPECT_THROW(c.act(s), std::bad_alloc);
        }
        EXPECT_EQ(Bytes(s), "abc");
        EXPECT_EQ(Bytes(sharer), "abc");
        // Besides the text, the terminator must still sit at the reported length.
        EXPECT_EQ(Text(s)[s.GetLength()], '\0');
    }
}

TEST(VqStringAlloc, FailedGrowthInFormatLeavesAConsistentString) {
    VqString s;
    {
        // s starts empty. The estimate's reservation is allocation 0; the growth to the full 301
        // characters is allocation 1 and fails. Afterwards the reported length must match the
        // actual NUL position and fit within the allocated length.
        AllocWatch watch(1);   // the reservation succeeds, the growth fails
        EXPECT_THROW(s.Format("%-300.2s|", "abcdef"), std::bad_alloc);
    }
    EXPECT_EQ(static_cast<size_t>(s.GetLength()), std::strlen(Text(s)));
    EXPECT_LE(s.GetLength(), s.GetAllocLength());
}
