#!/usr/bin/env python3
"""Checks a built image against the VqString export list.

  check_exports.py exports IMAGE   IMAGE exports exactly the listed decorated
                                   names, and llvm-undname decodes them to
                                   exactly the signatures in expected_signatures.txt
  check_exports.py imports IMAGE MODULE
                                   IMAGE imports exactly the listed names, all
                                   from MODULE, and nothing else from it

Options: --readobj PATH, --undname PATH (default: the LLVM 14 tools).
"""
import argparse
import collections
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def read_list(name):
    with open(os.path.join(HERE, name)) as f:
        return [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]


def listed_names():
    return [line.split()[0] for line in read_list("vqstring_exports.txt")]


def readobj(tool, option, image):
    return subprocess.run([tool, option, image], capture_output=True, text=True,
                          check=True).stdout


def exported_names(tool, image):
    return re.findall(r"^\s*Name: (\S.*)$", readobj(tool, "--coff-exports", image), re.M)


def imported_names(tool, image):
    by_module = collections.defaultdict(list)
    module = None
    for line in readobj(tool, "--coff-imports", image).splitlines():
        m = re.match(r"^\s*Name: (\S+)$", line)
        if m:
            module = m.group(1)
            continue
        m = re.match(r"^\s*Symbol: (\S+) \(\d+\)$", line)
        if m:
            by_module[module].append(m.group(1))
    return by_module


def undecorate(tool, names):
    out = subprocess.run([tool], input="\n".join(names) + "\n", capture_output=True,
                         text=True, check=True).stdout
    # llvm-undname echoes each name, then its decoding, then a blank line.
    lines = [l for l in out.splitlines() if l.strip()]
    if len(lines) != 2 * len(names):
        sys.exit("llvm-undname gave %d lines for %d names" % (len(lines), len(names)))
    return dict(zip(lines[0::2], lines[1::2]))


def compare(what, actual, expected):
    """Multiset comparison; prints the differences. True when equal."""
    a, e = collections.Counter(actual), collections.Counter(expected)
    ok = True
    for name in sorted(e - a):
        print("%s: missing %s" % (what, name))
        ok = False
    for name in sorted(a - e):
        print("%s: unexpected %s" % (what, name))
        ok = False
    return ok


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=("exports", "imports"))
    p.add_argument("image")
    p.add_argument("module", nargs="?")
    p.add_argument("--readobj", default="llvm-readobj-14")
    p.add_argument("--undname", default="llvm-undname-14")
    args = p.parse_args()

    expected = listed_names()
    image = os.path.basename(args.image)
    if args.mode == "exports":
        names = exported_names(args.readobj, args.image)
        ok = compare(image + " exports", names, expected)
        decoded = undecorate(args.undname, names)
        ok = compare(image + " signatures", [decoded[n] for n in names],
                     read_list("expected_signatures.txt")) and ok
        summary = "%s exports %d names, decoded to the expected signatures" % (image, len(names))
    else:
        if not args.module:
            p.error("imports needs MODULE")
        modules = imported_names(args.readobj, args.image)
        ok = compare(image + " imports from " + args.module,
                     modules.get(args.module, []), expected)
        summary = "%s imports all %d names from %s" % (image, len(expected), args.module)
    if not ok:
        sys.exit(1)
    print(summary)


if __name__ == "__main__":
    main()
