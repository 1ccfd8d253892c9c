"""What the built launcher carries: its packed archives, read straight from the
executable's resource section, and the payload folders they were packed from.

Independent of the project's C++ code on purpose: the scenarios compare what
the launcher did with what this module reads from the file (the format's
Python reader and the archive names: tests/lib/ovarc.py).
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib"))
import ovarc  # noqa: E402

UNPACKED = list(ovarc.UNPACKED)
LEFT_PACKED = list(ovarc.LEFT_PACKED)
RESOURCE_TYPE = "OVARC"   # resource compilers store the type name in capitals


class PeError(Exception):
    pass


def _u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def _u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def resources(image):
    """All resources of a PE image: {(type, name, language): (file offset, size)}.
    Named types and names are given as upper-case strings, numbered ones as ints."""
    if image[:2] != b"MZ":
        raise PeError("not an MZ image")
    pe = _u32(image, 0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE signature")
    coff = pe + 4
    sections = _u16(image, coff + 2)
    opt_size = _u16(image, coff + 16)
    opt = coff + 20
    magic = _u16(image, opt)
    dirs = opt + (96 if magic == 0x10B else 112)
    rsrc_rva, rsrc_size = _u32(image, dirs + 2 * 8), _u32(image, dirs + 2 * 8 + 4)
    table = opt + opt_size
    spans = []
    for i in range(sections):
        s = table + 40 * i
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", image, s + 8)
        spans.append((va, max(vsize, rawsize), rawptr))

    def offset(rva):
        for va, size, raw in spans:
            if va <= rva < va + size:
                return raw + rva - va
        raise PeError("RVA 0x%x outside every section" % rva)

    if not rsrc_rva or not rsrc_size:
        return {}
    base = offset(rsrc_rva)

    def entries(directory):
        named, ids = _u16(image, directory + 12), _u16(image, directory + 14)
        for i in range(named + ids):
            e = directory + 16 + 8 * i
            name, target = _u32(image, e), _u32(image, e + 4)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                n = _u16(image, at)
                key = image[at + 2:at + 2 + 2 * n].decode("utf-16-le").upper()
            else:
                key = name
            yield key, target

    found = {}
    for rtype, t in entries(base):
        for rname, n in entries(base + (t & 0x7FFFFFFF)):
            for lang, d in entries(base + (n & 0x7FFFFFFF)):
                data = base + (d & 0x7FFFFFFF)
                rva, size = _u32(image, data), _u32(image, data + 4)
                found[(rtype, rname, lang)] = (offset(rva), size)
    return found


def archive_span(image, name):
    """(file offset, size) of the packed archive `name` inside the image."""
    hits = [v for (t, n, _), v in resources(image).items() if t == RESOURCE_TYPE and n == name]
    if len(hits) != 1:
        raise PeError("%d resources %s/%s" % (len(hits), RESOURCE_TYPE, name))
    return hits[0]


class Entry:
    def __init__(self, archive, name, data_offset, compressed_size, size):
        self.archive = archive
        self.name = name                  # as stored: backslashes, 8-bit (cp1252 decoded)
        self.data_offset = data_offset    # inside the archive
        self.compressed_size = compressed_size
        self.size = size
        self.content = None


def parse_archive(archive_name, data):
    """The entries of one archive, in directory order, each with its inflated content."""
    out = []
    for d in ovarc.Archive(data, whole=False).entries:
        name = d.name.decode("cp1252")
        e = Entry(archive_name, name, d.data_offset, d.compressed_size, d.uncompressed_size)
        e.content = zlib.decompress(data[d.data_offset:d.data_offset + d.compressed_size])
        if len(e.content) != e.size:
            raise PeError("%s\\%s inflates to %d bytes, not %d" % (archive_name, name, len(e.content), e.size))
        out.append(e)
    return out


def archives(image):
    """{archive name: [Entry...]} for every packed archive the image holds."""
    result = {}
    for (t, n, _), (off, size) in resources(image).items():
        if t == RESOURCE_TYPE:
            result[n] = parse_archive(n, image[off:off + size])
    return result


def folder_files(folder):
    """{relative name with backslashes: bytes} of every file below folder."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames.sort()
        for f in sorted(filenames):
            full = os.path.join(dirpath, f)
            rel = os.path.relpath(full, folder).replace(os.sep, "\\")
            with open(full, "rb") as fh:
                out[rel] = fh.read()
    return out
