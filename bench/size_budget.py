#!/usr/bin/env python3
"""The launcher's size budget: what each library adds to each section.

    size_budget.py MAP [EXE]

MAP is GNU ld's link map of the launcher (-Wl,-Map); EXE, when given, is the
linked file, whose size (also without the splash picture, bitmap 134, whose
stored form is fixed) and section headers are printed too. Prints markdown:
one table of bytes by library and section (the input sections the linker
kept), and, with EXE, the file's sections as they lie in it (raw sizes rounded
up to the file alignment).

Libraries are grouped so that the figures answer "what would we save without
X": our own code by folder, zlib, the C++ runtime (with its name demangler and
its std::string code apart), GCC's support library and unwinder, the thread
library of the posix variant, MinGW's start-up and its own printf, and the
import stubs of the system DLLs.
"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "campaign"))
import pe_resources  # noqa: E402

# Input section lines: " .text  0xADDR  0xSIZE file" or, for long section
# names, the name alone and the rest on the next line.
SECTION_LINE = re.compile(r"^ (\.[^\s]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$")
SECTION_NAME = re.compile(r"^ (\.[^\s]+)\s*$")
CONTINUED = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$")
# Output sections: ".text  0xADDR  0xSIZE" at the start of a line.
OUTPUT_SECTION = re.compile(r"^(\.[^\s]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s*$")
OUTPUT_NAME = re.compile(r"^(\.[^\s]+)\s*$")

COLUMNS = [".text", ".rdata", ".eh_frame", ".data", ".bss", ".edata", ".idata", ".rsrc", "other"]

# MinGW's own printf family (libmingwex members), as opposed to msvcrt's.
MINGW_PRINTF = re.compile(r"^(mingw_pformat|mingw_[a-z]*printf|mingw_vs?n?printf|mingw_snprintf|"
                          r"mingw_sprintf|mingw_fprintf|mingw_printf|mingw_vfprintf|mingw_vsprintf|"
                          r"mingw_vsnprintf|mingw_vprintf|mingw_dtoa|gdtoa|gmisc|misc|dmisc|"
                          r"gdtoa_.*|strtodg|g_dfmt|g__fmt|ulp|sum|smisc|hd_init|.*_dtoa.*)\.o$")
# libstdc++ members that make the demangler and std::string.
DEMANGLER = re.compile(r"^(cp-demangle|vterminate)\.o$")
STRING = re.compile(r"^(string-inst|cow-string-inst|stdexcept|cow-stdexcept|functexcept|"
                    r"snprintf_lite|string-io-inst|cow-string-io-inst|sstream-inst|.*string.*)\.o$")


def group_of(path):
    """The library row an input file belongs to."""
    base = os.path.basename(path)
    member = None
    m = re.match(r"^(.*)\((.*)\)$", base)
    if m:
        base, member = m.group(1), m.group(2)
        # MinGW's archives prefix their members: lib32_libmingwex_a-mingw_pformat.o
        member = re.sub(r"^lib(32|64)_lib[a-z0-9_]+_a-", "", member)
    if path == "dll stuff" or path.startswith("linker stubs") or path == "*fill*":
        return "linker (import tables, relocations)"
    if base == "libz.a":
        return "zlib"
    if base in ("libstdc++.a", "libsupc++.a"):
        if member and DEMANGLER.match(member):
            return "libstdc++: demangler (verbose terminate handler)"
        if member and STRING.match(member):
            return "libstdc++: std::string, <stdexcept>"
        return "libstdc++: exceptions, new/delete, rest"
    if base in ("libgcc.a", "libgcc_eh.a"):
        return "libgcc (unwinder, helpers)"
    if base in ("libpthread.a", "libwinpthread.a"):
        return "winpthreads"
    if base == "libmingwex.a" and member and MINGW_PRINTF.match(member):
        return "MinGW printf"
    if base in ("crt2.o", "crtbegin.o", "crtend.o", "libmingw32.a", "libmingwex.a", "libmoldname.a",
                "dllcrt2.o", "crt1.o"):
        return "MinGW start-up and C helpers"
    if base in ("libmsvcrt.a",) or base.startswith("libmsvcr"):
        return "msvcrt import stubs"
    if re.match(r"^lib[a-z0-9_]+\.a$", base) and path.startswith("/"):
        return "system DLL import stubs"
    if base.endswith(".res"):
        return "resources"
    if base.endswith(".def"):
        return "exports"
    # Our own objects: by the library or folder they come from.
    m = re.match(r"^libov_([a-z0-9]+)\.a$", base)
    if m:
        return "ours: " + {"launch": "launcher", "ovarc": "launcher", "safeload": "platform"}.get(
            m.group(1), m.group(1))
    if "/exports/" in path:
        return "ours: strings"
    if path.endswith(".obj") or path.endswith(".o"):
        return "ours: " + (path.split("/")[0] if "/" in path else "launcher")
    return "other: " + base


def column_of(output_section):
    return output_section if output_section in COLUMNS else "other"


def parse(lines):
    """{group: {column: bytes}} over the input sections the linker kept."""
    table = {}
    in_map = False
    output = None
    pending = None
    for line in lines:
        line = line.rstrip("\n")
        if not in_map:
            in_map = line.startswith("Linker script and memory map")
            continue
        if line.startswith("/DISCARD/"):
            output = None
            continue
        m = OUTPUT_SECTION.match(line) or OUTPUT_NAME.match(line)
        if m:
            output = m.group(1)
            pending = None
            continue
        if output is None:
            continue
        size = path = None
        m = SECTION_LINE.match(line)
        if m:
            size, path = int(m.group(3), 16), m.group(4).strip()
        elif pending:
            c = CONTINUED.match(line)
            if c:
                size, path = int(c.group(2), 16), c.group(3).strip()
        pending = None
        if size is None:
            if SECTION_NAME.match(line):
                pending = line
            continue
        if size == 0 or re.match(r"^0x[0-9a-f]+$", path):
            continue
        row = table.setdefault(group_of(path), {})
        col = column_of(output)
        row[col] = row.get(col, 0) + size
    return table


def pe_sections(exe):
    """[(name, raw size in the file, size in memory)] and the file alignment."""
    with open(exe, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    file_alignment = struct.unpack_from("<I", data, pe + 24 + 36)[0]
    sections = []
    at = pe + 24 + optional_size
    for i in range(count):
        name = data[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
        vsize, _, raw = struct.unpack_from("<III", data, at + 8)
        sections.append((name, raw, vsize))
        at += 40
    return sections, file_alignment, len(data)


def splash_bytes(exe):
    """The bytes of bitmap 134's resource data in EXE (0 when it has none)."""
    with open(exe, "rb") as f:
        image = f.read()
    return sum(r.size for r in pe_resources.resources(image) if r.type_name == 2 and r.name == 134)


