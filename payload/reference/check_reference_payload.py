#!/usr/bin/env python3
"""Checks a reference payload written by make_reference_payload.py.

    check_reference_payload.py DIR [--generator make_reference_payload.py]

The shape of every archive folder (entries, of them in sub-folders, depth at
most two), SETUPBASE's two programs at the top, names that are unique and
safe to unpack, about 20 MB in all, text that compresses and binaries that do
not; with --generator also that a second run writes the same bytes and times.
Exit code 0 when all holds; each failure is printed.
"""

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import zlib

SHAPE = {"BASE": (12, 9), "SETUPBASE": (36, 29), "SETUPPHOTO": (11, 10), "PHOTOEDITION": (4, 4),
         "OVIMAGE": (1, 0), "OVVERSION": (1, 0), "APPBASE": (264, 244), "PHOTOUNINST": (2, 1)}
TEXT = {"txt", "ini", "xml", "html", "cfg"}
BINARY = {"dat", "bin", "pak", "dll", "jpg"}


def files_of(root):
    out = []
    for folder, _, names in os.walk(root):
        for n in names:
            path = os.path.join(folder, n)
            out.append((os.path.relpath(path, root).replace(os.sep, "\\"), path))
    return sorted(out)


def digest(root):
    h = hashlib.sha256()
    for rel, path in files_of(root):
        if rel.startswith("."):
            continue  # the generator's marker
        h.update(rel.encode() + b"\0" + str(int(os.stat(path).st_mtime)).encode() + b"\0")
        with open(path, "rb") as f:
            h.update(hashlib.sha256(f.read()).digest())
    return h.hexdigest()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--generator")
    args = ap.parse_args()
    problems = []

    folders = sorted(d for d in os.listdir(args.dir) if os.path.isdir(os.path.join(args.dir, d)))
    if folders != sorted(SHAPE):
        problems.append("archive folders %s, expected %s" % (folders, sorted(SHAPE)))

    total_bytes = 0
    raw = {"text": 0, "binary": 0}
    packed = {"text": 0, "binary": 0}
    seen = {}
    for archive, (entries, nested) in SHAPE.items():
        files = files_of(os.path.join(args.dir, archive))
        got_nested = sum(1 for rel, _ in files if "\\" in rel)
        if (len(files), got_nested) != (entries, nested):
            problems.append("%s: %d entries (%d in sub-folders), expected %d (%d)" %
                            (archive, len(files), got_nested, entries, nested))
        for rel, path in files:
            if rel.count("\\") > 2:
                problems.append("%s: %s is more than two folders deep" % (archive, rel))
            parts = rel.split("\\")
            if any(not p or p in (".", "..") or p[-1] in ". " for p in parts) or len(rel) > 255 or \
                    any(c in rel for c in ':/*?"<>|'):
                problems.append("%s: unsafe name %s" % (archive, rel))
            if rel.lower() in seen:
                problems.append("%s: %s also in %s" % (archive, rel, seen[rel.lower()]))
            seen[rel.lower()] = archive
            with open(path, "rb") as f:
                data = f.read()
            total_bytes += len(data)
            ext = rel.rpartition(".")[2].lower()
            kind = "text" if ext in TEXT else "binary" if ext in BINARY else None
            if kind:
                raw[kind] += len(data)
                packed[kind] += len(zlib.compress(data, 6))

    setupbase = os.path.join(args.dir, "SETUPBASE")
    for program in ("Zelvan.exe", "wait4pid.exe"):
        if not os.path.isfile(os.path.join(setupbase, program)):
            problems.append("SETUPBASE has no %s at its top" % program)
    if not 18_000_000 <= total_bytes <= 23_000_000:
        problems.append("%d bytes in all, expected about 20 MB" % total_bytes)
    if raw["text"] == 0 or packed["text"] > 0.5 * raw["text"]:
        problems.append("text compresses to %d of %d bytes" % (packed["text"], raw["text"]))
    if raw["binary"] == 0 or packed["binary"] < 0.9 * raw["binary"]:
        problems.append("binaries compress to %d of %d bytes" % (packed["binary"], raw["binary"]))

    if args.generator:
        with tempfile.TemporaryDirectory() as tmp:
            again = os.path.join(tmp, "again")
            cmd = [sys.executable, args.generator, "--quiet", "--out", again,
                   "--zelvan", os.path.join(setupbase, "Zelvan.exe"),
                   "--wait4pid", os.path.join(setupbase, "wait4pid.exe")]
            subprocess.run(cmd, check=True)
            if digest(again) != digest(args.dir):
                problems.append("a second run of the generator wrote different files or times")

    for p in problems:
        print("reference payload: " + p)
    if not problems:
        print("reference payload: %d files, %d bytes, shape as stored" % (len(seen), total_bytes))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
