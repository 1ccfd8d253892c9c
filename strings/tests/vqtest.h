// Small helpers shared by the string tests. Built with VQSTRING_EXPOSE_PROTECTED,
// so the header and the building blocks can be looked at directly.
#ifndef ORVANE_STRINGS_TESTS_VQTEST_H
#define ORVANE_STRINGS_TESTS_VQTEST_H

#include "strings/VqString.h"

#include <string>

namespace vqtest {

inline int RefCount(const VqString& s) { return s.GetData()->refCount; }

inline const char* Text(const VqString& s) { return s; }

inline bool OnSharedEmpty(const VqString& s) {
    return Text(s) == Text(VqGetEmptyString());
}

// The text by length, NULs included.
inline std::string Bytes(const VqString& s) { return std::string(Text(s), static_cast<size_t>(s.GetLength())); }

// A string that owns an unshared buffer with spare room: text, then room for
// alloc characters.
inline VqString WithRoom(const char* text, int alloc) {
    VqString s(text);
    s.GetBuffer(alloc);
    s.ReleaseBuffer(-1);
    return s;
}

}  // namespace vqtest

#endif
