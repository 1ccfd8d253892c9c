#!/usr/bin/env python3
"""Where the launcher's start-up goes: phases from Wine's timestamps.

    startup.py TRACE... > SUMMARY.json

Each TRACE is the stderr of one run of the launcher under
`bench/stamp` with WINEDEBUG=+timestamp,+relay and Wine's RelayInclude set to
the calls below (bench/speed.sh sets it): Wine then logs each of those calls
that the launcher makes, with the tick count on entry and return, and stamp
adds when the process was started and when it had ended, on the same clock.
Only calls made from the launcher's own code are used (their return address
lies in its image). The relay tracing itself costs a little on each traced
call; the phases are rough, their sum is the whole run.

stamp also samples the processor time of the launcher's threads while it runs
("cpu" lines); the processor time of a phase is the growth of those samples
between its marks (the last sample at or before each mark), and the rest of
the phase's time is waiting: for another process (Wine's server, the X server,
the runner), for the disk, or for a processor on a busy machine.

Prints, as JSON, for each phase the per-run durations and processor times in ms.
"""
import json
import re
import statistics
import sys

# The calls that mark the phases (also the RelayInclude list, see speed.sh).
MARKERS = ["FindWindowA", "CreateDialogParamA", "FindResourceA", "GetClientRect", "LoadIconA", "SetClassLongA",
           "EndPaint", "GetTempPathW", "GetDiskFreeSpaceExA", "LoadLibraryExA", "CreateFileA", "ReadFile",
           "CreateProcessW", "WaitForInputIdle", "DestroyWindow", "ExitProcess", "exit"]

# (name, what, from, to): each a (call, "Call"|"Ret", which) mark; which 0 = first, -1 = last.
PHASES = [
    ("process", "Wine starts the process: loads the executable and its DLLs (user32 and gdi32 set up the "
     "window system and the fonts), the C runtime starts, WinMain", ("start",), ("FindWindowA", "Call", 0)),
    ("open-setup", "looking for an open setup window", ("FindWindowA", "Call", 0), ("FindWindowA", "Ret", 0)),
    ("dialog", "the splash dialog is created (hidden): the template's font, the X11 driver and the window",
     ("FindWindowA", "Ret", 0), ("FindResourceA", "Call", 0)),
    ("picture", "the picture copied from the resource and its palette made", ("FindResourceA", "Call", 0),
     ("GetClientRect", "Call", 0)),
    ("fit", "the window fitted to the picture and shown at the 3/5 position", ("GetClientRect", "Call", 0),
     ("LoadIconA", "Call", 0)),
    ("icon", "the class icon loaded and set", ("LoadIconA", "Call", 0), ("SetClassLongA", "Ret", 0)),
    ("dialog-end", "the initialisation returns and the dialog's creation ends", ("SetClassLongA", "Ret", 0), ("CreateDialogParamA", "Ret", 0)),
    ("first-paint", "centred, pumping until the first paint is done", ("CreateDialogParamA", "Ret", 0),
     ("EndPaint", "Ret", 0)),
    ("free-space", "the token, the temp folder, whether the launcher is copied for the runner (its file and "
     "the folders above it checked), the free space", ("EndPaint", "Ret", 0), ("GetDiskFreeSpaceExA", "Ret", 0)),
    ("clock", "winmm loaded for the millisecond clock (with msacm32, ole32, combase and rpcrt4, which it "
     "imports), on first use by the unique names", ("LoadLibraryExA", "Call", 0), ("LoadLibraryExA", "Ret", 0)),
    ("unpack", "the names, the script, unpacking the six archives",
     ("LoadLibraryExA", "Ret", 0), ("ReadFile", "Call", 0)),
    ("copy", "an elevated run's copy of the launcher for the runner, from its first read: read, compared with "
     "the image, written, read back and compared; then the script's end",
     ("ReadFile", "Call", 0), ("CreateProcessW", "Call", 0)),
    ("create-process", "CreateProcessW of the runner", ("CreateProcessW", "Call", 0),
     ("CreateProcessW", "Ret", 0)),
    ("input-idle", "WaitForInputIdle: until the runner is idle (ours exits at once: until it has exited)",
     ("WaitForInputIdle", "Call", 0), ("WaitForInputIdle", "Ret", 0)),
    ("end", "the splash destroyed, the final wait, the C runtime's exit",
     ("WaitForInputIdle", "Ret", 0), ("ExitProcess", "Call", 0)),
    ("teardown", "Wine ends the process", ("ExitProcess", "Call", 0), ("end",)),
]

