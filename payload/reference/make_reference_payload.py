#!/usr/bin/env python3
"""Writes the reference payload of Orvane Setup: one folder per packed archive.

    make_reference_payload.py --out DIR [--zelvan Zelvan.exe] [--wait4pid wait4pid.exe]

DIR receives the folders BASE, SETUPBASE, SETUPPHOTO, PHOTOEDITION, OVIMAGE,
OVVERSION, APPBASE and PHOTOUNINST; each holds the files of that archive, at
the top or one or two folders deep, in the shape of the shipped archives
(entries in all / of them in sub-folders: BASE 12/9, SETUPBASE 36/29,
SETUPPHOTO 11/10, PHOTOEDITION 4/4, OVIMAGE 1/0, OVVERSION 1/0, APPBASE
264/244, PHOTOUNINST 2/1), about 20 MB in all. The content is made up:
compressible text (readme, ini, xml, html, txt) and poorly compressible binary
(noise-like data, fake DLL and JPEG-like files).

SETUPBASE's top level holds the setup runner Zelvan.exe and the wait program
wait4pid.exe: copies of the files given, or small placeholder texts that the
build replaces. Everything else depends only on the fixed starting number: the same
command gives the same bytes and the same modification times every time.

An existing DIR is replaced only if it is empty or was written by this script.
"""

import argparse
import os
import random
import shutil
import sys

RANDOM_BASE = 7318
MARKER = ".reference-payload"

# name, entries, of them in sub-folders, bytes to generate (the two programs come on top)
ARCHIVES = [
    ("BASE", 12, 9, 1_150_000),
    ("SETUPBASE", 36, 29, 2_300_000),
    ("SETUPPHOTO", 11, 10, 900_000),
    ("PHOTOEDITION", 4, 4, 620_000),
    ("OVIMAGE", 1, 0, 340_000),
    ("OVVERSION", 1, 0, 0),
    ("APPBASE", 264, 244, 13_700_000),
    ("PHOTOUNINST", 2, 1, 160_000),
]

# Fixed top-level names; the rest of an archive's top level is drawn. Names are
# unique across all archives: the six unpacked ones share the extraction
# folder, APPBASE and PHOTOUNINST the installation folder.
FIXED_TOP = {
    "BASE": ["base.ini", "readme.txt", "license.txt"],
    "SETUPBASE": ["Zelvan.exe", "wait4pid.exe", "setup.ini", "setup.xml", "eula.txt", "setupres.dll",
                  "welcome.html"],
    "SETUPPHOTO": ["photo.ini"],
    "OVIMAGE": ["ovimage.jpg"],
    "OVVERSION": ["version.ini"],
    "PHOTOUNINST": ["uninst.ini"],
    "APPBASE": ["orvane.ini", "orvane.txt", "copying.txt", "history.txt", "orvcore.dll"],
}
# Where an archive's sub-folder files go: first-level folders, and second levels.
FOLDERS = {
    "BASE": ["system", "lang"],
    "SETUPBASE": ["setupres", "lang", "images"],
    "SETUPPHOTO": ["photo"],
    "PHOTOEDITION": ["edition"],
    "APPBASE": ["bin", "plugins", "filters", "effects", "help", "templates", "frames", "presets", "profiles",
                "samples", "skins", "fonts"],
    "PHOTOUNINST": ["uninst"],
}
SUBFOLDERS = ["en", "de", "fr", "it", "small", "large", "color", "mono", "print", "web", "classic", "modern"]

WORDS = (
    "photo picture image album frame border collage calendar card poster slideshow panorama print share "
    "mail web scan camera raw jpeg tiff png bitmap convert resize batch crop rotate mirror straighten "
    "sharpen blur soften noise grain sepia vignette curves levels contrast brightness saturation hue "
    "colour balance redeye retouch clone heal mask layer gradient text shape stamp brush pencil eraser "
    "fill picker zoom histogram metadata thumbnail preview catalog library import export wizard tutorial "
    "tips welcome quick start settings options window dialog button toolbar palette effect filter "
    "template preset profile skin theme font the a of to and in for with on your you can this is are "
    "from by or as be each when select click open save close undo redo file folder edit view help"
).split()
STOP = set("the a of to and in for with on your you can this is are from by or as be each when".split())
STEMS = [w for w in WORDS if len(w) > 3 and w not in STOP]
TEXT_EXT = ["txt", "ini", "xml", "html", "cfg"]
NOISE_EXT = ["dat", "bin", "pak"]
STRUCT_EXT = ["dll", "jpg"]

