// A Reader over a block of memory that somebody else owns and that outlives
// the reader; nothing is copied or freed. Never fails.
#ifndef ORVANE_STREAMS_MEMORYREADER_H
#define ORVANE_STREAMS_MEMORYREADER_H

#include "streams/Stream.h"

#include <string.h>

class MemoryReader final : public Reader {
public:
    MemoryReader(const void* data, uint32_t size)
        : cursor_(static_cast<const unsigned char*>(data)), remaining_(size) {}

    // Hands out the next bytes of the block; 0 once it is used up.
    uint32_t Read(void* buffer, uint32_t count) override {
        if (count > remaining_) count = remaining_;
        if (count == 0) return 0;
        memcpy(buffer, cursor_, count);
        cursor_ += count;
        remaining_ -= count;
        return count;
    }

private:
    const unsigned char* cursor_;
    uint32_t remaining_;
};

#endif