LINE = re.compile(r"^(\d+\.\d+):([0-9a-f]+):(Call|Ret) +[\w.]+\.(\w+)\(.*ret=([0-9a-f]{8})")


def parse(path):
    marks = {}
    start = end = None
    thread = None
    cpu = []   # (time s, processor ns so far)
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("stamp "):
                fields = line.split()
                start, end = float(fields[1]), float(fields[2])
                if len(fields) > 3:
                    cpu.append((end, int(fields[3])))
                continue
            if line.startswith("cpu "):
                _, t, ns = line.split()
                cpu.append((float(t), int(ns)))
                continue
            m = LINE.match(line)
            if not m:
                continue
            t, tid, kind, name, ret = float(m.group(1)), m.group(2), m.group(3), m.group(4), int(m.group(5), 16)
            if name not in MARKERS or not 0x400000 <= ret < 0x500000:
                continue
            if thread is None:
                thread = tid
            if tid != thread:
                continue
            # The picture's FindResourceA comes inside the dialog's creation; the option resource is looked
            # up with it before (in the same millisecond, often): only the calls from the dialog on count.
            if name == "CreateDialogParamA" and kind == "Call" and (name, kind) not in marks:
                marks.pop(("FindResourceA", "Call"), None)
                marks.pop(("FindResourceA", "Ret"), None)
            marks.setdefault((name, kind), []).append(t)
    # ReadFile: the launcher reads a file only to copy itself, after the unpacking. A run that makes no copy
    # has an empty copy phase.
    clock = marks.get(("LoadLibraryExA", "Ret"))
    reads = [t for t in marks.get(("ReadFile", "Call"), []) if clock and t >= clock[0]]
    marks[("ReadFile", "Call")] = reads or marks.get(("CreateProcessW", "Call"), [])
    # exit() of the C runtime comes from our code, ExitProcess from msvcrt's: take either.
    if ("ExitProcess", "Call") not in marks and ("exit", "Call") in marks:
        marks[("ExitProcess", "Call")] = marks[("exit", "Call")]
    return start, end, marks, cpu


def cpu_at(t, cpu):
    """Processor ms used by time t: the highest sample at or before it (samples may dip when a thread ends)."""
    best = 0
    for when, ns in cpu:
        if when > t + 1e-9:
            break
        best = max(best, ns)
    return best / 1e6


def at(mark, start, end, marks):
    if mark == ("start",):
        return start
    if mark == ("end",):
        return end
    name, kind, which = mark
    times = marks.get((name, kind))
    return times[which] if times else None


def main(paths):
    out = {"phases": [(n, what) for n, what, _, _ in PHASES], "runs": 0, "ms": {n: [] for n, _, _, _ in PHASES},
           "total": [], "cpu": {n: [] for n, _, _, _ in PHASES}, "cpu_total": []}
    for path in paths:
        start, end, marks, cpu = parse(path)
        if start is None:
            continue
        cpu.sort()
        spans = {}
        used = {}
        for name, _, a, b in PHASES:
            ta, tb = at(a, start, end, marks), at(b, start, end, marks)
            if ta is None or tb is None:
                break
            spans[name] = (tb - ta) * 1000.0
            used[name] = max(0.0, cpu_at(tb, cpu) - cpu_at(ta, cpu))
        else:
            for k, v in spans.items():
                out["ms"][k].append(v)
            out["total"].append((end - start) * 1000.0)
            out["runs"] += 1
            if cpu:
                for k, v in used.items():
                    out["cpu"][k].append(v)
                out["cpu_total"].append(cpu_at(end, cpu))
    json.dump(out, sys.stdout, indent=1)
    sys.stdout.write("\n")
    if out["runs"]:
        for n, _, _, _ in PHASES:
            c = out["cpu"][n]
            sys.stderr.write("%-15s %7.1f ms  cpu %s\n" % (n, statistics.median(out["ms"][n]),
                                                          "%.1f ms" % statistics.median(c) if c else "-"))
        sys.stderr.write("%-15s %7.1f ms (%d runs)\n" % ("total", statistics.median(out["total"]), out["runs"]))


if __name__ == "__main__":
    main(sys.argv[1:])