def kb(n):
    return "%.1f" % (n / 1024.0) if n else ""


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8", errors="replace") as f:
        table = parse(f)
    if not table:
        sys.stderr.write("size_budget: no memory map in %s\n" % argv[1])
        return 1
    cols = [c for c in COLUMNS if any(c in row for row in table.values())]
    rows = sorted(table.items(), key=lambda kv: -sum(kv[1].values()))
    out = []
    if len(argv) == 3:
        sections, alignment, total = pe_sections(argv[2])
        out.append("The file: %d bytes (%.1f KiB); file alignment %d bytes." % (total, total / 1024.0, alignment))
        picture = splash_bytes(argv[2])
        if picture:
            rest = total - picture
            out.append("Without the splash picture (bitmap 134, %d bytes of resource data): %d bytes (%.1f KiB)."
                       % (picture, rest, rest / 1024.0))
        out.append("")
        out.append("| section | in the file (KiB) | in memory (KiB) |")
        out.append("|---|---:|---:|")
        for name, raw, vsize in sections:
            out.append("| `%s` | %s | %s |" % (name, kb(raw) or "0", kb(vsize) or "0"))
        headers = total - sum(raw for _, raw, _ in sections)
        out.append("| headers | %s | |" % (kb(headers) or "0"))
        out.append("")
    out.append("What the linker kept, by library and section (KiB; before rounding to the file alignment):")
    out.append("")
    out.append("| library | " + " | ".join("`%s`" % c if c != "other" else c for c in cols) + " | total |")
    out.append("|---|" + "---:|" * (len(cols) + 1))
    totals = {}
    for name, row in rows:
        for c in cols:
            totals[c] = totals.get(c, 0) + row.get(c, 0)
        out.append("| %s | %s | %s |" % (name, " | ".join(kb(row.get(c, 0)) for c in cols),
                                         kb(sum(row.values()))))
    out.append("| **all** | %s | **%s** |" % (" | ".join(kb(totals.get(c, 0)) for c in cols),
                                             kb(sum(totals.values()))))
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
