#!/usr/bin/env python3
"""What a built launcher carries, for tests/build/default_generator.sh.

    inspect.py EXE version X.Y.Z      the version resource holds X.Y.Z (file and product version)
    inspect.py EXE option HEX         OVOPT/OPTIONS under language 0x0407 holds exactly these bytes
    inspect.py EXE no-option          there is no OVOPT resource
    inspect.py EXE bitmap 134 BMP     bitmap 134 is BMP's picture (the file without its 14-byte header)
    inspect.py EXE archives N         the launcher carries N OVARC resources
    inspect.py EXE text KEY VALUE     the version resource's text KEY is VALUE
    inspect.py EXE icon 101 ICO       icon group 101 holds ICO's images (and only them)

Exit code 0 when it holds, 1 with a message when not.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "campaign"))
import pe_resources  # noqa: E402


def data(image, r):
    return image[r.data_offset:r.data_offset + r.size]


def main():
    exe, what, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    image = open(exe, "rb").read()
    res = pe_resources.resources(image)
    if what == "version":
        parts = [int(p) for p in args[0].split(".")]
        versions = [data(image, r) for r in res if r.type_name == 16]
        if len(versions) != 1:
            return "%d version resources" % len(versions)
        v = versions[0]
        # VS_FIXEDFILEINFO follows the key "VS_VERSION_INFO" (UTF-16, padded to 4 bytes).
        at = v.find(struct.pack("<I", 0xFEEF04BD))
        if at < 0:
            return "no fixed file info"
        ms, ls = struct.unpack_from("<II", v, at + 8)
        got = [ms >> 16, ms & 0xFFFF, ls >> 16]
        if got != parts:
            return "file version %s, want %s" % (got, parts)
        if (args[0] + "\0").encode("utf-16-le") not in v:
            return "the text %s is not in the version resource" % args[0]
        return None
    if what in ("option", "no-option"):
        opts = [r for r in res if isinstance(r.type_name, str) and r.type_name.upper() == "OVOPT"]
        if what == "no-option":
            return "an OVOPT resource: %r" % opts if opts else None
        if len(opts) != 1:
            return "%d OVOPT resources" % len(opts)
        r = opts[0]
        want = bytes.fromhex(args[0])
        if (r.name, r.lang, data(image, r)) != ("OPTIONS", 0x0407, want):
            return "OVOPT resource %r holds %s, want OPTIONS, 0x407, %s" % (r, data(image, r).hex(), want.hex())
        return None
    if what == "bitmap":
        hits = [r for r in res if r.type_name == 2 and r.name == int(args[0])]
        want = open(args[1], "rb").read()[14:]
        if len(hits) != 1 or data(image, hits[0]) != want:
            return "bitmap %s is not the picture of %s" % (args[0], args[1])
        return None
    if what == "text":
        versions = [data(image, r) for r in res if r.type_name == 16]
        want = (args[0] + "\0").encode("utf-16-le")
        v = versions[0] if versions else b""
        at = v.find(want)
        if at < 0:
            return "no version text %s" % args[0]
        at += len(want)
        at += (4 - at % 4) % 4
        chars = []
        while at + 1 < len(v) and struct.unpack_from("<H", v, at)[0]:
            chars.append(chr(struct.unpack_from("<H", v, at)[0]))
            at += 2
        got = "".join(chars)
        return None if got == args[1] else "%s is %r, want %r" % (args[0], got, args[1])
    if what == "icon":
        ico = open(args[1], "rb").read()
        count = struct.unpack_from("<H", ico, 4)[0]
        want = []
        for i in range(count):
            size, at = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
            want.append(ico[at:at + size])
        groups = [r for r in res if r.type_name == 14 and r.name == int(args[0])]
        if len(groups) != 1:
            return "%d icon groups %s" % (len(groups), args[0])
        g = data(image, groups[0])
        ids = [struct.unpack_from("<H", g, 6 + 14 * i + 12)[0] for i in range(struct.unpack_from("<H", g, 4)[0])]
        icons = {r.name: data(image, r) for r in res if r.type_name == 3}
        got = [icons.get(i) for i in ids]
        return None if got == want and len(icons) == count else "icon %s does not hold the images of %s" % (
            args[0], args[1])
    if what == "archives":
        n = len([r for r in res if isinstance(r.type_name, str) and r.type_name.upper() == "OVARC"])
        return None if n == int(args[0]) else "%d archives, want %s" % (n, args[0])
    return "unknown check " + what


if __name__ == "__main__":
    problem = main()
    if problem:
        print("inspect: %s: %s" % (sys.argv[1], problem))
        sys.exit(1)
