#!/usr/bin/env python3
"""Peak memory of `ovpack extract` (and verify) on an inflation bomb: a small
archive whose one entry inflates to SIZE_MIB. The tool inflates piece by
piece, so its peak resident set must stay far below the entry's size.

    bomb_memory.py OVPACK [SIZE_MIB] [LIMIT_MIB]
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "lib"))
import ovarc  # noqa: E402


def bomb(size):
    c = zlib.compressobj(9)
    chunk = b"\0" * (1 << 20)
    stream = b"".join(c.compress(chunk) for _ in range(size >> 20)) + c.flush()
    return ovarc.write([(b"bomb.bin", None, stream, size)])


def peak_kib(cmd):
    """ru_maxrss of one child, run alone (getrusage of children keeps the largest)."""
    pid = os.fork()
    if pid == 0:
        with open(os.devnull, "wb") as null:
            os.dup2(null.fileno(), 1)
        os.execv(cmd[0], cmd)
    _, status, usage = os.wait4(pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss


def main():
    tool = os.path.abspath(sys.argv[1])
    size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 512
    limit_mib = int(sys.argv[3]) if len(sys.argv) > 3 else 128
    work = tempfile.mkdtemp(prefix="ovpack-bomb-")
    try:
        archive = os.path.join(work, "bomb.ovarc")
        with open(archive, "wb") as fh:
            fh.write(bomb(size_mib << 20))
        print("archive: %d KiB, its entry inflates to %d MiB" % (os.path.getsize(archive) >> 10, size_mib))
        failed = False
        for what, cmd in (("verify", [tool, "verify", archive]),
                          ("extract", [tool, "extract", archive, os.path.join(work, "out"), "--quiet"])):
            code, kib = peak_kib(cmd)
            ok = code == 0 and kib < limit_mib * 1024
            print("%s: exit %d, peak resident set %d MiB (limit %d MiB): %s" % (what, code, kib >> 10, limit_mib,
                                                                               "ok" if ok else "FAIL"))
            failed |= not ok
        out = os.path.join(work, "out", "bomb.bin")
        if not os.path.exists(out) or os.path.getsize(out) != size_mib << 20:
            print("extract did not write the whole entry")
            failed = True
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
