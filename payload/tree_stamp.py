#!/usr/bin/env python3
"""Fingerprint of a folder for the build: tree_stamp.py DIR STAMP

Writes every file and folder below DIR (relative name, size, a hash of the
contents) to STAMP, and rewrites STAMP only when that changed, so the build
packs DIR again exactly when something in it changed. Not the modification
time: a file replaced by one of the same size and time (a generator that fixes
its files' times, an archive extracted with its times) must be packed again,
and a file only touched need not be. The names never pass through a
CMake list: a ';' or any other character the file system allows is fine.
"""
import hashlib
import os
import stat
import sys


def content_hash(path):
    h = hashlib.blake2b(digest_size=16)
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest().encode()


def fingerprint(top):
    if not os.path.isdir(top):
        return b"missing folder\n"
    lines = []
    for root, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(dirs) + sorted(files):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, top)
            if os.path.isdir(path):
                # A folder's own time changes with every file made and removed
                # in it, packed or not: its name is enough.
                lines.append(b"d %s\n" % rel)
                continue
            if not os.path.exists(path):
                # A dangling link: packing will say what is wrong with it.
                lines.append(b"l %s\n" % rel)
                continue
            st = os.stat(path)
            try:
                # Only regular files are read: opening a pipe would wait forever.
                digest = content_hash(path) if stat.S_ISREG(st.st_mode) else None
            except OSError:
                digest = None
            if digest is None:
                # Not a file that can be read: packing will say what is wrong
                # with it; until then its size and time stand for it.
                lines.append(b"o %d %d %s\n" % (st.st_size, st.st_mtime_ns, rel))
                continue
            lines.append(b"f %d %s %s\n" % (st.st_size, digest, rel))
    return b"".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: tree_stamp.py DIR STAMP\n")
        return 2
    top, stamp = os.fsencode(sys.argv[1]), sys.argv[2]
    new = fingerprint(top)
    try:
        with open(stamp, "rb") as f:
            if f.read() == new:
                return 0
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(stamp)), exist_ok=True)
    with open(stamp + ".new", "wb") as f:
        f.write(new)
    os.replace(stamp + ".new", stamp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
