// CRC-32 (the gzip and PNG one, reflected polynomial 0xEDB88320), computed bit
// by bit without tables, with zlib's crc32() conventions: the running value is
// passed back in, and a null buffer gives the initial value 0.
#ifndef ORVANE_STREAMS_CRC32_H
#define ORVANE_STREAMS_CRC32_H

inline unsigned long OvCrc32(unsigned long crc, const unsigned char* buf, unsigned len) {
    if (!buf) return 0;
    unsigned long c = ~crc & 0xFFFFFFFFul;
    while (len--) {
        c ^= *buf++;
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320ul & (0ul - (c & 1)));
    }
    return ~c & 0xFFFFFFFFul;
}

#endif
