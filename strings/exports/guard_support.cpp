// The two halves of every generated entry point's failure path (guard_support.h).
#include "strings/exports/guard_support.h"
#include "strings/exports/VqStringFailures.h"
#include "strings/VqStringError.h"

#include "win.h"

namespace vqstring_guard {

unsigned long CurrentFailureCode() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return VQSTRING_FAILURE_NO_MEMORY;
    } catch (const VqFormatMessageError&) {
        return VQSTRING_FAILURE_FORMAT_MESSAGE;
    } catch (...) {
        return VQSTRING_FAILURE_OTHER;
    }
}

void RaiseFailure(unsigned long code) {
    ::RaiseException(code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    // A non-continuable exception never comes back here; should a handler
    // try, the system raises its own exception instead.
    __builtin_trap();
}

}  // namespace vqstring_guard
