// Host stand-in: message formatting and the runtime's formatter (see winstub_base.h).
//
// FormatMessageA handles what the string class asks for and nothing more:
// FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, the source a
// text, the arguments a va_list*. The result goes into a LocalAlloc block whose
// address is stored at *(char**)buffer; the return value is its length.
//
// Insert syntax, as the platform documents it:
//   %1 .. %99     the n-th argument as a text pointer (at most two digits:
//                 "%100" is insert 10 followed by '0')
//   %n!fmt!       the n-th argument formatted by printf's "%fmt": flags, a
//                 width and a precision in digits, and one of d i u x X o c s
//   %0            ends the output there
//   %%  %.  %!  "% "   a single '%', '.', '!' or ' '
//   %n            a line break, "\r\n"; %r a lone "\r"; %t a tab
//   % followed by any other character gives that character.
// The n-th insert always takes the n-th argument, in whatever order and as
// often as the inserts name it. The format is scanned first so that every
// argument is read from the va_list with the type its first insert names (a
// text pointer when no insert names it).
//
// Failure returns 0 and delivers no buffer: other flags, a null source or
// buffer pointer, a '%' at the very end, an unterminated or unsupported !fmt!
// ('*' widths, size prefixes, floating point), one argument named both as a
// number and as a text, and an empty result (as the platform does). An insert whose argument the caller did not pass cannot be
// detected, here or on the platform: a va_list does not know its length.

// CharToOemA and OemToCharA are in stub_wide.cpp, beside the code pages.
#include "stub_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const DWORD kSupportedFlags = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER;
const int kMaxInserts = 99;

enum class ArgType { None, Text, Int };

struct Insert {
    int number = 0;          // 1..99
    std::string spec;        // printf flags, width, precision; empty for a plain insert
    char conversion = 's';
};

bool IsIntConversion(char c) { return std::strchr("diuxXoc", c) != nullptr; }

// Reads the insert that starts behind a '%' followed by a digit 1..9.
// On return p stands on the first character after it.
bool ParseInsert(const char*& p, Insert& insert) {
    insert.number = *p++ - '0';
    if (*p >= '0' && *p <= '9') insert.number = insert.number * 10 + (*p++ - '0');
    if (*p != '!') return true;
    const char* q = p + 1;
    while (*q && std::strchr("-+ #0", *q)) ++q;
    while (*q >= '0' && *q <= '9') ++q;
    if (*q == '.') {
        ++q;
        while (*q >= '0' && *q <= '9') ++q;
    }
    if (!*q || !std::strchr("diuxXocs", *q) || q[1] != '!') return false;
    insert.spec.assign(p + 1, q);
    insert.conversion = *q;
    p = q + 2;
    return true;
}

union Value {
    const char* text;
    int number;
};

// One pass over the format: with out == nullptr it only records the type of
// each argument; otherwise it writes the output. Returns false on a format
// error.
bool Walk(const char* format, ArgType* types, const Value* values, std::string* out) {
    for (const char* p = format; *p;) {
        if (*p != '%') {
            if (out) out->push_back(*p);
            ++p;
            continue;
        }
        ++p;
        char c = *p;
        if (c == '\0') return false;   // a lone '%' at the end
        if (c == '0') return true;     // %0: the output ends here
        if (c >= '1' && c <= '9') {
            Insert insert;
            if (!ParseInsert(p, insert)) return false;
            ArgType wanted = IsIntConversion(insert.conversion) ? ArgType::Int : ArgType::Text;
            if (types[insert.number] == ArgType::None) types[insert.number] = wanted;
            if (!out) continue;
            const Value& v = values[insert.number];
            bool asInt = types[insert.number] == ArgType::Int;
            if (asInt != (wanted == ArgType::Int)) return false;   // named as a number and as a text
            std::string fmt = "%" + insert.spec + insert.conversion;
            int n = asInt ? std::snprintf(nullptr, 0, fmt.c_str(), v.number)
                          : std::snprintf(nullptr, 0, fmt.c_str(), v.text);
            if (n < 0) return false;
            std::string piece(static_cast<size_t>(n) + 1, '\0');
            if (asInt)
                std::snprintf(&piece[0], piece.size(), fmt.c_str(), v.number);
            else
                std::snprintf(&piece[0], piece.size(), fmt.c_str(), v.text);
            piece.resize(static_cast<size_t>(n));
            out->append(piece);
            continue;
        }
        ++p;
        if (!out) continue;
        switch (c) {
        case 'n': out->append("\r\n"); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        default: out->push_back(c); break;   // %% %. %! "% " and anything else
        }
    }
    return true;
}

}  // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPSTR buffer, DWORD, va_list* args) {
    if (!buffer) return 0;
    char** result = reinterpret_cast<char**>(buffer);
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) *result = nullptr;   // no block unless we succeed
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) && (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER)) {
        // The system's text for an error (host/winstub_wide.h).
        const std::string text = stub::SystemMessage(messageId);
        if (text.empty()) return 0;
        char* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, text.size() + 1));
        if (!block) return 0;
        std::memcpy(block, text.c_str(), text.size() + 1);
        *result = block;
        return static_cast<DWORD>(text.size());
    }
    if (flags != kSupportedFlags || !source) return 0;
    const char* format = static_cast<const char*>(source);

    ArgType types[kMaxInserts + 1] = {};
    if (!Walk(format, types, nullptr, nullptr)) return 0;
    int highest = 0;
    for (int i = 1; i <= kMaxInserts; ++i)
        if (types[i] != ArgType::None) highest = i;
    if (highest > 0 && !args) return 0;

    // Arguments 1..highest, in order, each with its type.
    Value values[kMaxInserts + 1] = {};
    for (int i = 1; i <= highest; ++i) {
        if (types[i] == ArgType::Int)
            values[i].number = va_arg(*args, int);
        else
            values[i].text = va_arg(*args, const char*);
    }

    std::string out;
    if (!Walk(format, types, values, &out)) return 0;
    if (out.empty()) return 0;
    char* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, out.size() + 1));
    if (!block) return 0;
    std::memcpy(block, out.c_str(), out.size() + 1);
    *result = block;
    return static_cast<DWORD>(out.size());
}

// The conversions are the host C library's (glibc: C99 rules, 2-digit exponents,
// "%Lf" a long double); only the return contract is the platform runtime's.
int _vscprintf(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    return needed;
}

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
    int needed = _vscprintf(format, args);
    if (needed < 0) return -1;
    size_t length = static_cast<size_t>(needed);
    // Written whole into a block of its own, then as much as fits: the C
    // library would give up the last character for a terminator. (malloc, not
    // operator new: the string tests count the blocks the class takes.)
    char* out = static_cast<char*>(std::malloc(length + 1));
    if (!out) return -1;
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(out, length + 1, format, copy);
    va_end(copy);
    if (count > 0) std::memcpy(buffer, out, length < count ? length + 1 : count);
    std::free(out);
    return length <= count ? needed : -1;
}
