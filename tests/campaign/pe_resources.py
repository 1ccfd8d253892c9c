"""Finds resources in a PE image by type and name, as file offsets.

Only what the campaign needs: for every resource of a named type (such as the
launcher's "OVARC" archives) the file offset and size of its bytes, and the
file offset of its resource data entry, whose Size field can be lowered to cut
the resource short without moving anything else in the file.
"""
import struct


class PEError(Exception):
    pass


class Resource:
    def __init__(self, type_name, name, lang, data_offset, size, entry_offset):
        self.type_name = type_name        # str for named types, int for numbered ones
        self.name = name                  # likewise
        self.lang = lang
        self.data_offset = data_offset    # file offset of the resource's first byte
        self.size = size                  # bytes, as the data entry records them
        self.entry_offset = entry_offset  # file offset of IMAGE_RESOURCE_DATA_ENTRY

    @property
    def size_field_offset(self):
        # IMAGE_RESOURCE_DATA_ENTRY: OffsetToData (RVA), Size, CodePage, Reserved
        return self.entry_offset + 4

    def __repr__(self):
        return "Resource(%r, %r, lang=%d, offset=0x%x, size=%d)" % (
            self.type_name, self.name, self.lang, self.data_offset, self.size)


def _u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def _u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def _sections(image):
    if image[:2] != b"MZ":
        raise PEError("no MZ header")
    pe = _u32(image, 0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        raise PEError("no PE signature")
    coff = pe + 4
    count = _u16(image, coff + 2)
    opt_size = _u16(image, coff + 16)
    opt = coff + 20
    magic = _u16(image, opt)
    if magic == 0x10B:
        dirs = opt + 96
    elif magic == 0x20B:
        dirs = opt + 112
    else:
        raise PEError("unknown optional header 0x%x" % magic)
    res_rva, res_size = struct.unpack_from("<II", image, dirs + 2 * 8)
    sections = []
    table = opt + opt_size
    for i in range(count):
        s = table + 40 * i
        vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", image, s + 8)
        sections.append((vaddr, max(vsize, rawsize), rawptr, rawsize))
    return res_rva, res_size, sections


def _rva_to_offset(sections, rva):
    for vaddr, vsize, rawptr, rawsize in sections:
        if vaddr <= rva < vaddr + vsize:
            if rva - vaddr >= rawsize:
                raise PEError("RVA 0x%x lies in a section's uninitialised tail" % rva)
            return rawptr + (rva - vaddr)
    raise PEError("RVA 0x%x lies in no section" % rva)


def resources(image):
    """Every resource of the image: a list of Resource."""
    res_rva, res_size, sections = _sections(image)
    if not res_rva:
        return []
    base = _rva_to_offset(sections, res_rva)

    def entries(dir_off):
        named, numbered = struct.unpack_from("<HH", image, base + dir_off + 12)
        for i in range(named + numbered):
            e = base + dir_off + 16 + 8 * i
            name_field, target = struct.unpack_from("<II", image, e)
            if name_field & 0x80000000:
                so = base + (name_field & 0x7FFFFFFF)
                n = _u16(image, so)
                key = image[so + 2:so + 2 + 2 * n].decode("utf-16-le")
            else:
                key = name_field
            yield key, target

    out = []
    for type_key, type_target in entries(0):
        if not type_target & 0x80000000:
            continue
        for name_key, name_target in entries(type_target & 0x7FFFFFFF):
            if not name_target & 0x80000000:
                continue
            for lang, data_target in entries(name_target & 0x7FFFFFFF):
                if data_target & 0x80000000:
                    continue
                entry_offset = base + data_target
                rva, size = struct.unpack_from("<II", image, entry_offset)
                out.append(Resource(type_key, name_key, lang, _rva_to_offset(sections, rva), size, entry_offset))
    return out


def find(image, type_name, name):
    """The one resource of that type and name (names compared without case)."""
    hits = [r for r in resources(image)
            if isinstance(r.type_name, str) and r.type_name.upper() == type_name.upper()
            and isinstance(r.name, str) and r.name.upper() == name.upper()]
    if len(hits) != 1:
        raise PEError("%d resources %s/%s" % (len(hits), type_name, name))
    return hits[0]
