// zlib's crc32(), for the launcher only. zlib's inflate refers to it for
// gzip-wrapped streams, which the launcher never inflates (its archives hold
// zlib-wrapped ones, checked with Adler-32); zlib's own brings about 7.5 KB of
// code and tables into the executable. This one gives the same results,
// computed without tables, and keeps zlib's from being linked.
#include <zlib.h>

#include "streams/Crc32.h"

extern "C" uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len) { return OvCrc32(crc, buf, len); }
