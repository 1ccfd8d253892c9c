#!/usr/bin/env python3
"""Makes the splash resources: the splash picture (splash.bmp) and the icon (orvane.ico).

ImageMagick (`convert`) draws and quantises; this script writes the files itself, so
that every header field is the one the launcher expects:

  splash.bmp  480 x 350, 8 bits per pixel, BI_RGB, bottom-up, 256-entry colour table,
              biSizeImage = 0 and biClrUsed = 0 (the loader completes them), and two
              trailing bytes after the bits (169066 bytes of resource data in all).
  orvane.ico  five images: 16 x 16 and 32 x 32 in 16 and in 256 colours, 48 x 48 in 256.

Run from anywhere: python3 resources/make-splash.py. The results are committed; run it
again only to change the artwork.
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 480, 350
VERSION_LINE = "Version 1.0.0"

# The 16 colours of a 4-bit icon: the usual VGA set, in its usual order.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def run(args, capture=False):
    result = subprocess.run(args, check=True, stdout=subprocess.PIPE if capture else None)
    return result.stdout if capture else None


# ---------------------------------------------------------------- artwork

def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def sky_bands(top, bottom, stops, count):
    """Drawing commands for `count` flat horizontal bands from top to bottom, through the colour stops.

    Flat bands instead of a smooth gradient: every row is one colour, which keeps the
    256-colour picture clean without dithering.
    """
    cmds = []
    for k in range(count):
        t = (k + 0.5) / count * (len(stops) - 1)
        i = min(int(t), len(stops) - 2)
        colour = mix(stops[i], stops[i + 1], t - i)
        y0 = top + (bottom - top) * k // count
        y1 = top + (bottom - top) * (k + 1) // count - 1
        cmds += ["-fill", "rgb(%d,%d,%d)" % colour, "-draw", "rectangle 0,%d %d,%d" % (y0, WIDTH - 1, y1)]
    return cmds


def draw_splash(path):
    """An evening lake landscape in flat colours, with the product name, tagline and version line.

    Flat colours, which 256 colours hold without dithering: banded sky, flat halo rings
    round the sun, flat mountains and their undistorted reflection; only the lettering,
    the stars and the shapes' edges are smoothed.
    """
    w, h = WIDTH, HEIGHT
    horizon = 236
    sun_x, sun_y = 352, horizon - 70
    sky = [(0x0c, 0x16, 0x38), (0x2a, 0x2c, 0x5e), (0x5a, 0x42, 0x82), (0xb0, 0x64, 0x8a), (0xf4, 0xa3, 0x5c)]
    stars = []
    state = 20261
    for _ in range(70):   # a fixed little generator: the same stars on every run
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        x = state % w
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        y = state % 130
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        r = 0.6 + (state % 10) / 10.0
        stars.append("circle %d,%d %.1f,%d" % (x, y, x + r, y))
    far_range = "polygon 0,%d 0,196 38,182 82,192 130,168 176,186 214,176 262,150 300,170 " \
                "338,162 384,184 428,170 480,188 480,%d" % (horizon, horizon)
    near_range = "polygon 0,%d 0,212 52,200 96,214 150,190 198,212 240,206 276,220 " \
                 "318,204 360,224 412,208 456,222 480,214 480,%d" % (horizon, horizon)
    args = [
        "convert", "-size", "%dx%d" % (w, h), "xc:#0c1638", "-gravity", "northwest",
        # Sky: deep blue overhead, violet, warm at the horizon.
    ] + sky_bands(0, horizon, sky, 48) + [
        # Sun low on the right, in three faint halo rings.
        "-fill", "#ffd9a014", "-draw", "circle %d,%d %d,%d" % (sun_x, sun_y, sun_x, sun_y - 120),
        "-fill", "#ffd9a01c", "-draw", "circle %d,%d %d,%d" % (sun_x, sun_y, sun_x, sun_y - 78),
        "-fill", "#ffe2b030", "-draw", "circle %d,%d %d,%d" % (sun_x, sun_y, sun_x, sun_y - 46),
        "-fill", "#fff2d0", "-draw", "circle %d,%d %d,%d" % (sun_x, sun_y, sun_x, sun_y - 22),
        # Stars.
        "-fill", "#ffffffb0", "-draw", " ".join(stars),
        # Mountains.
        "-fill", "#5b4678", "-draw", far_range,
        "-fill", "#2a2148", "-draw", near_range,
        # Water: the picture so far mirrored and darker.
        "(", "-clone", "0", "-crop", "%dx%d+0+%d" % (w, h - horizon, 2 * horizon - h), "+repage",
        "-flip", "-fill", "#0a1030", "-colorize", "40%", ")",
        "-geometry", "+0+%d" % horizon, "-composite",
        # Glints of the sun and faint ripples on the water.
        "-fill", "#ffe0a890",
        "-draw", "rectangle 310,246 410,247 rectangle 322,256 398,257 rectangle 334,268 386,269 "
                 "rectangle 344,282 376,283 rectangle 352,298 368,299",
        "-fill", "#ffffff18",
        "-draw", " ".join("rectangle 0,%d %d,%d" % (y, w - 1, y) for y in (250, 262, 276, 292, 310)),
        # Bottom bar for the version line.
        "-fill", "#00000078", "-draw", "rectangle 0,%d %d,%d" % (h - 28, w, h),
        "-fill", "#ffffff40", "-draw", "line 0,%d %d,%d" % (h - 29, w, h - 29),
        # Name, with a hard shadow.
        "(", "-size", "%dx%d" % (w, h), "xc:none", "-font", "DejaVu-Sans-Bold", "-pointsize", "64",
        "-fill", "#00000090", "-annotate", "+35+31", "Orvane", ")", "-composite",
        "-font", "DejaVu-Sans-Bold", "-pointsize", "64", "-fill", "#ffffff",
        "-annotate", "+32+28", "Orvane",
        "-font", "DejaVu-Sans-ExtraLight", "-pointsize", "28", "-fill", "#ffd6a8",
        "-annotate", "+36+106", "Setup",
        "-font", "DejaVu-Sans-Oblique", "-pointsize", "15", "-fill", "#e8e4f4",
        "-annotate", "+36+146", "Your photos, beautifully organised.",
        "-font", "DejaVu-Sans", "-pointsize", "11", "-fill", "#dcdcdc",
        "-annotate", "+14+%d" % (h - 21), VERSION_LINE,
        "-gravity", "northeast", "-annotate", "+14+%d" % (h - 21), "Copyright (C) 2026 Orvane",
        "-alpha", "off", path,
    ]
    run(args)


def draw_icon(path, sixteen_colours=False):
    """The mark: a lens-like ring with a warm centre on a blue rounded square.

    The 16-colour images get their own drawing in plain VGA colours, as a gradient
    would only turn into blotches there.
    """
    if sixteen_colours:
        base = ["-size", "256x256", "xc:#0000ff"]
        centre = "#ffff00"
    else:
        base = ["-size", "256x256", "gradient:#2f6fd0-#0e1f5a"]
        centre = "#ffb060"
    run(["convert"] + base + [
        "(", "-size", "256x256", "xc:none", "-fill", "white",
        "-draw", "roundrectangle 8,8 247,247 52,52", ")",
        "-compose", "dstin", "-composite", "-compose", "over",
        "-fill", "none", "-stroke", "white", "-strokewidth", "30",
        "-draw", "circle 128,128 128,52",
        "-stroke", "none", "-fill", centre, "-draw", "circle 128,128 128,104",
        "-fill", "#fff0d8" if not sixteen_colours else "#ffffff", "-draw", "circle 116,116 116,108",
        path,
    ])


# ---------------------------------------------------------------- pixels

def rgb_pixels(image, size, extra):
    """The image's pixels, resized to size, as (r, g, b) tuples after the given options."""
    data = run(["convert", image, "-resize", "%dx%d!" % size] + extra + ["-depth", "8", "rgb:-"],
               capture=True)
    return [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]


