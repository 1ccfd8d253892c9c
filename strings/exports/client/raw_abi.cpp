// The register- and stack-level contract of the exported entry points, checked
// without trusting any compiler's lowering: the decorated names are bound to
// plain declarations and called through CallMeasured, which builds the frame
// by hand, records EAX and measures how many bytes the callee left on the
// stack. Microsoft's rules: thiscall callees pop all their stack arguments
// (the result slot included), cdecl callers pop; constructors return `this`
// and functions returning a VqString return the slot they filled.
#include "client_runtime.h"

extern "C" {
// Constructors and destructor.
void CtorDefault() __asm__("??0VqString@@QAE@XZ");
void CtorCopy() __asm__("??0VqString@@QAE@ABV0@@Z");
void CtorRepeat() __asm__("??0VqString@@QAE@DH@Z");
void CtorText() __asm__("??0VqString@@QAE@PBD@Z");
void CtorBytes() __asm__("??0VqString@@QAE@PBDH@Z");
void CtorUText() __asm__("??0VqString@@QAE@PBE@Z");
void Dtor() __asm__("??1VqString@@QAE@XZ");
// Members returning a VqString.
void Mid1() __asm__("?Mid@VqString@@QBE?AV1@H@Z");
void Mid2() __asm__("?Mid@VqString@@QBE?AV1@HH@Z");
void Left() __asm__("?Left@VqString@@QBE?AV1@H@Z");
void Right() __asm__("?Right@VqString@@QBE?AV1@H@Z");
void SpanIncluding() __asm__("?SpanIncluding@VqString@@QBE?AV1@PBD@Z");
void SpanExcluding() __asm__("?SpanExcluding@VqString@@QBE?AV1@PBD@Z");
// One of each other kind: thiscall member, cdecl variadic member, cdecl
// static member, cdecl free function returning bool, and returning a VqString.
void AssignText() __asm__("??4VqString@@QAEABV0@PBD@Z");
void FindFrom() __asm__("?Find@VqString@@QBEHDH@Z");
void Format() __asm__("?Format@VqString@@QAAXPBDZZ");
void SafeStrlen() __asm__("?SafeStrlen@VqString@@KAHPBD@Z");
void EqualText() __asm__("??8@YA_NABVVqString@@PBD@Z");
void PlusText() __asm__("??H@YA?AVVqString@@ABV0@PBD@Z");
void PlusChar() __asm__("??H@YA?AVVqString@@DABV0@@Z");

// int CallMeasured(fn, ecx, args, count, &eax): pushes args[count-1] .. args[0],
// loads ECX, calls fn, stores EAX; returns the bytes the callee left pushed.
int __cdecl CallMeasured(void (*fn)(), const void* ecx, const int* args, int count, int* eax);
}

