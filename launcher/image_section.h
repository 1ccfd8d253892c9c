// The resource section of the running image, read from its own headers in
// memory: what the launcher copy of an elevated run is compared with.
#ifndef ORVANE_LAUNCHER_IMAGE_SECTION_H
#define ORVANE_LAUNCHER_IMAGE_SECTION_H

#include <stdint.h>

#include "win.h"

// The resource section of a running image: where the loader mapped it and
// where it lies in the image's file.
struct ImageSection {
    const unsigned char* mapped = nullptr;
    DWORD fileOffset = 0;
    DWORD size = 0;
};
// From the image's own headers in memory (a 32-bit PE); false when they do
// not name a resource section.
bool FindImageResources(HINSTANCE image, ImageSection& out);

// Compares the part of a chunk read from the image's file at file position
// `at` that lies in the resource section with what the loader mapped; true
// when the chunk does not reach into the section.
bool ChunkMatchesImage(const ImageSection& rsrc, uint64_t at, const unsigned char* chunk, DWORD length);

#endif
