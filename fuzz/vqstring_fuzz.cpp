// VqString against a plain std::string model.
//
// Four strings and their models go through a sequence of edits read from the
// input: assignment and construction from every source (texts with NULs
// inside, the strings' own text, other strings, locked ones), appending and
// concatenation, GetBuffer/ReleaseBuffer and the other raw-buffer members,
// insertion, deletion, removal, replacement with and without case, the trims,
// case and order, extraction, search and comparison. After each step every
// string must hold exactly its model's text (length, bytes, terminator), so a
// string that shares a buffer with the one being edited is caught the moment
// it changes; and the sharing bookkeeping must add up: a buffer's count is
// the number of strings on it, a locked buffer has exactly one, the shared
// empty block none of its own.
#include "strings/VqString.h"

#include "win.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

// The number of strings and of models. Slot() draws the target and the source of an edit
// independently from this range, so about one edit in four works a string against itself:
// self-assignment, appending a string to itself, or reading its own buffer.
const int kSlots = 4;
const size_t kMaxLength = 3000;   // growth stops here, so doubling cannot run away
// Each input drives at most this many edits. The loop in LLVMFuzzerTestOneInput also stops as soon
// as the provider has no bytes left.
const int kMaxSteps = 64;

// Set by the driving loop and by each case of Step, so that a failed CHECK reports which edit and
// which member was running.
int g_step = 0;
const char* g_op = "";

// Prints the failed condition with its line, step and operation, then aborts. The fuzzer counts
// the abort as a crash and keeps the input.
#define CHECK(cond)                                                                                   \
    do {                                                                                              \
        if (!(cond)) {                                                                                \
            std::fprintf(stderr, "vqstring_fuzz: check failed: %s (line %d, step %d, op %s)\n", #cond, \
                         __LINE__, g_step, g_op);                                                     \
            std::abort();                                                                             \
        }                                                                                             \
    } while (0)

// The string's conversion to const char*. Its address identifies the buffer, so two strings give
// the same pointer exactly when they share a buffer.
const char* Chars(const VqString& s) { return s; }
// Reads the count in the string's data header. The checks below take -1 to mean a locked buffer,
// -2 the shared empty block, and 1 or more the number of strings on the buffer.
int RefCount(const VqString& s) { return s.GetData()->refCount; }
// Every string on the shared empty block gives that block's address, so comparing addresses is
// enough.
bool OnSharedEmpty(const VqString& s) { return Chars(s) == Chars(VqGetEmptyString()); }

// ---------------------------------------------------------------- the model

// Everything before the first NUL: what the members that scan see.
std::string Scan(const std::string& m) { return m.substr(0, std::min(m.size(), m.find('\0'))); }
// A null argument counts as empty text, which is how the expected results treat null.
std::string Text(const char* p) { return p ? std::string(p) : std::string(); }

