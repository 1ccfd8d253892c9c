// Internals shared by the VqString sources; not part of the exported interface.
#ifndef ORVANE_STRINGS_VQSTRINGIMPL_H
#define ORVANE_STRINGS_VQSTRINGIMPL_H

#include <stdarg.h>

struct VqStringData;
class VqString;

namespace vqstring_detail {

// Whether the header is the shared empty block (never counted, never written).
bool IsSharedEmpty(const VqStringData* data);
// Reference counting, atomically, as the platform's interlocked calls do it.
void AddRef(VqStringData* data);
void DropRef(VqStringData* data);
// a + b for two lengths of 0 or more; a result past the largest length
// (INT_MAX) throws std::bad_alloc, so no caller ever computes a wrapped size.
int AddLengths(int a, int b);
// VqString::FormatMessageA with its arguments as a list (the exported entry
// point forwards its own variable arguments here).
void FormatMessageV(VqString& s, const char* format, va_list* args);

}  // namespace vqstring_detail

#endif
