#!/usr/bin/env python3
"""Writes the starting inputs of fuzz_dib into fuzz/corpus/dib (small pictures of
every kind the loader handles, and RLE8 data for the direct expansion)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "dib")
os.makedirs(out, exist_ok=True)


def header(width, height, bits, compression=0, size_image=0, clr_used=0, size=40):
    h = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, size_image, 2835, 2835,
                    clr_used, 0)
    return h + bytes(size - 40)


def table(n):
    return b"".join(bytes([i % 256, (2 * i) % 256, (3 * i) % 256, 0]) for i in range(n))


def stride(width, bits):
    return ((width * bits + 31) & ~31) // 8


def plain(width, height, bits, entries, clr_used=0, size_image=0, size=40):
    data = bytes((7 * i) % 251 for i in range(stride(width, bits) * height))
    return header(width, height, bits, 0, size_image, clr_used, size) + table(entries) + data


pictures = {
    "rgb8": plain(6, 2, 8, 256),
    "rgb8-clrused16-sizeimage": plain(6, 2, 8, 16, clr_used=16, size_image=16),
    "rgb1": plain(10, 3, 1, 2),
    "rgb4": plain(5, 2, 4, 16),
    "rgb24": plain(3, 2, 24, 0),
    "rgb32": plain(2, 2, 32, 0),
    "rgb24-header56": plain(3, 2, 24, 0, size=56),
    "bitfields16": header(4, 2, 16, 3) + struct.pack("<III", 0xF800, 0x07E0, 0x001F) + bytes(range(16)),
    # The 6 x 2 example: rows 7 7 7 7 7 7 and 1 2 3 9 9 9.
    "rle8-example": header(6, 2, 8, 1) + table(256) + bytes([6, 7, 0, 0, 0, 3, 1, 2, 3, 0, 3, 9, 0, 1]),
    # Delta, an end of line inside a row, an odd absolute run, no end of bitmap.
    "rle8-delta-eol-open": header(7, 3, 8, 1, clr_used=4) + table(4)
    + bytes([2, 1, 0, 2, 3, 1, 0, 0, 0, 5, 9, 8, 7, 6, 5, 0, 4, 3]),
    "rle8-overlong-run": header(2, 2, 8, 1, size_image=6) + table(256) + bytes([255, 1, 0, 1, 0, 0]),
}
for name, picture in pictures.items():
    with open(os.path.join(out, "start-" + name), "wb") as f:
        f.write(b"\x00" + picture)

expand = {
    "expand-runs": (16, bytes([4, 1, 0, 0, 0, 3, 5, 6, 7, 0, 2, 2, 2, 9, 0, 1])),
    "expand-truncated-absolute": (12, bytes([0, 9, 1, 2, 3])),
    "expand-no-end": (8, bytes([3, 3, 0, 0, 3, 4])),
}
for name, (image_size, coded) in expand.items():
    with open(os.path.join(out, "start-" + name), "wb") as f:
        f.write(b"\x01" + struct.pack(">H", image_size) + coded)
