// VqString: Format/FormatV with their length estimate, and FormatMessageA.
#include "strings/VqString.h"
#include "strings/VqStringError.h"
#include "strings/VqStringImpl.h"

#include "win.h"

#include <climits>
#include <cstdio>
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

// The length estimate that sizes the buffer before the output is written.
// It walks the format once with its own copy of the argument list. Once it
// meets something it does not know (a conversion or size prefix outside its
// table: "%lld", "%I64d", "%zu", "%Lf", "%a", positional arguments ...) its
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
        // 'L' (long double, or a 64-bit integer to some runtimes), 'F' and 'N'
        // (a conversion of its own, "%F", to a C99 runtime) change what the
        // runtime takes from the list.
        if (size == 'L' || size == 'F' || size == 'N') argsInStep = false;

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

// Bounded output: never more than capacity characters and a terminator.
// Returns the length the whole output needs (negative when the runtime cannot
// produce it). A null buffer only measures.
int PrintInto(char* buffer, int capacity, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int needed = buffer ? std::vsnprintf(buffer, static_cast<size_t>(capacity) + 1, format, copy)
                        : std::vsnprintf(nullptr, 0, format, copy);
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
    int needed = IsSharedEmpty(data) ? PrintInto(nullptr, 0, format, args)
                                     : PrintInto(chars, data->allocLength, format, args);
    if (needed > data->allocLength) {
        // The estimate fell short and the output was cut at the buffer's end:
        // make room for all of it and write it again.
        ReleaseBuffer(-1);
        GetBuffer(needed);
        data = GetData();
        PrintInto(chars, data->allocLength, format, args);
    } else if (needed < 0 && !IsSharedEmpty(data)) {
        chars[0] = '\0';   // nothing the runtime could produce: the empty text
    }
    ReleaseBuffer(-1);
}

void VqString::FormatMessageA(const char* format, ...) {
    char* buffer = nullptr;
    va_list args;
    va_start(args, format);
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                    format, 0, 0, reinterpret_cast<LPSTR>(&buffer), 0, &args);
    va_end(args);
    struct LocalBuffer {
        char* p;
        ~LocalBuffer() {
            if (p) ::LocalFree(p);
        }
    } owned = { buffer };
    if (length == 0 || !buffer) throw VqFormatMessageError();
    *this = buffer;
}
