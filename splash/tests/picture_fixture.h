// Pictures for the splash tests: the real stored picture and small made-up ones.
#ifndef ORVANE_SPLASH_TESTS_PICTURE_FIXTURE_H
#define ORVANE_SPLASH_TESTS_PICTURE_FIXTURE_H

#include <vector>

#include "win.h"

// The resource data of bitmap 134 as the build stores it (no file header): on the
// host read from resources/splash.bmp, on Windows from this program's resources.
std::vector<BYTE> StoredPictureBytes();

// The stored picture's pixels as plain 8-bit rows, bottom-up, each padded to a
// multiple of 4 bytes (480 x 350: 168000 bytes), located from its header as the
// bitmap format places them, not by the loader: the reference the loader and
// the screen are held to. Throws std::runtime_error when the picture is not a
// plain 8-bit one or is cut short.
std::vector<BYTE> StoredPicturePixels();

// The module that holds bitmap 134: on the host, the stand-in's resource table
// gets it (call after resetting the table); on Windows, this program.
HINSTANCE PictureModule();

// A packed picture: header, `tableEntries` colour-table entries (entry i is
// blue i, green 2i, red 3i, each mod 256), then `bits`.
struct PictureSpec {
    LONG width = 6;
    LONG height = 2;
    WORD bitCount = 8;
    DWORD compression = BI_RGB;
    DWORD sizeImage = 0;
    DWORD clrUsed = 0;
    DWORD headerSize = 40;
    int tableEntries = 256;
    std::vector<BYTE> bits;
};
std::vector<BYTE> MakePicture(const PictureSpec& spec);

// The 6 x 2 RLE8 example: rows 7 7 7 7 7 7 and 1 2 3 9 9 9.
std::vector<BYTE> Rle8Example();

#endif