BASE_TIME = 1_772_445_600  # fixed: 2026-03-02 10:00 UTC


def text_content(rng, ext, size, title):
    parts = []
    total = 0

    def add(s):
        nonlocal total
        parts.append(s)
        total += len(s)

    if ext == "xml":
        add('<?xml version="1.0" encoding="windows-1252"?>\r\n<settings name="%s">\r\n' % title)
    elif ext == "html":
        add("<html>\r\n<head><title>%s</title></head>\r\n<body>\r\n<h1>%s</h1>\r\n" % (title, title))
    while total < size:
        if ext == "ini":
            add("[%s]\r\n" % rng.choice(STEMS).capitalize())
            for _ in range(rng.randint(3, 9)):
                add("%s%s=%s\r\n" % (rng.choice(STEMS).capitalize(), rng.choice(STEMS).capitalize(),
                                     rng.choice([str(rng.randint(0, 9999)), rng.choice(WORDS), "yes", "no"])))
        elif ext == "xml":
            add('  <item name="%s" value="%d" kind="%s"/>\r\n' % (rng.choice(STEMS), rng.randint(0, 65535),
                                                                 rng.choice(STEMS)))
        else:
            sentence = " ".join(rng.choices(WORDS, k=rng.randint(6, 18)))
            line = sentence.capitalize() + ".\r\n"
            add("<p>%s</p>\r\n" % line[:-2] if ext == "html" else line)
    data = "".join(parts).encode("ascii")
    return data[:size]


def noise_content(rng, size):
    return rng.getrandbits(8 * size).to_bytes(size, "little") if size else b""


def dll_content(rng, size):
    # A DOS stub and PE signature, then mostly noise-like "code" with a name table
    # and a little padding: looks like a binary, compresses poorly.
    head = bytearray(b"MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00")
    head += bytes(0x3C - len(head)) + (0x80).to_bytes(4, "little")
    head += b"\x0e\x1f\xba\x0e\x00\xb4\x09\xcd\x21\xb8\x01\x4c\xcd\x21This program cannot be run in DOS mode.\r\r\n$"
    head += bytes(0x80 - len(head)) + b"PE\x00\x00\x4c\x01\x04\x00"
    for name in (b".text", b".rdata", b".data", b".rsrc"):
        head += name.ljust(8, b"\x00") + rng.getrandbits(64).to_bytes(8, "little")
    body = bytearray(head)
    while len(body) < size:
        kind = rng.random()
        if kind < 0.8:
            body += noise_content(rng, rng.randint(1024, 8192))
        elif kind < 0.93:
            for _ in range(rng.randint(8, 40)):
                body += ("%s%s" % (rng.choice(STEMS).capitalize(), rng.choice(STEMS).capitalize())).encode() + b"\x00"
        else:
            body += bytes(rng.choice([256, 512]))
    return bytes(body[:size])


def jpeg_content(rng, size):
    # JPEG-like: markers and tables, then entropy-coded (noise) data and an end marker.
    head = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x48\x00\x48\x00\x00"
    head += b"\xff\xdb\x00\x43\x00" + bytes(range(1, 65))
    head += b"\xff\xc0\x00\x11\x08\x02\x58\x03\x20\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
    head += b"\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00"
    if size < len(head) + 2:
        return (head + b"\xff\xd9")[:size]
    return head + noise_content(rng, size - len(head) - 2) + b"\xff\xd9"


def content(rng, name, size):
    stem, _, ext = name.rpartition(".")
    ext = ext.lower()
    if ext in TEXT_EXT:
        return text_content(rng, ext, size, stem.replace("\\", " "))
    if ext == "dll":
        return dll_content(rng, size)
    if ext == "jpg":
        return jpeg_content(rng, size)
    return noise_content(rng, size)


def draw_name(rng, used, folder):
    while True:
        r = rng.random()
        ext = rng.choice(TEXT_EXT if r < 0.45 else STRUCT_EXT if r < 0.75 else NOISE_EXT)
        stem = rng.choice(STEMS)
        if rng.random() < 0.5:
            stem += rng.choice(STEMS)
        if rng.random() < 0.3:
            stem += str(rng.randint(1, 99))
        name = (folder + "\\" if folder else "") + stem + "." + ext
        if name.lower() not in used:
            return name