// Space and bytes 9 to 13, by value only and in any locale. This is the set the argument-less
// trims are expected to remove.
bool IsWhite(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
// ASCII-only case mapping; bytes outside a-z and A-Z, including those at 128 and above, stay as
// they are. For example 'a' (97) becomes 65 ('A').
unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Reduces any comparison result to -1, 0 or 1.
int Sign(int v) { return (v > 0) - (v < 0); }
// Compares unsigned bytes, and a proper prefix sorts first. It returns exactly -1, 0 or 1, and the
// checks compare Compare's result to it directly. For example "ab" against "a\xE9": 98 < 233 gives
// -1, where signed chars would give 1.
int CompareBytes(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        unsigned char x = a[k], y = b[k];
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
// Folds to lower case, not upper, and that choice matters for bytes between 'Z' and 'a'. '_' (95)
// against 'A' folds to 95 against 97, giving -1; folding to upper would give 95 against 65, that
// is 1.
std::string Folded(std::string s) {
    for (char& c : s) c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
    return s;
}

// strchr from `start` within the model, the terminator included.
int FindChar(const std::string& m, char ch, size_t start) {
    // The loop runs up to m.size() inclusive so the terminator is visited. The test for ch comes
    // before the test for NUL, so searching "ab\0c" for '\0' gives 2, while searching it for 'c'
    // gives -1 because the scan ends at the inner NUL.
    for (size_t k = start; k <= m.size(); ++k) {
        char c = k < m.size() ? m[k] : '\0';
        if (c == ch) return static_cast<int>(k);
        if (c == '\0') return -1;
    }
    return -1;
}

// strstr from `start` within the piece that starts there.
int FindText(const std::string& m, const std::string& sub, size_t start) {
    // Only the text from start up to the next NUL is searched. start must not exceed m.size(),
    // because substr throws past the end; the callers return -1 before that. An empty sub matches
    // at start.
    std::string rest = Scan(m.substr(start));
    size_t at = rest.find(sub);
    return at == std::string::npos ? -1 : static_cast<int>(start + at);
}

// Upper-cases both sides byte by byte and gives the first match at or after from, or npos.
size_t FindNoCase(const std::string& text, const std::string& sub, size_t from) {
    if (sub.size() > text.size()) return std::string::npos;
    for (size_t k = from; k + sub.size() <= text.size(); ++k) {
        size_t j = 0;
        while (j < sub.size() && Upper(text[k + j]) == Upper(sub[j])) ++j;
        if (j == sub.size()) return k;
    }
    return std::string::npos;
}

// Replace over the NUL-separated pieces, hits left to right, never overlapping.
int ReplaceModel(std::string& m, const std::string& from, const std::string& to, bool noCase) {
    // An empty or null search text replaces nothing and counts zero hits.
    if (from.empty()) return 0;
    std::string out;
    int count = 0;
    size_t pos = 0;
    // Each stretch between NULs is searched on its own, so a match never spans a NUL. For example
    // "aa\0a", with "a" replaced by "bb", becomes "bbbb\0bb" with 3 hits.
    while (pos < m.size()) {
        size_t end = m.find('\0', pos);
        if (end == std::string::npos) end = m.size();
        std::string piece = m.substr(pos, end - pos);
        size_t k = 0;
        for (;;) {
            size_t hit = noCase ? FindNoCase(piece, from, k) : piece.find(from, k);
            if (hit == std::string::npos) break;
            out += piece.substr(k, hit - k);
            out += to;
            // Searching resumes after the whole hit, so "aaa" with "aa" counts one hit, not two.
            k = hit + from.size();
            ++count;
        }
        out += piece.substr(k);
        // The NUL that ended the piece is put back, but none is added after the last piece.
        if (end < m.size()) out += '\0';
        pos = end + 1;
    }
    m = out;
    return count;
}

template <class Pred>
void TrimRightModel(std::string& m, Pred trimmable) {
    // Only the text before the first NUL is looked at. When anything is trimmed, the resize also
    // drops the inner NUL and all that follows: "ab \0cd" becomes "ab". When nothing is trimmable,
    // "ab\0 " stays whole.
    std::string scan = Scan(m);
    size_t r = scan.size();
    while (r > 0 && trimmable(static_cast<unsigned char>(scan[r - 1]))) --r;
    if (r < scan.size()) m.resize(r);   // also cuts what lies behind an inner NUL
}

template <class Pred>
void TrimLeftModel(std::string& m, Pred trimmable) {
    // Leading trimmable bytes of the text before the first NUL are erased, and whatever follows
    // moves forward with the rest: "  a\0b" becomes "a\0b".
    std::string scan = Scan(m);
    size_t k = 0;
    while (k < scan.size() && trimmable(static_cast<unsigned char>(scan[k]))) ++k;
    m.erase(0, k);
}

// ---------------------------------------------------------------- the run

struct Run {
    // Every choice in a step is read from here in the order the code asks for it. Reordering the
    // reads changes what every saved input means.
    FuzzedDataProvider& in;
    // Points at the array owned by LLVMFuzzerTestOneInput; s[k] is checked against model[k].
    VqString* s;            // kSlots strings
    // The exact bytes each string must hold, inner NULs included, without the terminator.
    std::string model[kSlots];
    // A deque never moves its elements when growing at the back, so each c_str() handed out stays
    // valid for the rest of the run.
    std::deque<std::string> texts;   // stable storage for pointer arguments

    int Slot() { return in.ConsumeIntegralInRange<int>(0, kSlots - 1); }
    // Any byte value, NUL included.
    char Char() { return static_cast<char>(in.ConsumeIntegral<unsigned char>()); }
    // The model's length. It equals the string's own length only because CheckAll has confirmed
    // that after the previous step.
    int Len(int i) const { return static_cast<int>(model[i].size()); }

    // An index or count around the string's length, with the extremes.
    int Index(int length) {
        // The cases cover -1, 0, the length, one past it, and INT_MIN and INT_MAX to reach
        // overflow in the callee's index arithmetic. The default covers everything from -5 to
        // length+5.
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: return -1;
        case 1: return 0;
        case 2: return length;
        case 3: return length + 1;
        case 4: return INT_MIN;
        case 5: return INT_MAX;
        default: return in.ConsumeIntegralInRange<int>(-5, length + 5);
        }
    }

    // A text argument: the input's own, a literal, null (where allowed), or a
    // pointer into one of the strings' own text.
    const char* Pointer(bool allowNull) {
        // The case weights are 1/6 for null or "", 2/6 for a pointer into a string, 1/6 for a
        // literal and 2/6 for input bytes.
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
            if (allowNull) return nullptr;
            return "";
        case 1:
        case 2: {
            // The offset may equal the length, pointing at the terminator, which gives empty text.
            // This buffer may belong to the string being edited, so the callee must read the text
            // before it frees or changes that buffer.
            int j = Slot();
            int offset = in.ConsumeIntegralInRange<int>(0, Len(j));
            return Chars(s[j]) + offset;
        }
        case 3: {
            static const char* const kWords[] = { "a", "an", "AN", " ", "\t x ", "ab", "xyz", "BaNa" };
            return kWords[in.ConsumeIntegralInRange<int>(0, 7)];
        }
        default:
            // Input text can contain NULs; the callee sees only the text up to the first one.
            texts.push_back(in.ConsumeRandomLengthString(12));
            return texts.back().c_str();
        }
    }

    // memcmp compares the full length, so bytes after an inner NUL count. Then the terminator at
    // GetLength, room at least the length, and the shared empty block's fixed header are checked.
    void Same(const VqString& v, const std::string& m, const char* what) {
        if (v.GetLength() != static_cast<int>(m.size()) || std::memcmp(Chars(v), m.data(), m.size()) != 0) {
            std::fprintf(stderr, "%s: length %d, model %zu\n", what, v.GetLength(), m.size());
            CHECK(!"text differs from the model");
        }
        CHECK(Chars(v)[v.GetLength()] == '\0');
        CHECK(v.GetAllocLength() >= v.GetLength());
        if (OnSharedEmpty(v)) {
            CHECK(v.GetLength() == 0 && v.GetAllocLength() == 0 && RefCount(v) == -2);
        }
    }

    // A result of an extraction or of operator+: a buffer of exactly its
    // length, of its own (or the shared empty block when empty).
    void Fresh(const VqString& v, const std::string& m) {
        // Results of constructors, extractions and operator+ must own an exactly sized buffer with
        // a count of 1, so none may share the source's buffer. An empty result must be the shared
        // empty block.
        Same(v, m, "result");
        if (m.empty()) {
            CHECK(OnSharedEmpty(v));
        } else {
            CHECK(v.GetAllocLength() == v.GetLength());
            CHECK(RefCount(v) == 1);
        }
    }

    void CheckAll() {
        // Counts how many slots use each buffer address. All temporaries of the step are gone by
        // now, so the slots are the only users.
        std::map<const char*, int> users;
        for (int i = 0; i < kSlots; ++i) {
            Same(s[i], model[i], "slot");
            users[Chars(s[i])]++;
        }
        for (int i = 0; i < kSlots; ++i) {
            int rc = RefCount(s[i]);
            if (OnSharedEmpty(s[i])) continue;
            // A buffer's count must equal the number of slots on it. For example, after s[0] =
            // s[1] on an unlocked, non-empty s[1], both slots show the same address and a count of
            // 2.
            CHECK(rc == -1 || rc >= 1);
            if (rc == -1)
                CHECK(users[Chars(s[i])] == 1);   // a locked buffer is never shared
            else
                CHECK(rc == users[Chars(s[i])]);
        }
    }

    // Growing edits compute the expected size from the model first and skip the call when it is
    // too large, so the string and its model stay as they were.
    bool MayGrowTo(size_t n) const { return n <= kMaxLength; }

    void Step();
};

