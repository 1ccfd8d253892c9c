// What an exception that nobody catches does to the launcher.
//
// The C++ runtime's default terminate handler prints the exception's type by
// its demangled name and then aborts; that brings the whole name demangler
// into the executable (about 46 KB) for a text that a GUI program without a
// console shows nowhere. The runtime names its default handler
// __gnu_cxx::__verbose_terminate_handler and keeps it in an object of its own;
// defining it here means the runtime's (and with it the demangler) is never
// linked. An uncaught exception still ends the process through abort(), as
// before, only without the text.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
