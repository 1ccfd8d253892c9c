// How the standard containers report a failed or impossible allocation in the
// launcher.
//
// std::vector and its kin call these runtime helpers when an allocation fails
// or a size is beyond what can exist. The runtime keeps them in one object
// together with the throwers of every other standard exception, which links
// all of std::string and <stdexcept> (about 80 KB) into the executable. Defined
// here, the runtime's object is never linked. For the launcher an impossible
// size is the same failure as an allocation that fails, and every caller
// already ends in order on std::bad_alloc, so a length error is reported as
// one. Should a runtime function ever need another of the object's throwers,
// the link fails with a duplicate definition instead of growing silently.
#include <bits/functexcept.h>
#include <new>

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }

void __throw_bad_array_new_length() { throw bad_array_new_length(); }

void __throw_length_error(const char*) { throw bad_alloc(); }

}  // namespace std
