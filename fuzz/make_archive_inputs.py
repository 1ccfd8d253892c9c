#!/usr/bin/env python3
"""Writes the starting inputs of fuzz_archive into fuzz/corpus/archive: archives
byte for byte (first byte 0) and a few entry descriptions (first byte 1)."""
import os
import sys
import zlib

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(here), "tests", "lib"))
import ovarc  # noqa: E402

out = os.path.join(here, "corpus", "archive")
os.makedirs(out, exist_ok=True)


def archive(entries, count=None):
    """entries: (name bytes, data bytes[, stream override]) in directory order."""
    return ovarc.write(entries, count, time=1600000000)


raw = {
    "nested": archive([(b"a\\b\\x.dat", b"x" * 40), (b"a\\y.dat", b"y"), (b"c\\z.dat", b"zz")]),
    "top-level": archive([(b"Zelvan.exe", b"MZ" + bytes(60)), (b"wait4pid.exe", b"MZ")]),
    "empty": archive([]),
    "unsafe-parent": archive([(b"ok.txt", b"ok"), (b"..\\escape.txt", b"no")]),
    "truncated-stream": archive([(b"cut.bin", bytes(range(200)), zlib.compress(bytes(range(200)))[:-9]),
                                 (b"next.txt", b"next")]),
    "count-too-large": archive([(b"one.txt", b"1")], count=5),
    "same-name-twice": archive([(b"d\\f.txt", b"first"), (b"D\\F.TXT", b"second")]),
}
for name, data in raw.items():
    with open(os.path.join(out, "start-" + name), "wb") as f:
        f.write(b"\x00" + data)

# Entry descriptions for the harness's builder: any bytes will do.
for k, desc in enumerate([b"\x03abcdefgh\x01\x02\x03", bytes(range(64)), b"\xff" * 48]):
    with open(os.path.join(out, "start-built-%d" % k), "wb") as f:
        f.write(b"\x01" + desc)
