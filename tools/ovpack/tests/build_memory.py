#!/usr/bin/env python3
"""Peak memory of `ovpack pack` (or `build`, given a stub) on a large payload
of poorly compressible generated files: the archive is streamed through spool
files into the output, so the tool's peak resident set must stay far below
the output's size, whatever that size.

    build_memory.py OVPACK [SIZE_MIB] [LIMIT_MIB] [--stub OrvaneSetup-stub.exe]

A bound on memory, not a timing. SIZE_MIB of files (4 MiB each, every one
different) go into APPBASE, so the archive and the output are about SIZE_MIB.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bomb_memory import ovarc, peak_kib  # noqa: E402

ARCHIVES = ovarc.NAMES


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("size_mib", nargs="?", type=int, default=128)
    ap.add_argument("limit_mib", nargs="?", type=int, default=64)
    ap.add_argument("--stub")
    args = ap.parse_args()
    tool = os.path.abspath(args.tool)
    work = tempfile.mkdtemp(prefix="ovpack-memory-")
    try:
        payload = os.path.join(work, "payload")
        for name in ARCHIVES:
            os.makedirs(os.path.join(payload, name))
        rng = random.Random(4711)
        for i in range(max(1, args.size_mib // 4)):
            with open(os.path.join(payload, "APPBASE", "data%03d.bin" % i), "wb") as fh:
                fh.write(rng.randbytes(4 << 20))
        for name, size in (("Zelvan.exe", 4096), ("wait4pid.exe", 2048)):
            with open(os.path.join(payload, "SETUPBASE", name), "wb") as fh:
                fh.write(rng.randbytes(size))
        if args.stub:
            out = os.path.join(work, "Setup.exe")
            cmd = [tool, "build", payload, "-o", out, "--stub", os.path.abspath(args.stub), "--quiet"]
        else:
            out = os.path.join(work, "APPBASE.ovarc")
            cmd = [tool, "pack", os.path.join(payload, "APPBASE"), "-o", out, "--quiet"]
        code, kib = peak_kib(cmd)
        size = os.path.getsize(out) if os.path.exists(out) else 0
        ok = code == 0 and kib < args.limit_mib * 1024 and size > args.size_mib << 20
        print("%s of %d MiB: exit %d, output %d MiB, peak resident set %d MiB (limit %d MiB): %s"
              % (cmd[1], args.size_mib, code, size >> 20, kib >> 10, args.limit_mib, "ok" if ok else "FAIL"))
        leftovers = [f for f in os.listdir(work) if "ovpack-" in f]
        if leftovers:
            print("left beside the output: %s" % leftovers)
            ok = False
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
