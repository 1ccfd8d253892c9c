/*
 * Supplies the pictures the splash tests compare against. The stored bitmap is read from
 * resources/splash.bmp with its file header dropped, or on Windows from this program's own
 * resources. StoredPicturePixels finds its pixel rows from the header alone, and PictureModule
 * registers the same bytes so the loader finds them under kSplashPictureId. MakePicture and
 * Rle8Example build small packed pictures field by field.
 */
#include "splash/tests/picture_fixture.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "splash/splash.h"

std::vector<BYTE> StoredPictureBytes() {
#ifndef _WIN32
    const char* path = OV_SOURCE_DIR "/resources/splash.bmp";
    std::FILE* f = std::fopen(path, "rb");
    if (!f) throw std::runtime_error(std::string("cannot open ") + path);
    std::vector<BYTE> file;
    BYTE buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) file.insert(file.end(), buffer, buffer + n);
    std::fclose(f);
    if (file.size() < 14) throw std::runtime_error("splash.bmp too short");
    // A .bmp file starts with a 14-byte file header; dropping it leaves the packed picture that
    // starts at the 40-byte info header.
    return std::vector<BYTE>(file.begin() + 14, file.end());   // as the resource compiler stores it
#else
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC r = FindResourceA(self, MAKEINTRESOURCEA(kSplashPictureId), RT_BITMAP);
    if (!r) throw std::runtime_error("bitmap 134 missing");
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(self, r)));
    return std::vector<BYTE>(data, data + SizeofResource(self, r));
#endif
}

std::vector<BYTE> StoredPicturePixels() {
    std::vector<BYTE> stored = StoredPictureBytes();
    BITMAPINFOHEADER h;
    if (stored.size() < sizeof h) throw std::runtime_error("bitmap 134 too short");
    std::memcpy(&h, stored.data(), sizeof h);
    if (h.biBitCount != 8 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight <= 0)
        throw std::runtime_error("bitmap 134 is not a plain 8-bit picture");
    // Rows of an 8-bit picture are padded to 4 bytes: width 480 stays 480, width 6 becomes 8.
    const size_t stride = (static_cast<size_t>(h.biWidth) + 3) & ~static_cast<size_t>(3);
    const size_t size = stride * static_cast<size_t>(h.biHeight);
    const size_t table = h.biClrUsed ? h.biClrUsed : 256;
    // Pixels follow the header and the 4-byte table entries: 40 + 4 * 256 = 1064 for the stored
    // picture.
    const size_t at = h.biSize + 4 * table;
    if (at + size > stored.size()) throw std::runtime_error("bitmap 134 cut short");
    return std::vector<BYTE>(stored.begin() + at, stored.begin() + at + size);
}

HINSTANCE PictureModule() {
#ifndef _WIN32
    stub::AddResource(RT_BITMAP, MAKEINTRESOURCEA(kSplashPictureId), StoredPictureBytes());
    return reinterpret_cast<HINSTANCE>(0x400000);
#else
    return GetModuleHandleA(nullptr);
#endif
}

std::vector<BYTE> MakePicture(const PictureSpec& spec) {
    // At least 40 bytes, so the whole header can be copied in; a longer headerSize leaves the
    // extra bytes zero.
    std::vector<BYTE> out(spec.headerSize < 40 ? 40 : spec.headerSize);
    BITMAPINFOHEADER h;
    std::memset(&h, 0, sizeof h);
    h.biSize = spec.headerSize;
    h.biWidth = spec.width;
    h.biHeight = spec.height;
    h.biPlanes = 1;
    h.biBitCount = spec.bitCount;
    h.biCompression = spec.compression;
    h.biSizeImage = spec.sizeImage;
    h.biClrUsed = spec.clrUsed;
    std::memcpy(out.data(), &h, sizeof h);
    out.resize(spec.headerSize);   // a short "header" keeps only its first bytes
    for (int i = 0; i < spec.tableEntries; i++) {
        // The casts wrap, so entry 100 is blue 100, green 200, red 44.
        BYTE entry[4] = {static_cast<BYTE>(i), static_cast<BYTE>(2 * i), static_cast<BYTE>(3 * i), 0};
        out.insert(out.end(), entry, entry + 4);
    }
    out.insert(out.end(), spec.bits.begin(), spec.bits.end());
    return out;
}

std::vector<BYTE> Rle8Example() {
    PictureSpec spec;
    spec.compression = BI_RLE8;
    // A run of six 7s, end of line, an absolute run 1 2 3 with its pad byte, a run of three 9s,
    // then end of bitmap: 14 coded bytes for a 16-byte image.
    spec.bits = {6, 7, 0, 0, 0, 3, 1, 2, 3, 0, 3, 9, 0, 1};
    return MakePicture(spec);
}
