#include "splash/dib.h"

#include <cstdint>
#include <cstring>

namespace {

const WORD kPaletteVersion = 0x300;
const int kDefaultPaletteEntries = 256;
const DWORD kMaskBytes = 12;   // the three colour masks of a BI_BITFIELDS picture

// Where everything of a stored picture lies, measured before anything is copied.
struct Layout {
    DWORD bitsOffset;   // header + colour table (or masks)
    DWORD imageSize;    // row stride x height: the bits once expanded
    DWORD colours;      // biClrUsed once completed
    DWORD codedBytes;   // RLE8: coded data available after the table
    DWORD copySize;     // the writable block
};

// Checks that the stored header describes a picture we can paint and that every
// part of it lies inside the resource's `size` bytes. Bottom-up pictures only:
// a top-down one would need its own painting arithmetic, and a bitmap resource
// is bottom-up anyway.
bool Measure(const BYTE* data, DWORD size, Layout* layout) {
    BITMAPINFOHEADER h;
    if (size < sizeof h) return false;
    std::memcpy(&h, data, sizeof h);
    if (h.biSize < sizeof h || h.biSize > size) return false;
    if (h.biWidth <= 0 || h.biHeight <= 0) return false;
    switch (h.biBitCount) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return false;
    }
    // RLE4, JPEG and PNG pictures are refused rather than painted as if they were
    // plain pixels; masks are understood only right after a plain 40-byte header.
    bool bitfields = h.biCompression == BI_BITFIELDS;
    if (h.biCompression == BI_RLE8) {
        if (h.biBitCount != 8) return false;
    } else if (bitfields) {
        if ((h.biBitCount != 16 && h.biBitCount != 32) || h.biSize != sizeof h || h.biClrUsed != 0) return false;
    } else if (h.biCompression != BI_RGB) {
        return false;
    }

    uint64_t colours = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? (1u << h.biBitCount) : 0);
    uint64_t stride = ((static_cast<uint64_t>(h.biWidth) * h.biBitCount + 31) & ~static_cast<uint64_t>(31)) / 8;
    uint64_t imageSize = stride * static_cast<uint64_t>(h.biHeight);
    uint64_t bitsOffset = h.biSize + (bitfields ? kMaskBytes : 4 * colours);
    // The RLE8 expansion takes a block of twice the image; keep all of it in 32 bits.
    if (imageSize > 0x7FFFFFFFu || bitsOffset + imageSize > 0xFFFFFFFFu) return false;
    if (bitsOffset > size) return false;

    layout->bitsOffset = static_cast<DWORD>(bitsOffset);
    layout->imageSize = static_cast<DWORD>(imageSize);
    layout->colours = static_cast<DWORD>(colours);
    layout->codedBytes = 0;
    layout->copySize = size;
    if (h.biCompression == BI_RLE8) {
        // The coded data ends at the resource's end, or earlier where the header says so.
        DWORD available = size - layout->bitsOffset;
        layout->codedBytes = h.biSizeImage && h.biSizeImage < available ? h.biSizeImage : available;
        if (bitsOffset + imageSize > size) layout->copySize = static_cast<DWORD>(bitsOffset + imageSize);
    } else if (bitsOffset + imageSize > size) {
        return false;   // painting would read past the resource
    }
    return true;
}

}  // namespace

DWORD DibRowStride(const BITMAPINFOHEADER* picture) {
    return ((static_cast<DWORD>(picture->biWidth) * picture->biBitCount + 31) & ~31u) / 8;
}

DWORD DibImageSize(const BITMAPINFOHEADER* picture) {
    return DibRowStride(picture) * static_cast<DWORD>(picture->biHeight);
}

const BYTE* DibBits(const BITMAPINFOHEADER* picture) {
    const BYTE* start = reinterpret_cast<const BYTE*>(picture);
    if (picture->biCompression == BI_BITFIELDS) return start + picture->biSize + kMaskBytes;
    return start + picture->biSize + 4 * picture->biClrUsed;
}

BYTE* DibBits(BITMAPINFOHEADER* picture) {
    return const_cast<BYTE*>(DibBits(static_cast<const BITMAPINFOHEADER*>(picture)));
}

BITMAPINFOHEADER* LoadDibResource(LPCSTR resourceId, HINSTANCE instance) {
    HRSRC resource = FindResourceA(instance, resourceId, RT_BITMAP);
    if (!resource) return nullptr;
    HGLOBAL loaded = LoadResource(instance, resource);
    if (!loaded) return nullptr;
    const BYTE* data = static_cast<const BYTE*>(LockResource(loaded));
    if (!data) return nullptr;
    DWORD size = SizeofResource(instance, resource);
    Layout layout;
    if (!Measure(data, size, &layout)) return nullptr;

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, layout.copySize);
    if (!block) return nullptr;
    BYTE* copy = static_cast<BYTE*>(GlobalLock(block));
    if (!copy) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(copy, data, size);
    std::memset(copy + size, 0, layout.copySize - size);

    BITMAPINFOHEADER* picture = reinterpret_cast<BITMAPINFOHEADER*>(copy);
    if (picture->biSizeImage == 0) picture->biSizeImage = layout.imageSize;
    if (picture->biClrUsed == 0) picture->biClrUsed = layout.colours;
    if (!DecompressDib(picture, layout.codedBytes)) {
        // Coded data must never reach the screen as if it were pixels.
        FreeDib(picture);
        return nullptr;
    }
    return picture;
}