__asm__(
    ".text\n"
    ".globl _CallMeasured\n"
    "_CallMeasured:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 16(%ebp), %esi\n"
    "  movl 20(%ebp), %ebx\n"
    "  movl %esp, %edi\n"
    "1:\n"
    "  testl %ebx, %ebx\n"
    "  jz 2f\n"
    "  pushl -4(%esi,%ebx,4)\n"
    "  decl %ebx\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl 12(%ebp), %ecx\n"
    "  call *8(%ebp)\n"
    "  movl 24(%ebp), %edx\n"
    "  movl %eax, (%edx)\n"
    "  movl %edi, %eax\n"
    "  subl %esp, %eax\n"
    "  movl %edi, %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

namespace {

// A string object is one pointer to its text; the guard word behind it must
// stay untouched.
struct Slot {
    const char* chars = nullptr;
    int guard = kGuardValue;
    static const int kGuardValue = 0x5A5A5A5A;
    bool Intact() const { return guard == kGuardValue; }
};

int Word(const void* p) { return static_cast<int>(reinterpret_cast<unsigned long>(p)); }
// Microsoft callers may leave junk above a char argument's low byte.
int CharWord(char c) { return static_cast<int>(0xA5C3E100u | static_cast<unsigned char>(c)); }

struct Result {
    int eax;
    int left;
};

Result Call(void (*fn)(), const void* ecx, const int* args, int count) {
    Result r;
    r.left = CallMeasured(fn, ecx, args, count, &r.eax);
    return r;
}

void Destroy(CheckLog& log, Slot& s) {
    Result r = Call(Dtor, &s, nullptr, 0);
    CHECK(r.left == 0 && s.Intact());
}

}  // namespace

void RawAbiChecks(CheckLog& log) {
    // Constructors: thiscall, `this` back in EAX.
    Slot src;
    {
        const int a[] = {Word("cabbage")};
        Result r = Call(CtorText, &src, a, 1);
        bool ok = CHECK(r.eax == Word(&src) && r.left == 0 && src.Intact());
        if (!CHECK(TextIs(src.chars, "cabbage")) || !ok) return;  // the rest builds on it
    }
    {
        Slot s;
        Result r = Call(CtorDefault, &s, nullptr, 0);
        CHECK(r.eax == Word(&s) && r.left == 0 && s.Intact() && TextIs(s.chars, ""));
        Destroy(log, s);
    }
    {
        Slot s;
        const int a[] = {Word(&src)};
        Result r = Call(CtorCopy, &s, a, 1);
        CHECK(r.eax == Word(&s) && r.left == 0 && s.Intact() && s.chars == src.chars);
        Destroy(log, s);
    }
    {
        Slot s;
        const int a[] = {CharWord('x'), 3};
        Result r = Call(CtorRepeat, &s, a, 2);
        CHECK(r.eax == Word(&s) && r.left == 0 && s.Intact() && TextIs(s.chars, "xxx"));
        Destroy(log, s);
    }
    {
        Slot s;
        const int a[] = {Word("ab\0cd"), 5};
        Result r = Call(CtorBytes, &s, a, 2);
        CHECK(r.eax == Word(&s) && r.left == 0 && s.Intact() && BytesAre(s.chars, "ab\0cd", 6));
        Destroy(log, s);
    }
    {
        Slot s;
        const int a[] = {Word("\xE9t\xE9")};
        Result r = Call(CtorUText, &s, a, 1);
        CHECK(r.eax == Word(&s) && r.left == 0 && s.Intact() && TextIs(s.chars, "\xE9t\xE9"));
        Destroy(log, s);
    }

    // Members returning a VqString: ECX = this, the slot first on the stack.
    struct ByValue {
        const char* name;
        void (*fn)();
        int args[2];
        int count;
        const char* expect;
    };
    const ByValue byValue[] = {
        {"Mid(first)", Mid1, {3}, 1, "bage"},
        {"Mid(first, count)", Mid2, {1, 3}, 2, "abb"},
        {"Left", Left, {2}, 1, "ca"},
        {"Right", Right, {3}, 1, "age"},
        {"SpanIncluding", SpanIncluding, {Word("abc")}, 1, "cabba"},
        {"SpanExcluding", SpanExcluding, {Word("b")}, 1, "ca"},
    };
    for (const ByValue& c : byValue) {
        Slot out;
        int a[3] = {Word(&out), c.args[0], c.args[1]};
        Result r = Call(c.fn, &src, a, 1 + c.count);
        bool ok = CHECK(r.eax == Word(&out) && r.left == 0 && out.Intact());
        ok = CHECK(TextIs(out.chars, c.expect)) && ok;
        if (!ok) log.report(__FILE__, __LINE__, c.name);
        Destroy(log, out);
    }
    CHECK(TextIs(src.chars, "cabbage"));

    // A free function returning a VqString: cdecl, slot first, caller pops.
    {
        Slot out;
        const int a[] = {Word(&out), Word(&src), Word("!")};
        Result r = Call(PlusText, nullptr, a, 3);
        CHECK(r.eax == Word(&out) && r.left == 12 && out.Intact() && TextIs(out.chars, "cabbage!"));
        Destroy(log, out);
    }
    {
        Slot out;
        const int a[] = {Word(&out), CharWord('>'), Word(&src)};
        Result r = Call(PlusChar, nullptr, a, 3);
        CHECK(r.eax == Word(&out) && r.left == 12 && TextIs(out.chars, ">cabbage"));
        Destroy(log, out);
    }

    // The kinds GCC already builds the Microsoft way.
    {
        const int a[] = {CharWord('b'), 3};
        Result r = Call(FindFrom, &src, a, 2);
        CHECK(r.eax == 3 && r.left == 0);
    }
    {
        const int a[] = {Word(&src), Word("cabbage")};
        Result r = Call(EqualText, nullptr, a, 2);
        CHECK((r.eax & 0xFF) == 1 && r.left == 8);
        const int b[] = {Word(&src), Word("cabbagf")};
        r = Call(EqualText, nullptr, b, 2);
        CHECK((r.eax & 0xFF) == 0 && r.left == 8);
    }
    {
        const int a[] = {Word("four")};
        Result r = Call(SafeStrlen, nullptr, a, 1);
        CHECK(r.eax == 4 && r.left == 4);
    }
    {
        Slot s;
        Call(CtorDefault, &s, nullptr, 0);
        // Variadic members are cdecl with `this` as the first stack argument.
        const int a[] = {Word(&s), Word("%s=%d;%c"), Word("n"), 42, CharWord('z')};
        Result r = Call(Format, nullptr, a, 5);
        CHECK(r.left == 20 && s.Intact() && TextIs(s.chars, "n=42;z"));
        const int b[] = {Word("abc")};
        r = Call(AssignText, &s, b, 1);
        CHECK(r.eax == Word(&s) && r.left == 0 && TextIs(s.chars, "abc"));
        Destroy(log, s);
    }
    Destroy(log, src);
}
