#!/usr/bin/env python3
"""Writes the starting inputs of fuzz_pe into fuzz/corpus/pe: small PE32 images
laid out as linkers lay out the launcher (resources last, in the middle, or
followed by the relocations), with the resources `ovpack build` looks for, and
two hostile ones (resource data before the section table, shared directories)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "pe")
os.makedirs(out, exist_ok=True)

FILE_ALIGN, SECTION_ALIGN, HEADERS = 0x200, 0x1000, 0x400


def align(n, a):
    return (n + a - 1) // a * a


def resource_section(tree, va):
    """tree: {type: {name: {lang: bytes}}}, keys int or str; returns the section's bytes at address va."""
    def dir_size(d):
        return 16 + 8 * len(d)

    order = lambda d: sorted(d, key=lambda k: (isinstance(k, int), k))
    size = dir_size(tree) + sum(dir_size(n) + sum(dir_size(l) for l in n.values()) for n in tree.values())
    entries_at = size
    leaves = [(t, n, g) for t in order(tree) for n in order(tree[t]) for g in order(tree[t][n])]
    names_at = entries_at + 16 * len(leaves)
    keys = [k for t in tree for k in [t] + [n for n in tree[t]] if isinstance(k, str)]
    strings = bytearray()
    string_at = {}
    for k in keys:
        if k not in string_at:
            string_at[k] = names_at + len(strings)
            strings += struct.pack("<H", len(k)) + k.encode("utf-16-le")
    data_at = align(names_at + len(strings), 8)
    b = bytearray(data_at)
    b[names_at:names_at + len(strings)] = strings

    def key(k):
        return string_at[k] | 0x80000000 if isinstance(k, str) else k

    nxt = [0]

    def directory(d):
        at = nxt[0]
        named = sum(isinstance(k, str) for k in d)
        struct.pack_into("<HH", b, at + 12, named, len(d) - named)
        nxt[0] += dir_size(d)
        return at

    root = directory(tree)
    type_dirs = {t: directory(tree[t]) for t in order(tree)}
    name_dirs = {(t, n): directory(tree[t][n]) for t in order(tree) for n in order(tree[t])}
    entry = entries_at
    for i, t in enumerate(order(tree)):
        struct.pack_into("<II", b, root + 16 + 8 * i, key(t), type_dirs[t] | 0x80000000)
        for j, n in enumerate(order(tree[t])):
            struct.pack_into("<II", b, type_dirs[t] + 16 + 8 * j, key(n), name_dirs[(t, n)] | 0x80000000)
            for k, g in enumerate(order(tree[t][n])):
                data = tree[t][n][g]
                struct.pack_into("<II", b, name_dirs[(t, n)] + 16 + 8 * k, key(g), entry)
                struct.pack_into("<IIII", b, entry, va + len(b), len(data), 0, 0)
                b += data
                b += bytes(align(len(b), 8) - len(b))
                entry += 16
    return bytes(b)


def version_info():
    def node(k, typ, value, value_length, children):
        n = bytearray(6) + (k + "\0").encode("utf-16-le")
        n += bytes(align(len(n), 4) - len(n)) + value
        for c in children:
            n += bytes(align(len(n), 4) - len(n)) + c
        struct.pack_into("<HHH", n, 0, len(n), value_length, typ)
        return bytes(n)

    def text(k, v):
        return node(k, 1, (v + "\0").encode("utf-16-le"), len(v) + 1, [])

    fixed = struct.pack("<I", 0xFEEF04BD) + bytes(48)
    table = node("040904b0", 1, b"", 0, [text("FileVersion", "1.0.0"), text("ProductVersion", "1.0.0")])
    return node("VS_VERSION_INFO", 0, fixed, 52, [node("StringFileInfo", 1, b"", 0, [table])])


def launcher_tree(archive=True):
    tree = {
        5: {103: {0x409: b"dialog"}},
        2: {134: {0x409: b"BM" + bytes(30)}},
        14: {101: {0x409: bytes(20)}},
        24: {1: {0x409: b'<requestedExecutionLevel level="requireAdministrator"/>'}},
        16: {1: {0x409: version_info()}},
    }
    if archive:
        tree["OVARC"] = {"BASE": {0x407: b"\x04\x00\x00\x00\x00\x00\x00\x00"}}
    return tree


