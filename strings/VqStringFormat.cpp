// VqString: Format/FormatV with their length estimate, and FormatMessageA.
#include "strings/VqString.h"
#include "strings/VqStringError.h"
#include "strings/VqStringImpl.h"

#include "win.h"

#include <climits>
#include <cstring>
#include <functional>

using vqstring_detail::IsSharedEmpty;

namespace {

// Numbers in a format saturate here; the estimate is cut to INT_MAX at the end.
const long long kNumberCap = 1LL << 40;

long long ReadNumber(const char*& p) {
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value < kNumberCap) value = value * 10 + (*p - '0');
    return value;
}

// Applies the string rule: at least the width, then at most a precision.
long long StringRule(long long item, long long width, long long precision) {
    if (item < width) item = width;
    if (precision != 0 && item > precision) item = precision;
    return item;
}

long long Max(long long a, long long b) { return a > b ? a : b; }

// Whether the runtime still takes from the argument list what the estimate
// passes over after this size prefix. 'h' and 'l' change nothing on either
// runtime ('l' is 32-bit on the target). The platform runtime (win32) takes
// 'F' and 'N' as the old far/near prefixes and 'L' with a floating-point
// conversion as a double of 8 bytes, which is what a Microsoft compiler passes
// for a long double; 'L' with an integer conversion is left alone, its size
// differs between runtime versions. The host's C library takes "%F" as a
// conversion of its own, 'N' as nothing it knows and 'L' as a long double
// wider than a double.
bool PrefixKeepsStep(char size, char conversion) {
    if (size == 0 || size == 'h' || size == 'l') return true;
#ifdef _WIN32
    bool integer = conversion == 'd' || conversion == 'i' || conversion == 'o' || conversion == 'u' ||
                   conversion == 'x' || conversion == 'X';
    return size != 'L' || !integer;
#else
    (void)conversion;
    return false;
#endif
}

// The length estimate that sizes the buffer before the output is written.
// It walks the format once with its own copy of the argument list. Once it
// meets something it does not know (a conversion or size prefix outside its
// table: "%lld", "%I64d", "%zu", "%a", positional arguments ...; a size prefix
// that the runtime reads differently, see PrefixKeepsStep) its
// cursor may no longer stand on the argument the runtime will use, so from
// there on it reads no argument at all: a text pointer taken from the wrong
// place could point anywhere. The estimate is then merely low, and FormatV
// grows the buffer to the real size.
//
// *incomplete is set to the '%' of a conversion that the terminator cuts
// short ("abc%", "%-"), where the walk stops. *intoOwn is set when a text
// argument points into [ownBegin, ownEnd], the buffer about to be written;
// *lostStep when the walk stopped reading arguments, after which it cannot
// tell where the remaining text arguments point.
long long EstimateLength(const char* format, va_list args, const char** incomplete,
                         const char* ownBegin, const char* ownEnd, bool* intoOwn, bool* lostStep) {
    long long total = 0;
    bool argsInStep = true;
    std::less_equal<const char*> notAfter;
    *incomplete = nullptr;
    *intoOwn = false;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            ++total;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            ++total;
            continue;
        }
        long long item = 0;
        long long width = 0;
        long long precision = 0;
        // Flags; '#' counts for its "0x" prefix straight into the total.
        for (;; ++p) {
            if (*p == '#') {
                total += 2;
            } else if (*p == '*') {
                width = argsInStep ? va_arg(args, int) : 0;
            } else if (*p != '-' && *p != '+' && *p != '0' && *p != ' ') {
                break;
            }
        }
        if (width == 0)
            width = ReadNumber(p);
        else
            while (*p >= '0' && *p <= '9') ++p;
        bool hasPrecision = false;
        if (*p == '.') {
            ++p;
            hasPrecision = true;
            if (*p == '*') {
                precision = argsInStep ? va_arg(args, int) : 0;
                ++p;
            } else {
                precision = ReadNumber(p);
            }
        }
        char size = 0;
        if (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'F' || *p == 'N') size = *p++;
        if (!PrefixKeepsStep(size, *p)) argsInStep = false;

        switch (*p) {
        case '\0':
            *incomplete = start;
            *lostStep = !argsInStep;
            return total;
        case 'c':
            if (argsInStep) (void)va_arg(args, int);
            item = StringRule(2, width, precision);
            break;
        case 's': {
            if (!argsInStep) {
                item = StringRule(1, width, precision);
                break;
            }
            const char* text = va_arg(args, const char*);
            if (text && ownBegin && notAfter(ownBegin, text) && notAfter(text, ownEnd)) *intoOwn = true;
            if (!text) {
                item = 6;   // "(null)"
            } else {
                // With a precision the runtime reads no further than it, and
                // neither does the estimate: the text need not be terminated.
                // The result is the same as measuring it whole.
                long long length = 0;
                if (hasPrecision && precision > 0)
                    while (length < precision && text[length]) ++length;
                else
                    length = static_cast<long long>(std::strlen(text));
                item = Max(length, 1);
            }
            item = StringRule(item, width, precision);
            break;
        }
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
            // 'l' is a 32-bit long on the target; on an LP64 host it is wider.
            if (argsInStep) {
                if (size == 'l')
                    (void)va_arg(args, long);
                else
                    (void)va_arg(args, int);
            }
            item = Max(32, width + precision);
            break;
        case 'p':
            if (argsInStep) (void)va_arg(args, void*);
            item = Max(32, width + precision);
            break;
        case 'e': case 'E': case 'f': case 'g': case 'G':
            if (argsInStep) (void)va_arg(args, double);
            item = Max(128, width + precision);
            break;
        case 'n':
            if (argsInStep) (void)va_arg(args, void*);
            item = 0;
            break;
        default:
            argsInStep = false;
            item = 0;
            break;
        }
        total += item;
    }
    *lostStep = !argsInStep;
    return total;
}

