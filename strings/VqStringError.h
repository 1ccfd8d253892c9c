// The one exception of the string class.
#ifndef ORVANE_STRINGS_VQSTRINGERROR_H
#define ORVANE_STRINGS_VQSTRINGERROR_H

#include <exception>

// Thrown by VqString::FormatMessageA when the platform's message formatter
// fails (returns 0 or no buffer). It carries nothing of its own: the platform
// does not say which insert was wrong, and the string is left unchanged.
class VqFormatMessageError : public std::exception {
public:
    const char* what() const noexcept override;
};

#endif
