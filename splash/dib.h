// The splash picture: a device-independent bitmap loaded from the resources into
// one writable block (header, colour table, pixel bits), completed, expanded when
// it is RLE8-coded, painted 1:1 and given a palette of its own.
#ifndef ORVANE_SPLASH_DIB_H
#define ORVANE_SPLASH_DIB_H

#include "win.h"

// Loads bitmap resource `resourceId` (MAKEINTRESOURCEA(id) or a name) of `instance`
// into a new writable block: biSizeImage and biClrUsed completed when 0, RLE8 bits
// expanded. Null when the resource is missing or cannot be loaded, when its header
// does not describe a picture this code can paint (a kind not handled, or sizes
// that do not fit the resource), or when memory runs out. Release with FreeDib.
BITMAPINFOHEADER* LoadDibResource(LPCSTR resourceId, HINSTANCE instance);

// Expands an RLE8 picture in place and marks it BI_RGB; other kinds are left as
// they are. `codedBytes` is how much coded data follows the colour table; the
// block must hold the header, the table and DibImageSize bytes of bits. False
// (picture unchanged) when the expansion's temporary block cannot be had.
bool DecompressDib(BITMAPINFOHEADER* picture, DWORD codedBytes);

// Expands RLE8 data at `bits` (`codedBytes` long) into `imageSize` bytes written
// back over it. Reads nothing beyond the coded data and writes nothing beyond
// the image, whatever the data says. False when the temporary block cannot be had.
bool ExpandRle8(BYTE* bits, DWORD codedBytes, DWORD imageSize);

// A new palette from the picture's colour table, or, for a picture without one,
// 256 entries starting with the stock default palette. Null when out of memory.
HPALETTE CreateDibPalette(const BITMAPINFOHEADER* picture);

// Paints the whole picture 1:1 with its top-left corner at (x, y); the platform's
// result (scan lines painted), 0 for a null picture.
int PaintDib(const BITMAPINFOHEADER* picture, HDC dc, int x, int y);

// Releases a picture from LoadDibResource; nothing for null.
void FreeDib(BITMAPINFOHEADER* picture);

// Bytes of one row of pixels, rounded up to a multiple of 4.
DWORD DibRowStride(const BITMAPINFOHEADER* picture);
// Row stride times height.
DWORD DibImageSize(const BITMAPINFOHEADER* picture);
// Where the pixel bits start: after the header and the colour table (or the
// three colour masks of a BI_BITFIELDS picture).
BYTE* DibBits(BITMAPINFOHEADER* picture);
const BYTE* DibBits(const BITMAPINFOHEADER* picture);

#endif