// The runtime's formatter: msvcrt's _vsnprintf and _vscprintf on win32, the
// host C library behind the same contract on the host (platform/win.h).
// Writes into a buffer of capacity characters and a terminator; returns the
// output's length, or -1 when it did not fit or the runtime cannot produce it
// (the buffer then holds the output cut at capacity). The terminator is ours:
// _vsnprintf leaves none when the output fills the buffer exactly. A shorter
// output must end in the runtime's own terminator; without it the count is
// not believed (Wine's msvcrt answers 0 for some cut outputs, "%50.1c" into
// fewer than 50 characters), and the caller measures.
int PrintInto(char* buffer, int capacity, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int written = _vsnprintf(buffer, static_cast<size_t>(capacity), format, copy);
    va_end(copy);
    bool whole = written == capacity || (written >= 0 && written < capacity && buffer[written] == '\0');
    buffer[whole ? written : capacity] = '\0';
    return whole ? written : -1;
}

// The length of the whole output, or -1 when the runtime cannot produce it.
int Measure(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int needed = _vscprintf(format, copy);
    va_end(copy);
    return needed;
}

}  // namespace

const char* VqFormatMessageError::what() const noexcept {
    return "VqString::FormatMessageA: the message could not be formatted";
}

void VqString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void VqString::FormatV(const char* format, va_list args) {
    // A format inside this string's own buffer would be moved away or
    // overwritten by the output: work from a copy of it.
    VqString formatCopy;
    const VqStringData* own = GetData();
    const char* ownBegin = IsSharedEmpty(own) ? nullptr : chars;
    const char* ownEnd = ownBegin ? chars + own->allocLength : nullptr;
    std::less_equal<const char*> notAfter;
    if (ownBegin && notAfter(ownBegin, format) && notAfter(format, ownEnd)) {
        formatCopy = format;
        format = formatCopy.chars;
    }

    const char* incomplete;
    bool argIntoOwn;
    bool lostStep;
    va_list walk;
    va_copy(walk, args);
    long long estimate = EstimateLength(format, walk, &incomplete, ownBegin, ownEnd, &argIntoOwn, &lostStep);
    va_end(walk);
    if (argIntoOwn || (lostStep && ownBegin)) {
        // s.Format("%s.bak", s): the text argument lives in the buffer the
        // output would go to, which may be freed or overwritten first. Format
        // into a string of its own while this one keeps its text, then take
        // the result. Past a conversion the estimate does not know ("%a",
        // "%lld" ...) it cannot tell where the text arguments point, so any
        // of them may lie in this buffer: the same then.
        VqString result;
        result.FormatV(format, args);
        *this = result;
        return;
    }
    if (incomplete) {
        // The runtime would have to guess what a cut-short conversion means;
        // the text ends before it instead.
        formatCopy = VqString(format, static_cast<int>(incomplete - format));
        format = formatCopy.chars;
    }
    if (estimate < 0) estimate = 0;
    if (estimate > INT_MAX) estimate = INT_MAX;

    GetBuffer(static_cast<int>(estimate));
    VqStringData* data = GetData();
    if (IsSharedEmpty(data) || PrintInto(chars, data->allocLength, format, args) < 0) {
        // The estimate fell short (or was 0): the output was cut at the
        // buffer's end. Measure it, make room for all of it, write it again.
        int needed = Measure(format, args);
        if (needed > data->allocLength) {
            ReleaseBuffer(-1);
            GetBuffer(needed);
            data = GetData();
            PrintInto(chars, data->allocLength, format, args);
        } else if (!IsSharedEmpty(data)) {
            chars[0] = '\0';   // nothing the runtime could produce: the empty text
        }
    }
    ReleaseBuffer(-1);
}

void VqString::FormatMessageA(const char* format, ...) {
    va_list args;
    va_start(args, format);
    struct End {
        va_list& list;
        ~End() { va_end(list); }
    } end = { args };
    vqstring_detail::FormatMessageV(*this, format, &args);
}

void vqstring_detail::FormatMessageV(VqString& s, const char* format, va_list* args) {
    char* buffer = nullptr;
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                    format, 0, 0, reinterpret_cast<LPSTR>(&buffer), 0, args);
    struct LocalBuffer {
        char* p;
        ~LocalBuffer() {
            if (p) ::LocalFree(p);
        }
    } owned = { buffer };
    if (length == 0 || !buffer) throw VqFormatMessageError();
    s = buffer;
}
