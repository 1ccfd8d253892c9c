#!/usr/bin/env python3
"""Building a setup: `ovpack build` against makensis on the same payload,
back to back in one run: wall time, CPU time, peak memory, output size.

    build_bench.py --payload DIR --stub STUB --ovpack OVPACK [--before OVPACK]
                   [--maxrss MAXRSS] [--runs N] [--work DIR] [--jobs 1,2] [--random-mib N]

DIR is a payload folder (bench/payloads.py scale makes the fifty-fold one);
makensis installs the files of its six unpacked archives (bench/payloads.py
nsis), ovpack builds all eight. --before names an older ovpack to measure in
the same run; --jobs adds rows for ovpack with so many threads; --random-mib
adds files that neither compress nor repeat, to time the compression itself. Peak memory is bench/maxrss's (the tool's own resident set);
CPU is user + system time of the tool (and of maxrss, which only waits).
Prints a Markdown table, one row per tool and run.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def measure(maxrss, cmd):
    """(wall s, cpu s, peak KiB, exit code) of one run of cmd under maxrss."""
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        with open(os.devnull, "wb") as null:
            os.dup2(null.fileno(), 1)
            os.dup2(null.fileno(), 2)
        os.execv(maxrss, [maxrss, "--no-samples"] + cmd)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    cpu = usage.ru_utime + usage.ru_stime
    code = os.waitstatus_to_exitcode(status)
    return wall, cpu, usage.ru_maxrss, code


def files_and_bytes(folder):
    n = size = 0
    for dirpath, _dirs, names in os.walk(folder):
        for name in names:
            n += 1
            size += os.path.getsize(os.path.join(dirpath, name))
    return n, size


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--payload", required=True)
    ap.add_argument("--stub", required=True)
    ap.add_argument("--ovpack", required=True)
    ap.add_argument("--before")
    ap.add_argument("--maxrss", default=os.path.join("build", "bench", "tools", "maxrss"))
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--jobs", default="", help="also ovpack with --jobs N for each N of a comma list")
    ap.add_argument("--work", default=os.path.join("build", "bench", "build-bench"))
    ap.add_argument("--random-mib", type=int, default=0,
                    help="first add this many MiB of random files (4 MiB each) to a copy of the payload's BASE")
    args = ap.parse_args()
    maxrss = os.path.abspath(args.maxrss)
    if not os.path.exists(maxrss):
        os.makedirs(os.path.dirname(maxrss), exist_ok=True)
        subprocess.check_call(["cc", "-O2", "-o", maxrss, os.path.join(HERE, "maxrss.c")])
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    payload = os.path.abspath(args.payload)
    if args.random_mib:
        # Files that neither compress nor repeat: every byte goes through deflate.
        import random
        copy = os.path.join(work, "payload")
        shutil.copytree(payload, copy)
        rng = random.Random(1234)
        os.makedirs(os.path.join(copy, "BASE", "random"))
        for i in range(args.random_mib // 4):
            with open(os.path.join(copy, "BASE", "random", "data%03d.bin" % i), "wb") as fh:
                fh.write(rng.randbytes(4 << 20))
        payload = copy
    nsi = os.path.join(work, "payload.nsi")
    nsis_out = os.path.join(work, "nsis.exe")
    subprocess.check_call([sys.executable, os.path.join(HERE, "payloads.py"), "nsis", payload, nsi,
                           "--outfile", nsis_out], stdout=subprocess.DEVNULL)

    tools = []
    if args.before:
        tools.append(("ovpack build (before)", os.path.abspath(args.before), os.path.join(work, "before.exe")))
    tools.append(("ovpack build", os.path.abspath(args.ovpack), os.path.join(work, "after.exe")))
    for jobs in filter(None, args.jobs.split(",")):
        tools.append(("ovpack build --jobs " + jobs, os.path.abspath(args.ovpack), os.path.join(work, "jobs.exe"),
                      "--jobs", jobs))
    rows = []
    for run in range(args.runs):
        for label, tool, out, *extra in tools:
            cmd = [tool, "build", payload, "-o", out, "--stub", os.path.abspath(args.stub), "--quiet"] + extra
            wall, cpu, kib, code = measure(maxrss, cmd)
            if code != 0:
                sys.exit("build_bench: %s exited with %d" % (" ".join(cmd), code))
            rows.append((label, run + 1, wall, cpu, kib, os.path.getsize(out)))
            os.remove(out)
        wall, cpu, kib, code = measure(maxrss, ["/usr/bin/makensis", "-V1", nsi])
        if code != 0:
            sys.exit("build_bench: makensis exited with %d" % code)
        rows.append(("makensis", run + 1, wall, cpu, kib, os.path.getsize(nsis_out)))
        os.remove(nsis_out)

    n, size = files_and_bytes(payload)
    print("payload %s: %d files, %.1f MiB; load average before: %s; %d cores" % (
        payload, n, size / 1048576.0, open("/proc/loadavg").read().split()[0], os.cpu_count()))
    print()
    print("| tool | run | wall | CPU | peak memory | output |")
    print("|---|---|---|---|---|---|")
    for label, run, wall, cpu, kib, out in rows:
        print("| %s | %d | %.1f s | %.1f s | %.1f MB | %s bytes |" % (label, run, wall, cpu, kib * 1024 / 1e6,
                                                                      format(out, ",")))


if __name__ == "__main__":
    main()