void Run::Step() {
    // Target and source are drawn separately and may be the same slot.
    const int i = Slot();
    const int j = Slot();
    VqString& t = s[i];
    std::string& m = model[i];
    // Codes 37 to 40 all fall to the default, so assigning from the string's own text is drawn 4
    // times in 41.
    switch (in.ConsumeIntegralInRange<int>(0, 40)) {
    case 0: {
        g_op = "operator=(const char*)";
        const char* p = Pointer(true);
        // The expected text is copied before the assignment, since p may point into t's buffer,
        // which the assignment may free.
        std::string v = Text(p);
        if (in.ConsumeBool())
            t = p;
        else
            t = reinterpret_cast<const unsigned char*>(p);
        m = v;
        break;
    }
    case 1: {
        g_op = "operator=(char)";
        char ch = Char();
        t = ch;
        // A NUL character still gives a one-byte string holding a NUL, not an empty one.
        m = std::string(1, ch);
        break;
    }
    case 2:
        g_op = "operator=(const VqString&)";
        t = s[j];
        // The whole source model is expected, bytes after an inner NUL included.
        m = model[j];
        break;
    case 3: {
        g_op = "copy constructor";
        // A locked or empty source is copied to its first NUL, any other shared.
        bool shares = RefCount(s[j]) >= 0;
        std::string v = shares ? model[j] : Scan(model[j]);
        VqString copy(s[j]);
        Same(copy, v, "copy");
        if (shares) CHECK(Chars(copy) == Chars(s[j]));
        // copy dies at the end of this case, so by CheckAll the count is back to the slots alone.
        t = copy;
        m = v;
        break;
    }
    case 4: {
        g_op = "VqString(const char*, int)";
        // Up to 24 raw bytes, NULs allowed. A positive count keeps all of them; zero or a negative
        // count gives an empty string.
        std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 24));
        int n = in.ConsumeBool() ? static_cast<int>(bytes.size()) : -in.ConsumeIntegralInRange<int>(0, 3);
        VqString v(bytes.data(), n);
        std::string e = n > 0 ? bytes : std::string();
        Fresh(v, e);
        t = v;
        m = e;
        break;
    }
    case 5: {
        g_op = "VqString(char, int)";
        char ch = Char();
        // A count of zero or below gives an empty result. A NUL ch gives that many NUL bytes, for
        // example 3 gives "\0\0\0" of length 3.
        int repeat = in.ConsumeIntegralInRange<int>(-3, 40);
        VqString v(ch, repeat);
        std::string e = repeat > 0 ? std::string(static_cast<size_t>(repeat), ch) : std::string();
        Fresh(v, e);
        t = v;
        m = e;
        break;
    }
    case 6: {
        g_op = "VqString(const char*)";
        const char* p = Pointer(true);
        std::string e = Text(p);
        bool asUnsigned = in.ConsumeBool();
        VqString v = asUnsigned ? VqString(reinterpret_cast<const unsigned char*>(p)) : VqString(p);
        Fresh(v, e);
        t = v;
        m = e;
        break;
    }
    case 7: {
        g_op = "operator+=(const char*)";
        const char* p = Pointer(true);
        // Copied before the append, since p may point into t itself and the append may reallocate.
        std::string v = Text(p);
        if (!MayGrowTo(m.size() + v.size())) break;
        t += p;
        m += v;
        break;
    }
    case 8: {
        g_op = "operator+=(char)";
        char ch = Char();
        if (!MayGrowTo(m.size() + 1)) break;
        t += ch;
        m += ch;
        break;
    }
    case 9: {
        g_op = "operator+=(const VqString&)";
        if (!MayGrowTo(m.size() + model[j].size())) break;
        // The source model is taken whole, NULs included, unlike the const char* form, which stops
        // at the first NUL. Copying first keeps the expectation right when i == j.
        std::string v = model[j];
        t += s[j];
        m += v;
        break;
    }
    case 10: {
        g_op = "operator+";
        int k = Slot();
        // Forms: string+string, string+text, text+string, string+char and char+string. The pointer
        // is read only for the text forms, but the char is always read.
        int form = in.ConsumeIntegralInRange<int>(0, 4);
        const char* p = form == 1 || form == 2 ? Pointer(true) : nullptr;
        char ch = Char();
        std::string e;
        switch (form) {
        case 0: e = model[j] + model[k]; break;
        case 1: e = model[j] + Text(p); break;
        case 2: e = Text(p) + model[j]; break;
        case 3: e = model[j] + ch; break;
        default: e = ch + model[j]; break;
        }
        // The expected result and its size are worked out before any operand is built, so an
        // oversized case builds nothing.
        if (!MayGrowTo(e.size())) break;
        VqString v = form == 0 ? s[j] + s[k]
                   : form == 1 ? s[j] + p
                   : form == 2 ? p + s[j]
                   : form == 3 ? s[j] + ch
                               : ch + s[j];
        Fresh(v, e);
        t = v;
        m = e;
        break;
    }
    case 11:
        g_op = "Empty";
        t.Empty();
        m.clear();
        break;
    case 12: {
        g_op = "SetAt";
        // An empty string has no index to set. k always lies inside the text, and a NUL ch makes
        // an inner NUL.
        if (m.empty()) break;
        int k = in.ConsumeIntegralInRange<int>(0, Len(i) - 1);
        char ch = Char();
        t.SetAt(k, ch);
        m[k] = ch;
        break;
    }
    case 13: {
        g_op = "GetBuffer/ReleaseBuffer";
        const int oldLength = Len(i);
        // n runs from -2 to 80, so negative requests and requests below the current length are
        // included.
        const int n = in.ConsumeIntegralInRange<int>(-2, 80);
        char* p = t.GetBuffer(n);
        CHECK(p == Chars(t));
        const int alloc = t.GetAllocLength();
        CHECK(alloc >= n && alloc >= oldLength);
        CHECK(t.GetLength() == oldLength);
        CHECK(std::memcmp(p, m.data(), m.size()) == 0 && p[oldLength] == '\0');
        // A buffer that was shared must have been copied for t alone, unless t stays on the empty
        // block.
        CHECK(OnSharedEmpty(t) || RefCount(t) == 1 || RefCount(t) == -1);   // private now
        // Write up to allocLength characters and a terminator.
        std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, static_cast<size_t>(alloc)));
        const size_t k = bytes.size();
        std::memcpy(p, bytes.data(), k);
        p[k] = '\0';
        // What the buffer now holds, as far as anyone knows.
        std::string known = k <= static_cast<size_t>(oldLength) ? m + '\0' : bytes + '\0';
        std::memcpy(&known[0], bytes.data(), k);
        known[k] = '\0';
        int release;
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: release = -1; break;
        case 1: release = -in.ConsumeIntegralInRange<int>(2, 9); break;   // below -1: as 0
        // Limited to the known bytes, so the model never guesses at bytes beyond them. On
        // "ab\0lo\0", a release of 4 expects "ab\0l".
        default: release = in.ConsumeIntegralInRange<int>(0, static_cast<int>(known.size()) - 1); break;
        }
        // An empty-block string must report no room at all, which forces k to 0, so only the
        // block's terminator is written.
        if (OnSharedEmpty(t)) CHECK(alloc == 0 && k == 0);
        t.ReleaseBuffer(release);
        // -1 takes the text up to the first NUL, below -1 empties the string, and any other value
        // keeps exactly that many bytes, NULs included.
        if (release == -1)
            m = Scan(known);
        else if (release < -1)
            m.clear();
        else
            m = known.substr(0, static_cast<size_t>(release));
        break;
    }
    case 14: {
        g_op = "GetBufferSetLength";
        const int oldLength = Len(i);
        const int n = in.ConsumeIntegralInRange<int>(-2, 80);
        char* p = t.GetBufferSetLength(n);
        // A negative request gives length 0.
        const int length = n < 0 ? 0 : n;
        CHECK(p == Chars(t));
        CHECK(t.GetLength() == length);
        if (length <= oldLength) {
            m.resize(static_cast<size_t>(length));
        } else {
            // The characters behind the old text are the caller's to fill.
            std::string fill = in.ConsumeBytesAsString(static_cast<size_t>(length - oldLength));
            // Short input is padded with 'f', and the fill is written through p, because
            // GetBufferSetLength leaves those bytes undefined. Same then demands a terminator at
            // the new length, which the call itself must have written.
            fill.resize(static_cast<size_t>(length - oldLength), 'f');
            std::memcpy(p + oldLength, fill.data(), fill.size());
            m += fill;
        }
        break;
    }
    case 15:
        g_op = "FreeExtra";
        // The text is unchanged, so the model stays.
        t.FreeExtra();
        CHECK(t.GetAllocLength() == t.GetLength());
        break;
    case 16: {
        g_op = "LockBuffer";
        char* p = t.LockBuffer();
        CHECK(p == Chars(t));
        // The empty block keeps -2. Since CheckAll allows only one user on a locked buffer,
        // locking a shared buffer must first give t its own copy.
        CHECK(OnSharedEmpty(t) ? RefCount(t) == -2 : RefCount(t) == -1);
        break;
    }
    case 17:
        g_op = "UnlockBuffer";
        t.UnlockBuffer();   // on any string: only a locked buffer is touched
        // Any locked buffer is unlocked afterwards.
        CHECK(RefCount(t) != -1);
        break;
    case 18: {
        g_op = "Insert(int, char)";
        // The expected position is the index clamped to [0, length], so INT_MIN inserts at the
        // front and INT_MAX at the end. The return value must be the new length, for example "abc"
        // with 'X' at INT_MAX gives "abcX" and 4.
        int index = Index(Len(i));
        char ch = Char();
        if (!MayGrowTo(m.size() + 1)) break;
        int r = t.Insert(index, ch);
        size_t at = static_cast<size_t>(std::min(std::max(index, 0), Len(i)));
        m.insert(at, 1, ch);
        CHECK(r == Len(i));
        break;
    }
    case 19: {
        g_op = "Insert(int, const char*)";
        int index = Index(Len(i));
        const char* p = Pointer(true);
        // Read before the call, since p may point into t. Null inserts nothing but still returns
        // the length.
        std::string v = Text(p);
        if (!MayGrowTo(m.size() + v.size())) break;
        int r = t.Insert(index, p);
        size_t at = static_cast<size_t>(std::min(std::max(index, 0), Len(i)));
        m.insert(at, v);
        CHECK(r == Len(i));
        break;
    }
    case 20: {
        g_op = "Delete";
        int index = Index(Len(i));
        int count = Index(Len(i));
        int before = Len(i);
        int r = t.Delete(index, count);
        // A negative index acts as 0. A count of zero or less, or a start at or past the end,
        // deletes nothing; otherwise the count is cut at the end. The return must be the length
        // before deleting: "abcdef" with -1 and 3 gives "def" and returns 6.
        int from = std::max(index, 0);
        if (count > 0 && from < before) m.erase(static_cast<size_t>(from), static_cast<size_t>(std::min(count, before - from)));
        CHECK(r == before);
        break;
    }
    case 21: {
        g_op = "Remove";
        char ch = Char();
        size_t before = m.size();
        // Removal covers the whole length, past inner NULs too, and ch may be NUL itself. The
        // return is the number of bytes removed.
        m.erase(std::remove(m.begin(), m.end(), ch), m.end());
        CHECK(t.Remove(ch) == static_cast<int>(before - m.size()));
        break;
    }
    case 22: {
        g_op = "Replace(char, char)";
        // Half the time to equals from, which must change nothing and count 0.
        char from = Char(), to = in.ConsumeBool() ? from : Char();
        int count = 0;
        if (from != to)
            for (char& c : m)
                if (c == from) {
                    c = to;
                    ++count;
                }
        CHECK(t.Replace(from, to) == count);
        break;
    }
    case 23:
    case 24: {
        const bool noCase = in.ConsumeBool();
        g_op = noCase ? "ReplaceNoCase" : "Replace(const char*, const char*)";
        const char* from = Pointer(true);
        const char* to = Pointer(true);
        std::string e = m;
        // Null or empty from replaces nothing; null to deletes each hit. For example "BaNana" with
        // "an" replaced by "x" without case hits at 1 and 3, giving "Bxxa" and 2.
        int count = ReplaceModel(e, Text(from), Text(to), noCase);
        if (!MayGrowTo(e.size())) break;
        int r = noCase ? t.ReplaceNoCase(from, to) : t.Replace(from, to);
        m = e;
        CHECK(r == count);
        break;
    }
    case 25: {
        g_op = "TrimRight";
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            t.TrimRight();
            TrimRightModel(m, IsWhite);
            break;
        case 1: {
            char ch = Char();
            t.TrimRight(ch);
            // Trimming a NUL character is expected to leave the string unchanged.
            if (ch) TrimRightModel(m, [ch](unsigned char c) { return c == static_cast<unsigned char>(ch); });
            break;
        }
        default: {
            // This form is given no null, while TrimLeft's may be; an empty set trims nothing.
            const char* set = Pointer(false);
            std::string v = Text(set);
            t.TrimRight(set);
            TrimRightModel(m, [&v](unsigned char c) { return v.find(static_cast<char>(c)) != std::string::npos; });
            break;
        }
        }
        break;
    }
    case 26: {
        g_op = "TrimLeft";
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            t.TrimLeft();
            TrimLeftModel(m, IsWhite);
            break;
        case 1: {
            char ch = Char();
            t.TrimLeft(ch);
            if (ch) TrimLeftModel(m, [ch](unsigned char c) { return c == static_cast<unsigned char>(ch); });
            break;
        }
        default: {
            const char* set = Pointer(true);
            std::string v = Text(set);
            t.TrimLeft(set);
            TrimLeftModel(m, [&v](unsigned char c) { return v.find(static_cast<char>(c)) != std::string::npos; });
            break;
        }
        }
        break;
    }
    case 27: {
        g_op = "MakeUpper/MakeLower/MakeReverse";
        // Case changes and reversal act only before the first NUL: "ab\0c" reversed is "ba\0c".
        size_t n = Scan(m).size();
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            t.MakeUpper();
            for (size_t k = 0; k < n; ++k) m[k] = static_cast<char>(Upper(static_cast<unsigned char>(m[k])));
            break;
        case 1:
            t.MakeLower();
            for (size_t k = 0; k < n; ++k) m[k] = static_cast<char>(Lower(static_cast<unsigned char>(m[k])));
            break;
        default:
            t.MakeReverse();
            std::reverse(m.begin(), m.begin() + static_cast<long>(n));
            break;
        }
        break;
    }
    case 28: {
        g_op = "CharToOemA/OemToCharA";
        // The platform's conversion of the text before the first NUL, in place.
        std::string scan = Scan(m);
        // The expected bytes come from the same platform call on a NUL-terminated copy, so they
        // match under any active code page. The source and destination are the same buffer here,
        // as they are for the string.
        std::vector<char> converted(scan.begin(), scan.end());
        converted.push_back('\0');
        if (in.ConsumeBool()) {
            t.CharToOemA();
            ::CharToOemA(converted.data(), converted.data());
        } else {
            t.OemToCharA();
            ::OemToCharA(converted.data(), converted.data());
        }
        std::memcpy(&m[0], converted.data(), scan.size());
        break;
    }
    case 29:
    case 30: {
        g_op = "extraction";
        const std::string& src = model[j];
        const int length = static_cast<int>(src.size());
        VqString v;
        std::string e;
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: {
            int first = Index(length), count = Index(length);
            // Computed in long long so that first plus count cannot overflow. For example, with
            // length 5 and both INT_MAX, from is past the end and the result is empty.
            long long from = std::max(first, 0), n = std::max(count, 0);
            if (from + n > length) n = length - from;
            if (from > length) n = 0;
            v = s[j].Mid(first, count);
            e = n > 0 ? src.substr(static_cast<size_t>(from), static_cast<size_t>(n)) : std::string();
            break;
        }
        case 1: {
            int first = Index(length);
            v = s[j].Mid(first);
            // A negative start gives the whole string, and a start at or past the end gives an
            // empty one.
            e = first < 0 ? src : first >= length ? std::string() : src.substr(static_cast<size_t>(first));
            break;
        }
        case 2: {
            int n = Index(length);
            v = s[j].Left(n);
            e = src.substr(0, static_cast<size_t>(std::min(std::max(n, 0), length)));
            break;
        }
        case 3: {
            // Right is only ever given a count already clamped to [0, length].
            int n = std::min(std::max(Index(length), 0), length);
            v = s[j].Right(n);
            e = src.substr(static_cast<size_t>(length - n));
            break;
        }
        case 4: {
            const char* set = Pointer(false);
            std::string scan = Scan(src), chars = Text(set);
            // The leading run of bytes found in the set, stopping at the first NUL at the latest.
            size_t n = 0;
            while (n < scan.size() && chars.find(scan[n]) != std::string::npos) ++n;
            v = s[j].SpanIncluding(set);
            e = src.substr(0, n);
            break;
        }
        default: {
            const char* set = Pointer(false);
            std::string scan = Scan(src), chars = Text(set);
            size_t n = 0;
            while (n < scan.size() && chars.find(scan[n]) == std::string::npos) ++n;
            v = s[j].SpanExcluding(set);
            e = src.substr(0, n);
            break;
        }
        }
        // v shares the result's buffer and the temporary is gone: still exact.
        Fresh(v, e);
        t = v;
        m = e;
        break;
    }
    case 31:
    case 32: {
        g_op = "search";
        const VqString& v = s[j];
        const std::string& src = model[j];
        const int length = static_cast<int>(src.size());
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: {
            // NUL is searched for half the time; it finds the first inner NUL or else the
            // terminator's index.
            char ch = in.ConsumeBool() ? '\0' : Char();
            CHECK(v.Find(ch) == FindChar(src, ch, 0));
            break;
        }
        case 1: {
            char ch = Char();
            int start = Index(length);
            // A start at or past the length gives -1, even for NUL, which would otherwise find the
            // terminator. A negative start searches from 0.
            int e = start >= length ? -1 : FindChar(src, ch, static_cast<size_t>(std::max(start, 0)));
            CHECK(v.Find(ch, start) == e);
            break;
        }
        case 2: {
            const char* sub = Pointer(false);
            CHECK(v.Find(sub) == FindText(src, Text(sub), 0));
            break;
        }
        case 3: {
            const char* sub = Pointer(false);
            int start = Index(length);
            // A start equal to the length searches the empty tail, where an empty sub still
            // matches at the length.
            int e = start > length ? -1 : FindText(src, Text(sub), static_cast<size_t>(std::max(start, 0)));
            CHECK(v.Find(sub, start) == e);
            break;
        }
        case 4: {
            char ch = Char();
            std::string scan = Scan(src);
            // For NUL, the expected answer is where scanning code sees the end: the first NUL, or
            // the length.
            size_t at = ch ? scan.rfind(ch) : scan.size();
            CHECK(v.ReverseFind(ch) == (at == std::string::npos ? -1 : static_cast<int>(at)));
            break;
        }
        default: {
            const char* set = Pointer(false);
            std::string scan = Scan(src);
            // An empty set gives -1.
            size_t at = scan.find_first_of(Text(set));
            CHECK(v.FindOneOf(set) == (at == std::string::npos ? -1 : static_cast<int>(at)));
            break;
        }
        }
        break;
    }
    case 33: {
        g_op = "comparison";
        const VqString& v = s[j];
        // Either argument text or any slot's own buffer, possibly v's own.
        const char* p = in.ConsumeBool() ? Pointer(false) : Chars(s[Slot()]);
        // Comparisons see only the text before each side's first NUL.
        const std::string a = Scan(model[j]), b = Text(p);
        const int exact = CompareBytes(a, b);
        const int folded = CompareBytes(Folded(a), Folded(b));
        CHECK(v.Compare(p) == exact);
        CHECK(v.Collate(p) == exact);   // the default locale collates by bytes
        CHECK(v.CompareNoCase(p) == folded);
        CHECK(v.CollateNoCase(p) == folded);
        // Each operator is checked with the pointer on either side.
        CHECK((v == p) == (exact == 0) && (p == v) == (exact == 0));
        CHECK((v != p) == (exact != 0) && (p != v) == (exact != 0));
        CHECK((v < p) == (exact < 0) && (p < v) == (exact > 0));
        CHECK((v > p) == (exact > 0) && (p > v) == (exact < 0));
        CHECK((v <= p) == (exact <= 0) && (p <= v) == (exact >= 0));
        CHECK((v >= p) == (exact >= 0) && (p >= v) == (exact <= 0));
        const VqString& w = s[Slot()];
        // &w - s recovers w's slot, so its model can be found.
        const int pair = Sign(CompareBytes(a, Scan(model[&w - s])));
        CHECK((v == w) == (pair == 0) && (v != w) == (pair != 0) && (v < w) == (pair < 0) &&
              (v > w) == (pair > 0) && (v <= w) == (pair <= 0) && (v >= w) == (pair >= 0));
        break;
    }
    case 34: {
        g_op = "GetAt/operator[]";
        const VqString& v = s[j];
        // Index Len(j) reads the terminator, which must be NUL.
        int k = in.ConsumeIntegralInRange<int>(0, Len(j));   // the terminator too
        char e = k < Len(j) ? model[j][static_cast<size_t>(k)] : '\0';
        CHECK(v.GetAt(k) == e && v[k] == e);
        break;
    }
    case 35: {
        g_op = "operator const unsigned short*";
        std::string scan = Scan(m);
        // The length plus its terminator, rounded up to even; for example, a length of 3 gives 4.
        // The 16-bit copy must start at this offset inside the same buffer.
        const int offset = (Len(i) + 2) & ~1;
        const unsigned short* units = t;
        CHECK(reinterpret_cast<const char*>(units) == Chars(t) + offset);
        // At most offset units of 2 bytes each follow the offset bytes of text, so 3*offset bytes
        // must be allocated.
        CHECK(t.GetAllocLength() >= 3 * offset);
        for (size_t k = 0; k <= scan.size(); ++k)
            CHECK(units[k] == (k < scan.size() ? static_cast<unsigned char>(scan[k]) : 0));
        // The conversion keeps only the text before the first NUL, so the model drops the rest.
        m = scan;
        break;
    }
    case 36:
        g_op = "destroy and construct";
        // Destroys and rebuilds the slot in place as a default string. Its old buffer's count must
        // fall as it would for any dropped user.
        t.~VqString();
        new (&t) VqString();
        m.clear();
        break;
    default: {
        g_op = "assign from own text";
        // A pointer into the string's own text, advanced: the overlap-safe copy.
        int offset = in.ConsumeIntegralInRange<int>(0, Len(i));
        std::string e = Scan(m.substr(static_cast<size_t>(offset)));
        t = Chars(t) + offset;
        m = e;
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    VqString strings[kSlots];
    // texts starts empty for each input, so the pointers it holds live only for this call.
    Run run{in, strings, {}, {}};
    // CheckAll runs after every step, so a buffer shared with the edited string is caught the step
    // it changes.
    for (g_step = 0; g_step < kMaxSteps && in.remaining_bytes() > 0; ++g_step) {
        run.Step();
        run.CheckAll();
    }
    return 0;
}