def image(sections, resource="rsrc", reloc=None, overlay=b"", certificate=False):
    """sections: [(name, bytes or a resource tree)] in address order."""
    va = SECTION_ALIGN
    raw = HEADERS
    headers, body = [], bytearray()
    directories = [(0, 0)] * 16
    for name, content in sections:
        if isinstance(content, dict):
            content = resource_section(content, va)
        raw_size = align(len(content), FILE_ALIGN)
        headers.append(struct.pack("<8sIIIIIIHHI", name.encode(), len(content), va, raw_size, raw, 0, 0, 0, 0,
                                   0x40000040))
        if name.strip(".") == resource:
            directories[2] = (va, len(content))
        if reloc and name.strip(".") == reloc:
            directories[5] = (va, len(content))
        body += content + bytes(raw_size - len(content))
        va += align(max(len(content), 1), SECTION_ALIGN)
        raw += raw_size
    file_end = HEADERS + len(body)
    if certificate:
        directories[4] = (file_end + len(overlay), 8)
        overlay += struct.pack("<IHH", 8, 0x200, 2)
    coff = struct.pack("<HHIIIHH", 0x14C, len(sections), 0, 0, 0, 224, 0x102)
    opt = bytearray(224)
    struct.pack_into("<H", opt, 0, 0x10B)
    struct.pack_into("<III", opt, 32, SECTION_ALIGN, FILE_ALIGN, 0)
    struct.pack_into("<II", opt, 56, va, HEADERS)
    struct.pack_into("<HH", opt, 68, 2, 0)
    struct.pack_into("<I", opt, 92, 16)
    for i, (a, s) in enumerate(directories):
        struct.pack_into("<II", opt, 96 + 8 * i, a, s)
    head = bytearray(HEADERS)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, 0x80)
    pe = b"PE\0\0" + coff + bytes(opt) + b"".join(headers)
    head[0x80:0x80 + len(pe)] = pe
    return bytes(head) + bytes(body) + overlay


def headers_after_sections(b):
    b = bytearray(b)
    count = struct.unpack_from("<H", b, 0x86)[0]
    block = b[0x80:0x80 + 24 + 224 + 40 * count]
    at = align(len(b), 8)
    b += bytes(at - len(b)) + block
    struct.pack_into("<I", b, 0x3C, at)
    struct.pack_into("<I", b, at + 24 + 60, len(b))
    return bytes(b)


def shared_directories(va):
    b = bytearray()
    def directory(at, entries):
        nonlocal b
        b += bytes(max(0, at + 16 + 8 * len(entries) - len(b)))
        struct.pack_into("<HH", b, at + 12, 0, len(entries))
        for i, (k, v) in enumerate(entries):
            struct.pack_into("<II", b, at + 16 + 8 * i, k, v)
    directory(0, [(t, 0x80000040) for t in (2, 5, 14, 24)])
    directory(0x40, [(n, 0x80000080) for n in (1, 2, 3, 4)])
    directory(0x80, [(g, 0xC0) for g in (7, 8, 9, 10)])
    b += bytes(0xD0 + 16 - len(b))
    struct.pack_into("<II", b, 0xC0, va + 0xD0, 16)
    return bytes(b)


code = b"\x55\x89\xe5\x31\xc0\x5d\xc3" + bytes(100)
relocs = struct.pack("<II", 0x1000, 12) + struct.pack("<HH", 0x3001, 0)
inputs = {
    "resources-last": image([(".text", code), (".rsrc", launcher_tree())]),
    "resources-middle": image([(".text", code), (".rsrc", launcher_tree(False)), (".data", b"data" * 40)]),
    "relocations-last": image([(".text", code), (".rsrc", launcher_tree()), (".reloc", relocs)], reloc="reloc"),
    "signed-with-overlay": image([(".text", code), (".rsrc", launcher_tree())], overlay=b"overlay!",
                                 certificate=True),
    "hostile-headers-after-sections": headers_after_sections(image([(".text", code), (".rsrc", launcher_tree())])),
    "hostile-shared-directories": image([(".text", code), (".rsrc", shared_directories(0x2000))]),
}
for name, data in inputs.items():
    with open(os.path.join(out, "start-" + name), "wb") as f:
        f.write(data)
