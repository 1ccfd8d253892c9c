// VqString::Format against the runtime's own snprintf.
//
// The input is turned into a well-formed format and the argument list its
// conversions take (the types are chosen from the format as written, so the
// harness itself never passes a mismatched argument), and into the state of
// the string before the call: empty, holding text, with spare room, shared
// with a copy, locked, or holding the format itself; text arguments may point
// into the string's own text. The result must be exactly what snprintf makes
// of the same call, cut at its first NUL; a copy that shared the buffer must
// keep its text; "%n" must count the same; and nothing may be written outside
// the buffer (AddressSanitizer).
#include "strings/VqString.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat-security"

namespace {

// The sized integer conversions take these types on this runtime.
static_assert(std::is_same<intmax_t, long>::value, "%jd takes a long here");
static_assert(std::is_same<ptrdiff_t, long>::value, "%td takes a long here");
static_assert(sizeof(size_t) == sizeof(long), "%zd takes a long here");

const size_t kMaxArgs = 4;      // the variadic dispatch below is instantiated up to this depth
const int kMaxPieces = 12;
const int kMaxWidth = 999;

#define CHECK(cond)                                                              \
    do {                                                                         \
        if (!(cond)) {                                                           \
            std::fprintf(stderr, "format_fuzz: check failed: %s (line %d)\n",    \
                         #cond, __LINE__);                                       \
            std::abort();                                                        \
        }                                                                        \
    } while (0)

enum class Kind : uint8_t { Int, Long, LongLong, Double, LongDouble, Text, Pointer, Count };

struct Arg {
    Kind kind = Kind::Int;
    int i = 0;
    long l = 0;
    long long ll = 0;
    double d = 0;
    long double ld = 0;
    // Text: one of the harness's own texts, a null pointer, or (selfOffset >= 0)
    // the string's own text from that offset, resolved once the string is set up.
    const char* text = nullptr;
    int selfOffset = -1;
    void* pointer = nullptr;
    int countSlot = 0;
};

struct Call {
    VqString* s = nullptr;
    const char* format = nullptr;        // what Format is given
    std::string referenceFormat;          // what snprintf is given
    std::vector<Arg> args;
    int counts[kMaxArgs] = {};            // "%n" targets
    int referenceCounts[kMaxArgs] = {};
    int countsUsed = 0;
    std::string reference;   // snprintf's output, NULs and all
    std::string expected;
};

void PrintCall(const Call& c) {
    std::fprintf(stderr, "format: \"%s\"\nreference format: \"%s\"\n", c.format, c.referenceFormat.c_str());
    for (const Arg& a : c.args)
        std::fprintf(stderr, "  arg kind %d i=%d l=%ld ll=%lld d=%g self=%d\n", static_cast<int>(a.kind), a.i,
                     a.l, a.ll, a.d, a.selfOffset);
}

// Everything around the three variadic calls lives here, outside the
// templates, so the thousands of instantiations stay small.
char* ReferenceBuffer(Call& c, int needed) {
    CHECK(needed >= 0);
    c.reference.assign(static_cast<size_t>(needed) + 1, '\0');
    return &c.reference[0];
}

void BeforeFormat(Call& c) {
    c.expected = c.reference.c_str();   // Format keeps the text before the first NUL
    std::memcpy(c.referenceCounts, c.counts, sizeof c.counts);
    std::memset(c.counts, 0, sizeof c.counts);
}

void AfterFormat(const Call& c) {
    const VqString& s = *c.s;
    const char* text = s;
    const std::string& expected = c.expected;
    if (static_cast<size_t>(s.GetLength()) != expected.size() ||
        std::memcmp(text, expected.data(), expected.size()) != 0) {
        PrintCall(c);
        std::fprintf(stderr, "expected (%zu): \"%s\"\ngot (%d): \"%s\"\n", expected.size(), expected.c_str(),
                     s.GetLength(), text);
        std::abort();
    }
    CHECK(text[s.GetLength()] == '\0');
    CHECK(s.GetAllocLength() >= s.GetLength());
    for (int k = 0; k < c.countsUsed; ++k) CHECK(c.counts[k] == c.referenceCounts[k]);
}

template <typename... A>
void Leaf(Call& c, A... a) {
    // The reference first, while any argument that points into the string
    // still reads the string's text as it was before the call.
    const char* f = c.referenceFormat.c_str();
    char* buffer = ReferenceBuffer(c, std::snprintf(nullptr, 0, f, a...));
    std::snprintf(buffer, c.reference.size(), f, a...);
    BeforeFormat(c);
    if (std::getenv("FUZZ_VERBOSE")) PrintCall(c);
    c.s->Format(c.format, a...);
    AfterFormat(c);
}

// Builds the call's argument list one argument at a time, each with its own
// static type, up to kMaxArgs arguments.
template <typename... A>
void Dispatch(Call& c, size_t index, A... a) {
    if constexpr (sizeof...(A) >= kMaxArgs) {
        Leaf(c, a...);
    } else {
        if (index == c.args.size()) {
            Leaf(c, a...);
            return;
        }
        const Arg& x = c.args[index];
        switch (x.kind) {
        case Kind::Int: Dispatch(c, index + 1, a..., x.i); break;
        case Kind::Long: Dispatch(c, index + 1, a..., x.l); break;
        case Kind::LongLong: Dispatch(c, index + 1, a..., x.ll); break;
        case Kind::Double: Dispatch(c, index + 1, a..., x.d); break;
        case Kind::LongDouble: Dispatch(c, index + 1, a..., x.ld); break;
        case Kind::Text: Dispatch(c, index + 1, a..., x.text); break;
        case Kind::Pointer: Dispatch(c, index + 1, a..., x.pointer); break;
        case Kind::Count: Dispatch(c, index + 1, a..., &c.counts[x.countSlot]); break;
        }
    }
}

// ---------------------------------------------------------------- the format

struct Builder {
    FuzzedDataProvider& in;
    std::string format;
    std::vector<Arg> args;
    std::deque<std::string>& texts;   // stable storage for text arguments
    int countsUsed = 0;
    bool selfTextAllowed = true;

    bool Room(size_t n) const { return args.size() + n <= kMaxArgs; }

    int Int(int lo, int hi) { return in.ConsumeIntegralInRange<int>(lo, hi); }

    void Literal() {
        std::string bytes = in.ConsumeBytesAsString(static_cast<size_t>(Int(0, 10)));
        for (char ch : bytes) {
            if (ch == '\0') ch = ' ';
            format += ch;
            if (ch == '%') format += '%';
        }
    }

    void StarArg(int lo, int hi) {
        Arg a;
        a.kind = Kind::Int;
        a.i = Int(lo, hi);
        args.push_back(a);
    }

    // Flags, width and precision, as far as they are valid for the conversion.
    void Options(char conv, int* argsNeeded) {
        const bool numeric = std::strchr("diouxXaAeEfFgG", conv) != nullptr;
        const bool alternate = std::strchr("oxXaAeEfFgG", conv) != nullptr;
        const bool precise = std::strchr("diouxXaAeEfFgGs", conv) != nullptr;
        int flags = Int(0, 3);
        for (int k = 0; k < flags; ++k) {
            char f = "-+ #0"[Int(0, 4)];
            if ((f == '#' && !alternate) || (f == '0' && !numeric)) continue;
            format += f;
        }
        if (conv == 'n') return;
        switch (Int(0, 2)) {
        case 1: format += std::to_string(Int(1, kMaxWidth)); break;
        case 2:
            if (Room(*argsNeeded + 1)) {
                format += '*';
                StarArg(-kMaxWidth, kMaxWidth);
            }
            break;
        default: break;
        }
        if (!precise) return;
        switch (Int(0, 3)) {
        case 1: format += '.'; break;
        case 2: format += '.' + std::to_string(Int(0, kMaxWidth)); break;
        case 3:
            if (Room(*argsNeeded + 1)) {
                format += ".*";
                StarArg(-50, kMaxWidth);
            }
            break;
        default: break;
        }
    }

    Arg Integer(bool isSigned, const char* size) {
        Arg a;
        long long v = in.ConsumeIntegral<long long>();
        if (!isSigned && v < 0) v = v == LLONG_MIN ? 0 : -v;   // representable as both types
        if (std::strcmp(size, "l") == 0 || std::strcmp(size, "j") == 0 || std::strcmp(size, "z") == 0 ||
            std::strcmp(size, "t") == 0) {
            a.kind = Kind::Long;
            a.l = static_cast<long>(v);
        } else if (std::strcmp(size, "ll") == 0) {
            a.kind = Kind::LongLong;
            a.ll = v;
        } else {
            a.kind = Kind::Int;
            a.i = static_cast<int>(v);
            if (!isSigned && a.i < 0) a.i = -(a.i + 1);
        }
        return a;
    }

    Arg Floating(bool longDouble) {
        Arg a;
        double d;
        switch (Int(0, 3)) {
        case 0: d = in.ConsumeFloatingPoint<double>(); break;
        case 1: {
            uint64_t bits = in.ConsumeIntegral<uint64_t>();   // NaN payloads, denormals, infinities
            std::memcpy(&d, &bits, sizeof d);
            break;
        }
        default: d = in.ConsumeIntegralInRange<int>(-100000, 100000) / 64.0; break;
        }
        if (longDouble) {
            a.kind = Kind::LongDouble;
            a.ld = std::ldexp(static_cast<long double>(d), Int(-16000, 16000) * Int(0, 1));
        } else {
            a.kind = Kind::Double;
            a.d = d;
        }
        return a;
    }

    Arg Text() {
        Arg a;
        a.kind = Kind::Text;
        switch (Int(0, 5)) {
        case 0: a.text = nullptr; break;
        case 1:
        case 2:
            if (selfTextAllowed) {
                a.selfOffset = Int(0, 1 << 16);   // reduced to the string's length later
                break;
            }
            [[fallthrough]];
        default: {
            std::string t = in.ConsumeRandomLengthString(64);
            texts.push_back(t.c_str());   // to its first NUL
            a.text = texts.back().c_str();
            break;
        }
        }
        return a;
    }

    // One conversion with its argument; plain text instead once the
    // dispatch's limit of arguments is reached.
    void Conversion() {
        static const char kConversions[] = "diouxXcspnfFeEgGaA%";
        const char conv = kConversions[Int(0, static_cast<int>(sizeof kConversions) - 2)];
        if (conv == '%') {
            format += "%%";
            return;
        }
        if (!Room(1)) {
            Literal();
            return;
        }
        const size_t before = format.size();
        const size_t argsBefore = args.size();
        format += '%';
        int needed = 1;
        Options(conv, &needed);
        const char* size = "";
        Arg a;
        switch (conv) {
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': {
            static const char* const kSizes[] = { "", "h", "hh", "l", "ll", "j", "z", "t" };
            size = kSizes[Int(0, 7)];
            a = Integer(conv == 'd' || conv == 'i', size);
            break;
        }
        case 'c':
            a.kind = Kind::Int;
            a.i = Int(-300, 300);
            break;
        case 's': a = Text(); break;
        case 'p':
            a.kind = Kind::Pointer;
            a.pointer = reinterpret_cast<void*>(in.ConsumeIntegral<uintptr_t>());
            break;
        case 'n':
            if (countsUsed >= static_cast<int>(kMaxArgs)) {
                format.resize(before);
                args.resize(argsBefore);
                return;
            }
            a.kind = Kind::Count;
            a.countSlot = countsUsed++;
            break;
        default: {   // floating point
            static const char* const kSizes[] = { "", "l", "L" };
            size = kSizes[Int(0, 2)];
            // A bare "%F" reads as a size prefix to some runtimes: keep it
            // unambiguous by always naming the size.
            if (conv == 'F' && !*size) size = "l";
            a = Floating(std::strcmp(size, "L") == 0);
            break;
        }
        }
        format += size;
        format += conv;
        args.push_back(a);
    }

    // A conversion cut short by the end of the format: flags, width, precision
    // and a size prefix, but no conversion character.
    void IncompleteTail() {
        format += '%';
        int flags = Int(0, 2);
        for (int k = 0; k < flags; ++k) format += "-+ #0"[Int(0, 4)];
        switch (Int(0, 2)) {
        case 1: format += std::to_string(Int(1, kMaxWidth)); break;
        case 2:
            if (Room(1)) {
                format += '*';
                StarArg(-kMaxWidth, kMaxWidth);
            }
            break;
        default: break;
        }
        switch (Int(0, 2)) {
        case 1: format += '.' + std::to_string(Int(0, kMaxWidth)); break;
        case 2:
            if (Room(1)) {
                format += ".*";
                StarArg(-50, kMaxWidth);
            }
            break;
        default: break;
        }
        if (in.ConsumeBool()) format += "hlLFN"[Int(0, 4)];
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::deque<std::string> texts;

    // The string's state before the call.
    enum { Empty, Text, Room, Shared, Locked, HoldsFormat, kStates };
    const int state = in.ConsumeIntegralInRange<int>(0, kStates - 1);
    const std::string initial = in.ConsumeRandomLengthString(48);

    Builder b{in, {}, {}, texts};
    const int pieces = in.ConsumeIntegralInRange<int>(0, kMaxPieces);
    for (int k = 0; k < pieces && in.remaining_bytes() > 0; ++k) {
        if (in.ConsumeBool())
            b.Literal();
        else
            b.Conversion();
    }
    std::string referenceFormat = b.format;
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) b.IncompleteTail();

    VqString s;
    VqString keep;   // shares the buffer in the Shared state
    switch (state) {
    case Text: s = VqString(initial.data(), static_cast<int>(initial.size())); break;
    case Room:
        s = initial.c_str();
        s.GetBuffer(static_cast<int>(initial.size()) + in.ConsumeIntegralInRange<int>(0, 2000));
        s.ReleaseBuffer(-1);
        break;
    case Shared:
        s = VqString(initial.data(), static_cast<int>(initial.size()));
        keep = s;
        break;
    case Locked:
        s = initial.c_str();
        s.GetBuffer(in.ConsumeIntegralInRange<int>(0, 600));
        s.ReleaseBuffer(-1);
        s.LockBuffer();
        break;
    case HoldsFormat:
        s = b.format.c_str();
        break;
    default: break;
    }
    const std::string keepBefore(static_cast<const char*>(keep), static_cast<size_t>(keep.GetLength()));

    Call call;
    call.s = &s;
    call.format = state == HoldsFormat ? static_cast<const char*>(s) : b.format.c_str();
    call.referenceFormat = referenceFormat;
    call.args = b.args;
    call.countsUsed = b.countsUsed;
    for (Arg& a : call.args) {
        if (a.kind == Kind::Text && a.selfOffset >= 0) {
            const char* own = s;
            a.text = own + a.selfOffset % (s.GetLength() + 1);
        }
    }
    Dispatch(call, 0);

    CHECK(keep.GetLength() == static_cast<int>(keepBefore.size()));
    CHECK(std::memcmp(static_cast<const char*>(keep), keepBefore.data(), keepBefore.size()) == 0);
    return 0;
}
