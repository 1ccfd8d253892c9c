// Entry points whose Microsoft calling convention differs from GCC's.
//
// GCC (i686 MinGW) already builds most VqString members the Microsoft way:
// members thiscall, static members, variadic members and free functions cdecl,
// by-value results through a hidden pointer that the caller pops. Two kinds
// differ, and the export definitions route them through the functions below:
//  - constructors: Microsoft callers take `this` back in EAX, GCC returns nothing;
//  - members returning a VqString: Microsoft passes `this` in ECX and the result
//    pointer as the first stack argument, GCC swaps the two.
// A thiscall function whose first parameter is the object has exactly the
// Microsoft layout (ECX = this, the rest on the stack, callee pops, EAX = result).
//
// Each adapter is named vqx_ followed by the GCC symbol it stands for; the
// export definitions are derived from vqstring_exports.txt by that rule.
#include "strings/VqString.h"

#include <new>

#define VQX_ENTRY(gccSymbol) extern "C" __attribute__((thiscall)) VqString* vqx_##gccSymbol

// VqString::VqString()
VQX_ENTRY(_ZN8VqStringC1Ev)(VqString* self) {
    return ::new (static_cast<void*>(self)) VqString();
}
// VqString::VqString(const VqString&)
VQX_ENTRY(_ZN8VqStringC1ERKS_)(VqString* self, const VqString& src) {
    return ::new (static_cast<void*>(self)) VqString(src);
}
// VqString::VqString(char, int)
VQX_ENTRY(_ZN8VqStringC1Eci)(VqString* self, char ch, int repeat) {
    return ::new (static_cast<void*>(self)) VqString(ch, repeat);
}
// VqString::VqString(const char*)
VQX_ENTRY(_ZN8VqStringC1EPKc)(VqString* self, const char* p) {
    return ::new (static_cast<void*>(self)) VqString(p);
}
// VqString::VqString(const char*, int)
VQX_ENTRY(_ZN8VqStringC1EPKci)(VqString* self, const char* p, int n) {
    return ::new (static_cast<void*>(self)) VqString(p, n);
}
// VqString::VqString(const unsigned char*)
VQX_ENTRY(_ZN8VqStringC1EPKh)(VqString* self, const unsigned char* p) {
    return ::new (static_cast<void*>(self)) VqString(p);
}

// The by-value results are built straight into the caller's slot (guaranteed
// copy elision): no extra share of the buffer, no extra reference count.

// VqString VqString::Mid(int) const
VQX_ENTRY(_ZNK8VqString3MidEi)(const VqString* self, VqString* result, int first) {
    return ::new (static_cast<void*>(result)) VqString(self->Mid(first));
}
// VqString VqString::Mid(int, int) const
VQX_ENTRY(_ZNK8VqString3MidEii)(const VqString* self, VqString* result, int first, int count) {
    return ::new (static_cast<void*>(result)) VqString(self->Mid(first, count));
}
// VqString VqString::Left(int) const
VQX_ENTRY(_ZNK8VqString4LeftEi)(const VqString* self, VqString* result, int n) {
    return ::new (static_cast<void*>(result)) VqString(self->Left(n));
}
// VqString VqString::Right(int) const
VQX_ENTRY(_ZNK8VqString5RightEi)(const VqString* self, VqString* result, int n) {
    return ::new (static_cast<void*>(result)) VqString(self->Right(n));
}
// VqString VqString::SpanIncluding(const char*) const
VQX_ENTRY(_ZNK8VqString13SpanIncludingEPKc)(const VqString* self, VqString* result, const char* set) {
    return ::new (static_cast<void*>(result)) VqString(self->SpanIncluding(set));
}
// VqString VqString::SpanExcluding(const char*) const
VQX_ENTRY(_ZNK8VqString13SpanExcludingEPKc)(const VqString* self, VqString* result, const char* set) {
    return ::new (static_cast<void*>(result)) VqString(self->SpanExcluding(set));
}
