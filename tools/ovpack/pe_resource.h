// Finds a resource's bytes inside a PE image (32- or 64-bit), read as a plain
// byte array: no loader, no platform calls, every offset checked.
#ifndef ORVANE_OVPACK_PE_RESOURCE_H
#define ORVANE_OVPACK_PE_RESOURCE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace pe {

enum class Find {
    Ok,
    NotPe,            // no MZ/PE signatures, or headers outside the file
    NoResources,      // the image has no resource directory
    Malformed,        // the resource directory points outside the image
    TypeNotFound,     // no resource of that type
    NameNotFound,     // the type exists, the name does not
};

const char* Describe(Find result);

struct Span {
    size_t offset = 0;   // from the start of the file
    size_t size = 0;
};

// Looks up the resource type/name (ASCII names, compared without regard to
// case as the platform does; the first language found is taken). On Ok, span
// is the resource's data inside `image`. `namesOfType`, when given, receives
// the named resources of that type (for messages when the name is missing).
Find FindResource(const unsigned char* image, size_t size, const char* type, const char* name, Span* span,
                  std::vector<std::string>* namesOfType = nullptr);

}  // namespace pe

#endif