def alpha_pixels(image, size):
    data = run(["convert", image, "-resize", "%dx%d!" % size, "-alpha", "extract",
                "-depth", "8", "gray:-"], capture=True)
    return list(data)


def index_pixels(pixels, table):
    """Indexes into table for each pixel; table grows with new colours up to 256."""
    index = {c: i for i, c in enumerate(table)}
    out = []
    for c in pixels:
        if c not in index:
            if len(table) >= 256:
                sys.exit("make-splash: more than 256 colours after quantising")
            index[c] = len(table)
            table.append(c)
        out.append(index[c])
    return out


def rows_bottom_up(indexes, width, height, bits):
    """Packed rows, last row first, each padded to a multiple of 4 bytes."""
    stride = ((width * bits + 31) & ~31) // 8
    out = bytearray()
    for y in range(height - 1, -1, -1):
        row = indexes[y * width:(y + 1) * width]
        if bits == 8:
            packed = bytearray(row)
        elif bits == 4:
            packed = bytearray((row[x] << 4) | (row[x + 1] if x + 1 < width else 0)
                               for x in range(0, width, 2))
        else:   # 1 bit
            packed = bytearray()
            for x in range(0, width, 8):
                b = 0
                for k in range(8):
                    if x + k < width and row[x + k]:
                        b |= 0x80 >> k
                packed.append(b)
        out += packed + bytes(stride - len(packed))
    return bytes(out)


