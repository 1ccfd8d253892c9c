// Little-endian fields in a byte buffer, as PE headers and resources store
// them; the caller has checked that the bytes lie inside the buffer.
#ifndef OVPACK_LE_BYTES_H
#define OVPACK_LE_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace le {

inline uint16_t U16(const std::vector<unsigned char>& b, size_t o) { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); }
inline uint32_t U32(const std::vector<unsigned char>& b, size_t o) {
    return static_cast<uint32_t>(b[o]) | static_cast<uint32_t>(b[o + 1]) << 8 | static_cast<uint32_t>(b[o + 2]) << 16 |
           static_cast<uint32_t>(b[o + 3]) << 24;
}
inline void Put16(std::vector<unsigned char>& b, size_t o, uint32_t v) {
    b[o] = static_cast<unsigned char>(v);
    b[o + 1] = static_cast<unsigned char>(v >> 8);
}
inline void Put32(std::vector<unsigned char>& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace le

#endif
