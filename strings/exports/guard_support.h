// What the generated entry points (vqstring_guards.cpp) are built from.
//
// The code behind the exports is GCC's and throws GCC exceptions, which a
// Microsoft-ABI caller cannot catch: unhandled in GCC's unwinder they end the
// process. So each entry point catches whatever escapes the member, lets the
// GCC exception go (its catch block ends first), and raises the matching
// structured exception (VqStringFailures.h), which the caller's __try/__except
// or catch (...) under /EHa sees. The caller's handler unwinds straight to its
// own frame: the entry point's frame holds nothing that needs destroying.
#ifndef ORVANE_STRINGS_EXPORTS_GUARD_SUPPORT_H
#define ORVANE_STRINGS_EXPORTS_GUARD_SUPPORT_H

#include "strings/VqString.h"
#include "strings/VqStringImpl.h"

#include <stdarg.h>

#include <new>

// Microsoft's member convention (ECX = this, callee pops) and the cdecl one.
#define VQG_THISCALL extern "C" __attribute__((thiscall))
#define VQG_CDECL extern "C" __attribute__((cdecl))

namespace vqstring_guard {

// The code for the exception being handled; call it inside a catch block.
unsigned long CurrentFailureCode() noexcept;

// Raises the structured exception with that code; never returns.
[[noreturn]] void RaiseFailure(unsigned long code);

}  // namespace vqstring_guard

#endif