def colour_table(table, entries):
    out = bytearray()
    for r, g, b in table:
        out += bytes((b, g, r, 0))
    return bytes(out) + bytes(4 * (entries - len(table)))


def info_header(width, height, bits, size_image, clr_used, ppm=2835, compression=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, size_image, ppm, ppm,
                       clr_used, 0)


# ---------------------------------------------------------------- files

def write_splash_bmp(png, path):
    # No dithering: it would scatter the flat areas into single pixels.
    pixels = rgb_pixels(png, (WIDTH, HEIGHT), ["-dither", "None", "-colors", "256"])
    table = []
    indexes = index_pixels(pixels, table)
    # A stable table: darkest first, so that regenerating with the same artwork gives the same file.
    order = sorted(range(len(table)), key=lambda i: (sum(table[i]), table[i]))
    remap = {old: new for new, old in enumerate(order)}
    table = [table[i] for i in order]
    indexes = [remap[i] for i in indexes]
    bits = rows_bottom_up(indexes, WIDTH, HEIGHT, 8)
    assert len(bits) == 168000
    # biSizeImage and biClrUsed stay 0; two trailing bytes follow the bits.
    dib = info_header(WIDTH, HEIGHT, 8, 0, 0) + colour_table(table, 256) + bits + b"\0\0"
    assert len(dib) == 169066
    header = b"BM" + struct.pack("<IHHI", 14 + len(dib), 0, 0, 14 + 40 + 1024)
    with open(path, "wb") as f:
        f.write(header + dib)


def icon_image(png, size, colours):
    """One icon image: header (double height), colour table, XOR bits, AND mask."""
    alpha = alpha_pixels(png, (size, size))
    opaque = [a >= 128 for a in alpha]
    flat = png + "[0]"
    if colours == 16:
        palette_png = png + ".vga16.png"
        run(["convert"] + ["xc:rgb(%d,%d,%d)" % c for c in VGA16] + ["+append", palette_png])
        pixels = rgb_pixels(flat, (size, size), ["-background", "black", "-alpha", "remove",
                                                 "-dither", "None", "-remap", palette_png])
        table = list(VGA16)
        bits_per_pixel = 4
    else:
        pixels = rgb_pixels(flat, (size, size), ["-background", "black", "-alpha", "remove",
                                                 "-dither", "None", "-colors", "255"])
        table = [(0, 0, 0)]
        bits_per_pixel = 8
    pixels = [p if o else (0, 0, 0) for p, o in zip(pixels, opaque)]
    indexes = index_pixels(pixels, table)
    xor = rows_bottom_up(indexes, size, size, bits_per_pixel)
    mask = rows_bottom_up([0 if o else 1 for o in opaque], size, size, 1)
    entries = 1 << bits_per_pixel
    data = info_header(size, size * 2, bits_per_pixel, len(xor) + len(mask), 0, 0) + \
        colour_table(table, entries) + xor + mask
    return data, bits_per_pixel, (16 if colours == 16 else 0)


def write_icon(png, png16, path):
    images = [icon_image(png16 if c == 16 else png, s, c)
              for s, c in ((16, 16), (32, 16), (16, 256), (32, 256), (48, 256))]
    sizes = (16, 32, 16, 32, 48)
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory = bytearray()
    body = bytearray()
    for (data, bpp, count), size in zip(images, sizes):
        directory += struct.pack("<BBBBHHII", size, size, count, 0, 1, bpp, len(data), offset + len(body))
        body += data
    with open(path, "wb") as f:
        f.write(head + bytes(directory) + bytes(body))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        splash_png = os.path.join(tmp, "splash.png")
        icon_png = os.path.join(tmp, "icon.png")
        icon16_png = os.path.join(tmp, "icon16.png")
        draw_splash(splash_png)
        draw_icon(icon_png)
        draw_icon(icon16_png, sixteen_colours=True)
        if len(sys.argv) > 1:   # keep the full-colour artwork for a look: make-splash.py DIR
            run(["cp", splash_png, icon_png, sys.argv[1]])
        write_splash_bmp(splash_png, os.path.join(HERE, "splash.bmp"))
        write_icon(icon_png, icon16_png, os.path.join(HERE, "orvane.ico"))


if __name__ == "__main__":
    main()
