#!/usr/bin/env python3
"""Writes the starting inputs of fuzz_archive into fuzz/corpus/archive: archives
byte for byte (first byte 0) and a few entry descriptions (first byte 1)."""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "archive")
os.makedirs(out, exist_ok=True)


def archive(entries, count=None):
    """entries: (name bytes, data bytes[, stream override]) in directory order."""
    body = bytearray(4)
    fields = []
    for e in entries:
        name, data = e[0], e[1]
        stream = e[2] if len(e) > 2 else zlib.compress(data)
        fields.append((name, len(body), len(stream), len(data)))
        body += stream
    struct.pack_into("<I", body, 0, len(body))
    body += struct.pack("<I", len(entries) if count is None else count)
    for name, offset, csize, usize in fields:
        body += bytes([len(name)]) + name + struct.pack("<6I", offset, csize, usize, 1600000000, 1600000000,
                                                        1600000000)
    return bytes(body)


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
