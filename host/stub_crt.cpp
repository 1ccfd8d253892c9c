// Host stand-in: the Windows runtime's pseudo-random generator.
//
// The launcher's unique names depend on the exact sequence of the Microsoft C
// runtime's rand(), which glibc's does not reproduce. These definitions take
// the place of glibc's srand/rand in every host program that links the
// stand-in (the linker takes a symbol from the static stand-in library before
// it reaches the C library), so host and Windows draw the same numbers.
//
//   srand(s): state = s
//   draw:  state = state * 214013 + 2531011 (mod 2^32); yield (state >> 16) & 0x7FFF
//
// One state per process (the Windows runtime keeps one per thread; the
// launcher has one thread).
// <stdlib.h> is left out on purpose: its declarations carry glibc's
// exception specifications, these are plain C definitions.
#include <stdint.h>

namespace {
uint32_t g_randState = 1;   // the runtime's state before any srand
}

extern "C" void srand(unsigned int start) { g_randState = start; }

extern "C" int rand(void) {
    g_randState = g_randState * 214013u + 2531011u;
    return static_cast<int>((g_randState >> 16) & 0x7FFF);
}