def draw_size(rng, name):
    ext = name.rpartition(".")[2].lower()
    low, high = (200, 40_000) if ext in TEXT_EXT else (4_000, 400_000)
    return int(low * (high / low) ** rng.random())


def plan_archive(name, total, nested, target, used):
    """Names and sizes of one archive's files, in a fixed order."""
    rng = random.Random("%d:%s:plan" % (RANDOM_BASE, name))
    top_count = total - nested
    names = list(FIXED_TOP.get(name, []))[:top_count]
    for n in names:
        used.add(n.lower())
    while len(names) < top_count:
        n = draw_name(rng, used, "")
        used.add(n.lower())
        names.append(n)

    folders = []
    for first in FOLDERS.get(name, []):
        folders.append(first)
        for second in rng.sample(SUBFOLDERS, rng.randint(0, 3)):
            folders.append(first + "\\" + second)
    nested_names = []
    for i in range(nested):
        # Every folder gets a file before any gets a second, so none is drawn empty.
        folder = folders[i] if i < len(folders) else rng.choice(folders)
        n = draw_name(rng, used, folder)
        used.add(n.lower())
        nested_names.append(n)
    names += nested_names

    programs = {"zelvan.exe", "wait4pid.exe"}
    sizes = {n: draw_size(rng, n) for n in names if n.lower() not in programs}
    if name == "OVVERSION":
        return [(n, None) for n in names]
    scale = target / sum(sizes.values())
    return [(n, None if n.lower() in programs else max(64, int(sizes[n] * scale))) for n in names]


def version_ini():
    return b"[Version]\r\nProduct=Orvane\r\nVersion=1.0.0\r\nBuild=1000\r\nLanguages=en,it,fr,de\r\n"


def placeholder(program):
    return ("placeholder for the built %s: the build copies the real program here\r\n" % program).encode("ascii")


def prepare_out(out):
    if os.path.lexists(out):
        if not os.path.isdir(out) or os.path.islink(out):
            sys.exit("make_reference_payload: %s exists and is not a folder" % out)
        if os.listdir(out) and not os.path.exists(os.path.join(out, MARKER)):
            sys.exit("make_reference_payload: %s is not empty and was not written by this script" % out)
        shutil.rmtree(out)
    os.makedirs(out)
    with open(os.path.join(out, MARKER), "w") as f:
        f.write("written by payload/reference/make_reference_payload.py; replaced on each run\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--out", required=True, help="folder to write (replaced)")
    ap.add_argument("--zelvan", help="the built Zelvan.exe to copy into SETUPBASE")
    ap.add_argument("--wait4pid", help="the built wait4pid.exe to copy into SETUPBASE")
    ap.add_argument("--quiet", action="store_true")
    args = ap.parse_args()

    programs = {"zelvan.exe": args.zelvan, "wait4pid.exe": args.wait4pid}
    for path in programs.values():
        if path and not os.path.isfile(path):
            sys.exit("make_reference_payload: no such file: %s" % path)

    prepare_out(args.out)
    used = set()
    grand = 0
    for archive, total, nested, target in ARCHIVES:
        plan = plan_archive(archive, total, nested, target, used)
        rng = random.Random("%d:%s:content" % (RANDOM_BASE, archive))
        archive_bytes = 0
        for index, (rel, size) in enumerate(plan):
            path = os.path.join(args.out, archive, *rel.split("\\"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            key = rel.lower()
            if key in programs:
                if programs[key]:
                    shutil.copyfile(programs[key], path)
                else:
                    with open(path, "wb") as f:
                        f.write(placeholder(rel))
            else:
                data = version_ini() if archive == "OVVERSION" else content(rng, rel, size)
                with open(path, "wb") as f:
                    f.write(data)
            stamp = BASE_TIME - 86400 * (len(plan) - index) + 37 * index
            os.utime(path, (stamp, stamp))
            archive_bytes += os.path.getsize(path)
        grand += archive_bytes
        if not args.quiet:
            print("%-13s %4d entries (%3d in sub-folders) %10d bytes" % (archive, total, nested, archive_bytes))
    if not args.quiet:
        print("%-13s %50d bytes" % ("all", grand))


if __name__ == "__main__":
    main()