bool DecompressDib(BITMAPINFOHEADER* picture, DWORD codedBytes) {
    if (picture->biCompression != BI_RLE8) return true;
    // The expanded size comes from the dimensions: for RLE8 a stored biSizeImage
    // is the size of the coded data, not of the picture.
    DWORD imageSize = DibImageSize(picture);
    if (!ExpandRle8(DibBits(picture), codedBytes, imageSize)) return false;
    picture->biSizeImage = imageSize;
    picture->biCompression = BI_RGB;
    return true;
}

bool ExpandRle8(BYTE* bits, DWORD codedBytes, DWORD imageSize) {
    // Twice the image, as the coded data may ask for more than fits; only the
    // image is kept. Zero-filled so that skipped pixels and padding are colour 0
    // rather than whatever the heap held.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 2 * static_cast<size_t>(imageSize));
    if (!block) return false;
    BYTE* out = static_cast<BYTE*>(GlobalLock(block));
    if (!out) {
        GlobalFree(block);
        return false;
    }

    DWORD in = 0;    // next coded byte
    DWORD pos = 0;   // next output byte; never beyond imageSize
    while (codedBytes - in >= 2) {
        BYTE count = bits[in];
        BYTE value = bits[in + 1];
        in += 2;
        if (count != 0) {   // encoded run
            DWORD n = count < imageSize - pos ? count : imageSize - pos;
            std::memset(out + pos, value, n);
            pos += n;
        } else if (value == 0) {   // end of line: on to the next multiple of 4
            DWORD next = (pos + 3) & ~3u;
            pos = next < imageSize ? next : imageSize;
        } else if (value == 1) {   // end of bitmap
            break;
        } else if (value == 2) {   // delta: its two offsets are read past
            if (codedBytes - in < 2) break;
            in += 2;
        } else {                   // absolute run of `value` bytes, padded to an even count
            DWORD available = codedBytes - in;
            DWORD n = value < available ? value : available;
            if (n > imageSize - pos) n = imageSize - pos;
            std::memcpy(out + pos, bits + in, n);
            pos += n;
            DWORD step = value + (value & 1u);
            if (step > available) break;   // the run is cut short by the end of the data
            in += step;
        }
    }
    // Data that ends without an end-of-bitmap code keeps what it expanded to.
    std::memcpy(bits, out, imageSize);
    GlobalUnlock(block);
    GlobalFree(block);
    return true;
}

HPALETTE CreateDibPalette(const BITMAPINFOHEADER* picture) {
    if (!picture) return nullptr;
    LOGPALETTE* description;
    if (picture->biClrUsed != 0) {
        WORD n = static_cast<WORD>(picture->biClrUsed & 0xFFFF);
        description = static_cast<LOGPALETTE*>(LocalAlloc(LMEM_FIXED, 4 * static_cast<size_t>(n) + 8));
        if (!description) return nullptr;
        description->palVersion = kPaletteVersion;
        description->palNumEntries = n;
        const BYTE* table = reinterpret_cast<const BYTE*>(picture) + picture->biSize;
        PALETTEENTRY* entries = description->palPalEntry;   // n of them, past the declared one
        for (WORD i = 0; i < n; i++) {
            entries[i].peRed = table[4 * i + 2];
            entries[i].peGreen = table[4 * i + 1];
            entries[i].peBlue = table[4 * i];
            entries[i].peFlags = 0;
        }
    } else {
        HPALETTE stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
        description = static_cast<LOGPALETTE*>(LocalAlloc(LMEM_FIXED, 4 * kDefaultPaletteEntries + 8));
        if (!description) return nullptr;
        description->palVersion = kPaletteVersion;
        description->palNumEntries = kDefaultPaletteEntries;
        PALETTEENTRY* entries = description->palPalEntry;
        UINT got = GetPaletteEntries(stock, 0, kDefaultPaletteEntries, entries);
        if (got > kDefaultPaletteEntries) got = kDefaultPaletteEntries;
        // The stock palette has fewer entries than that (20 as a rule): the rest black.
        std::memset(entries + got, 0, (kDefaultPaletteEntries - got) * sizeof(PALETTEENTRY));
    }
    HPALETTE palette = CreatePalette(description);
    LocalFree(description);
    return palette;
}

int PaintDib(const BITMAPINFOHEADER* picture, HDC dc, int x, int y) {
    if (!picture) return 0;
    int width = picture->biWidth;
    int height = picture->biHeight;
    return StretchDIBits(dc, x, y, width, height, 0, 0, width, height, DibBits(picture),
                         reinterpret_cast<const BITMAPINFO*>(picture), DIB_RGB_COLORS, SRCCOPY);
}

void FreeDib(BITMAPINFOHEADER* picture) {
    if (!picture) return;
    HGLOBAL block = GlobalHandle(picture);
    GlobalUnlock(block);
    GlobalFree(block);
}
