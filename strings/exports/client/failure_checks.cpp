// Failures inside an exported member, seen from a Microsoft-ABI caller: each
// reaches it as a structured exception with its documented code
// (strings/exports/VqStringFailures.h), caught with __try/__except; the string
// keeps what it held and the caller goes on using the class.
#include "strings/VqString.h"
#include "strings/exports/VqStringFailures.h"

#include "client_runtime.h"

namespace {

const int kExecuteHandler = 1;   // EXCEPTION_EXECUTE_HANDLER

// The members that fail, each behind a __try of its own: a function with
// __try holds no object that needs destroying.
unsigned long FormatMessageFails(VqString& s, const char* format) {
    unsigned long code = 0;
    __try {
        s.FormatMessageA(format);
    } __except (code = _exception_code(), kExecuteHandler) {
    }
    return code;
}

unsigned long GetBufferFails(VqString& s, int length) {
    unsigned long code = 0;
    __try {
        s.GetBuffer(length);
    } __except (code = _exception_code(), kExecuteHandler) {
    }
    return code;
}

unsigned long AppendFails(VqString& s, char ch) {
    unsigned long code = 0;
    __try {
        s += ch;
    } __except (code = _exception_code(), kExecuteHandler) {
    }
    return code;
}

// A string whose header claims the largest length over a small block of our
// own: appending must be refused by the length guard before anything is
// written (a real string of that length does not fit in 32-bit memory).
struct LongFake : VqString {
    struct Block {
        VqStringData header;
        char text[8];
    } block;
    LongFake() {
        block.header.refCount = 1;
        block.header.dataLength = 0x7FFFFFFF;
        block.header.allocLength = 0x7FFFFFFF;
        block.text[0] = 'a';
        block.text[1] = '\0';
        chars = block.text;
    }
    ~LongFake() { Init(); }   // the block is not the heap's
    bool Untouched() const {
        return chars == block.text && block.header.refCount == 1 &&
               block.header.dataLength == 0x7FFFFFFF && block.text[0] == 'a' && block.text[1] == '\0';
    }
};

}  // namespace

void FailureChecks(CheckLog& log) {
    // FormatMessageA whose platform formatter fails: twice over, so the GCC
    // side is shown to throw, catch and raise again after the first unwind.
    const char* const failing[] = {"", "abc%", "%0"};
    for (int round = 0; round < 2; ++round) {
        for (const char* format : failing) {
            VqString s("keep");
            VqString sharer(s);
            unsigned long code = FormatMessageFails(s, format);
            if (!CHECK(code == VQSTRING_FAILURE_FORMAT_MESSAGE)) log.report(__FILE__, __LINE__, format);
            CHECK(TextIs(s, "keep") && static_cast<const char*>(s) == static_cast<const char*>(sharer));
            s.FormatMessageA("%1 goes on", "the caller");   // the same string, used again
            CHECK(TextIs(s, "the caller goes on"));
        }
    }

    // An allocation that cannot succeed in a 32-bit process.
    VqString big("text");
    CHECK(GetBufferFails(big, 0x7FFFFFF0) == VQSTRING_FAILURE_NO_MEMORY);
    CHECK(TextIs(big, "text") && big.GetLength() == 4);
    big += "!";
    CHECK(TextIs(big, "text!"));

    // A length past the largest one.
    LongFake fake;
    CHECK(AppendFails(fake, 'x') == VQSTRING_FAILURE_NO_MEMORY);
    CHECK(fake.Untouched());
}
