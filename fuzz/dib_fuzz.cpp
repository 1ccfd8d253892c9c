// The splash picture loader on arbitrary bitmap resources, and the RLE8
// expansion on arbitrary coded data.
//
// The first input byte picks the mode:
//  - even: the rest is the data of bitmap resource 134, loaded with
//    LoadDibResource. A picture that loads must be complete (sizes and colour
//    count filled in, RLE8 expanded and marked BI_RGB, everything else as
//    stored), its plain bits must be the stored ones and its RLE8 bits what an
//    independent decoder makes of the coded data; then everything the
//    platform reads to paint it and to build its palette is read here (the
//    stand-in's painting does not look at the bits), and it is painted and
//    freed. The stand-in's allocations are exact blocks, so a read or write
//    past the picture is caught by AddressSanitizer.
//  - odd: ExpandRle8 directly, on coded data in a block of exactly
//    max(coded size, image size) bytes, against the same decoder.
// The stand-in refuses blocks above 4 MiB, as a real machine refuses absurd
// sizes: a header that claims a huge picture must fail cleanly (and the runs
// stay fast).
#include "splash/dib.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const size_t kAllocLimit = 4u << 20;
const WORD kResourceId = 134;

#define CHECK(cond)                                                                      \
    do {                                                                                 \
        if (!(cond)) {                                                                   \
            std::fprintf(stderr, "dib_fuzz: check failed: %s (line %d)\n", #cond, __LINE__); \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

// RLE8 as the loader documents it: output zero-filled and never beyond the
// image; end of line rounds the position up to a multiple of 4; a delta's two
// offset bytes are read past; an absolute run cut short by the end of the data
// copies what there is and ends the data; no end-of-bitmap code keeps what was
// expanded.
std::vector<uint8_t> DecodeRle8(const uint8_t* coded, size_t codedBytes, size_t imageSize) {
    std::vector<uint8_t> out(imageSize, 0);
    size_t pos = 0;
    auto put = [&](uint8_t b) {
        if (pos < imageSize) out[pos] = b;
        ++pos;
    };
    size_t in = 0;
    while (codedBytes - in >= 2) {
        const uint8_t a = coded[in], b = coded[in + 1];
        in += 2;
        if (a != 0) {
            for (int k = 0; k < a; ++k) put(b);
        } else if (b == 0) {
            pos = (pos + 3) & ~static_cast<size_t>(3);
        } else if (b == 1) {
            break;
        } else if (b == 2) {
            if (codedBytes - in < 2) break;
            in += 2;
        } else {
            const size_t available = codedBytes - in;
            for (size_t k = 0; k < b && k < available; ++k) put(coded[in + k]);
            const size_t step = b + (b & 1u);
            if (step > available) break;
            in += step;
        }
    }
    return out;
}

// The platform reads these to paint and to build a palette; reading them
// here lets the sanitizer see whether they lie inside the picture.
uint32_t Touch(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t k = 0; k < n; ++k) sum = sum * 31 + p[k];
    return sum;
}

uint64_t Stride(const BITMAPINFOHEADER& h) {
    return ((static_cast<uint64_t>(h.biWidth) * h.biBitCount + 31) & ~static_cast<uint64_t>(31)) / 8;
}

void LoadFromResource(const uint8_t* data, size_t size) {
    stub::ResetGdi();
    stub::GuiLog().clear();   // the painting and palette calls log here
    stub::AddResource(RT_BITMAP, MAKEINTRESOURCEA(kResourceId), std::vector<BYTE>(data, data + size));
    BITMAPINFOHEADER* picture = LoadDibResource(MAKEINTRESOURCEA(kResourceId), nullptr);
    if (!picture) return;

    // It loaded, so the stored header is whole and describes a bottom-up picture.
    CHECK(size >= sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER stored;
    std::memcpy(&stored, data, sizeof stored);
    CHECK(stored.biWidth > 0 && stored.biHeight > 0);
    const uint64_t imageSize = Stride(stored) * static_cast<uint64_t>(stored.biHeight);
    const BITMAPINFOHEADER& h = *picture;
    const uint8_t* block = reinterpret_cast<const uint8_t*>(picture);

    // Completed fields, everything else as stored.
    const bool rle8 = stored.biCompression == BI_RLE8;
    CHECK(h.biCompression == (rle8 ? static_cast<DWORD>(BI_RGB) : stored.biCompression));
    CHECK(h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS);
    if (rle8 || stored.biSizeImage == 0)
        CHECK(h.biSizeImage == imageSize);
    else
        CHECK(h.biSizeImage == stored.biSizeImage);
    const DWORD colours = stored.biClrUsed ? stored.biClrUsed : (stored.biBitCount <= 8 ? 1u << stored.biBitCount : 0);
    CHECK(h.biClrUsed == colours);
    CHECK(h.biSize == stored.biSize && h.biWidth == stored.biWidth && h.biHeight == stored.biHeight &&
          h.biPlanes == stored.biPlanes && h.biBitCount == stored.biBitCount &&
          h.biXPelsPerMeter == stored.biXPelsPerMeter && h.biYPelsPerMeter == stored.biYPelsPerMeter &&
          h.biClrImportant == stored.biClrImportant);

    // Where the bits are, and what they hold.
    const bool bitfields = h.biCompression == BI_BITFIELDS;
    const uint64_t bitsOffset = h.biSize + (bitfields ? 12 : 4ull * h.biClrUsed);
    const uint8_t* bits = DibBits(picture);
    CHECK(bits == block + bitsOffset);
    CHECK(DibImageSize(picture) == imageSize);
    CHECK(bitsOffset <= size);
    // Header extension, colour table or masks: as stored.
    CHECK(std::memcmp(block + sizeof stored, data + sizeof stored, bitsOffset - sizeof stored) == 0);
    if (rle8) {
        const size_t available = size - bitsOffset;
        const size_t coded = stored.biSizeImage && stored.biSizeImage < available ? stored.biSizeImage : available;
        std::vector<uint8_t> expected = DecodeRle8(data + bitsOffset, coded, imageSize);
        CHECK(std::memcmp(bits, expected.data(), imageSize) == 0);
    } else {
        CHECK(bitsOffset + imageSize <= size);
        CHECK(std::memcmp(bits, data + bitsOffset, imageSize) == 0);
    }

    // What painting and the palette read: the header, the colour table (or
    // masks) and the rows of bits.
    volatile uint32_t sink = Touch(block, static_cast<size_t>(bitsOffset));
    sink = sink + Touch(bits, static_cast<size_t>(imageSize));
    (void)sink;

    HPALETTE palette = CreateDibPalette(picture);
    const DWORD entries = h.biClrUsed ? (h.biClrUsed & 0xFFFF) : 256;
    if (entries) {
        CHECK(palette != nullptr);
        std::vector<PALETTEENTRY> got = stub::PaletteEntries(palette);
        CHECK(got.size() == entries);
        if (h.biClrUsed) {
            const uint8_t* table = block + h.biSize;
            for (DWORD k = 0; k < entries; ++k)
                CHECK(got[k].peRed == table[4 * k + 2] && got[k].peGreen == table[4 * k + 1] &&
                      got[k].peBlue == table[4 * k] && got[k].peFlags == 0);
        }
    }
    if (palette) DeleteObject(palette);
    CHECK(stub::LivePalettes() == 0);

    CHECK(PaintDib(picture, stub::PaintDc(), 0, 0) == h.biHeight);
    CHECK(stub::LastStretch().bits == bits);
    CHECK(reinterpret_cast<const void*>(stub::LastStretch().info) == picture);
    FreeDib(picture);
}

void Expand(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const size_t imageSize = (static_cast<size_t>(data[0]) << 8 | data[1]) & 0x1FFF;   // up to 8 KiB
    data += 2;
    size -= 2;
    // Exactly as large as the call may touch: the coded data and the image.
    const size_t blockSize = size > imageSize ? size : imageSize;
    std::vector<uint8_t> block(blockSize ? blockSize : 1);
    if (size) std::memcpy(block.data(), data, size);
    std::vector<uint8_t> expected = DecodeRle8(data, size, imageSize);
    CHECK(ExpandRle8(block.data(), static_cast<DWORD>(size), static_cast<DWORD>(imageSize)));
    CHECK(imageSize == 0 || std::memcmp(block.data(), expected.data(), imageSize) == 0);
    // Coded data beyond the image is not written.
    if (size > imageSize) CHECK(std::memcmp(block.data() + imageSize, data + imageSize, size - imageSize) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    stub::SetAllocLimit(kAllocLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1)
        Expand(data + 1, size - 1);
    else
        LoadFromResource(data + 1, size - 1);
    return 0;
}
