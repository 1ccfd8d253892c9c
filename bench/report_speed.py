"""BENCHMARKS.md sections on the start-up, the fifty-fold payload and the
largest payload (from bench/speed.sh's results); called by bench/report.py."""
import json
import os
import statistics


def _read(path, default=""):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return default


def _ms(v):
    return "%.0f ms" % v if v >= 100 else "%.1f ms" % v


def _mib(b):
    return "%.1f MiB" % (b / 1048576.0)


def _startup(results, w):
    warm = _read(os.path.join(results, "startup-warm.json"))
    cold = _read(os.path.join(results, "startup-cold.json"))
    if not warm:
        return
    warm = json.loads(warm)
    cold = json.loads(cold) if cold else {"runs": 0}
    if not warm.get("runs"):
        return
    w("## Where the launcher's start-up goes")
    w("")
    w("`ours` (reference payload) run under Wine's relay tracing of a dozen calls that mark the phases "
      "(`bench/startup.py`; Wine logs each such call the launcher makes with its tick count on entry and "
      "return, and `bench/stamp.c` adds when the `wine` process was started and when it had ended, on the same "
      "clock). Medians of %d runs with Wine's desktop held for the whole benchmark, as for every timed program "
      "above, and of %d runs without it, when the launcher's first window has to wait for Wine to start its "
      "desktop process (`explorer.exe`, what `bench/desktop.c` holds; on Windows the desktop is always there). "
      "The tracing costs a little on each traced call; the phases are rough, and the medians of the phases do "
      "not add up to the median of the whole." % (warm["runs"], cold.get("runs", 0)))
    w("")
    cpu = warm.get("cpu") or {}
    has_cpu = bool(warm.get("cpu_total"))
    if has_cpu:
        w("Beside each phase's time, the processor time the launcher's threads used in it (`bench/stamp.c` samples "
          "their `/proc` run times about every half millisecond); the rest of the phase is waiting: for Wine's "
          "server, the X server, the runner, the disk, or, on a busy machine, for a processor.")
        w("")
    w("| phase | what | desktop held | of it on the processor | desktop started by the launcher |")
    w("|---|---|---|---|---|")
    for name, what in warm["phases"]:
        a = warm["ms"].get(name) or []
        b = cold.get("ms", {}).get(name) or [] if cold.get("runs") else []
        c = cpu.get(name) or []
        w("| %s | %s | %s | %s | %s |" % (name, what, _ms(statistics.median(a)) if a else "-",
                                          _ms(statistics.median(c)) if c else "-",
                                          _ms(statistics.median(b)) if b else "-"))
    w("| **whole run** | from the start of `wine` to its end | **%s** | **%s** | **%s** |" % (
        _ms(statistics.median(warm["total"])),
        _ms(statistics.median(warm["cpu_total"])) if has_cpu else "-",
        _ms(statistics.median(cold["total"])) if cold.get("runs") else "-"))
    w("")


def _x50(results, sizes, w):
    text = _read(os.path.join(results, "x50"))
    rows = []
    for line in text.splitlines():
        f = line.split()
        if len(f) < 6:
            continue
        kv = dict(x.split("=", 1) for x in f[6:] if "=" in x)
        rows.append({"rss": int(f[0]) * 1024, "wall": float(f[1]), "exit": int(f[2]), "anon": int(f[4]) * 1024,
                     "file": int(f[5]) * 1024, "seen": kv.get("seen", "-1"), "polls": int(kv.get("polls", 0)),
                     "hung": int(kv.get("hung", 0)), "answer": int(kv.get("longest_answer_ms", 0))})
    if not rows:
        return
    unpacked = sizes.get("unpacked:x50", 0)
    files = sizes.get("files:x50", 0)
    image = sizes.get("ours-x50.exe", 0)
    w("## Fifty-fold payload")
    w("")
    w("`OrvaneSetup.exe` whose six unpacked archives hold every file of the reference payload fifty times "
      "(%s files, %s unpacked; the two archives it leaves packed as in the reference payload; executable %s), "
      "run %d times under `bench/maxrss.c` while `bench/hungwatch.c` watches the splash: every 50 ms it asks "
      "`IsHungAppWindow` (the system's verdict behind \"Not Responding\": the window's thread has not looked at "
      "its messages for 5 s), and from a second thread it keeps sending the splash `WM_NULL`, timing each answer. "
      "The longest answer is the longest stretch in which the splash could not have been repainted. The launcher handles waiting paint "
      "messages, and only those, after every entry and about every MiB inside one."
      % (format(files, ","), _mib(unpacked), _mib(image), len(rows)))
    w("")
    w("| run | exit | time | per MiB unpacked | private, sampled peak | peak resident set | watcher's polls | "
      "reported hung | longest answer |")
    w("|---|---|---|---|---|---|---|---|---|")
    for i, r in enumerate(rows, 1):
        w("| %d | %d | %s | %s | %s | %s | %s | %s | %s |" % (
            i, r["exit"], _ms(r["wall"]), _ms(r["wall"] / (unpacked / 1048576.0)) if unpacked else "-",
            _mib(r["anon"]), _mib(r["rss"]), r["polls"] if r["seen"] == "1" else "splash not seen",
            "%d of %d polls" % (r["hung"], r["polls"]), _ms(r["answer"])))
    w("")
    hung = sum(1 for r in rows if r["hung"])
    w("Median: %s, %s per MiB unpacked; the splash was reported hung in %d of %d runs; longest answer %s." % (
        _ms(statistics.median(r["wall"] for r in rows)),
        _ms(statistics.median(r["wall"] for r in rows) / (unpacked / 1048576.0)) if unpacked else "-",
        hung, len(rows), _ms(max(r["answer"] for r in rows))))
    w("")


def _largest(results, sizes, w):
    probe = []
    for line in _read(os.path.join(results, "image-probe")).splitlines():
        f = line.split()
        if len(f) == 2:
            probe.append((int(f[0]), int(f[1])))
    w("## Largest payload")
    w("")
    w("The launcher's payload is part of its image: Windows (and Wine) reserve the whole image in one piece of "
      "the process's address space before the first instruction runs, and the launcher reads its archives in "
      "place from the mapped image. What bounds a payload:")
    w("")
    w("- **The 32-bit address space.** The launcher is a 32-bit program without large-address awareness: 2 GiB "
      "of address space, shared by the image, the system's DLLs (user32, gdi32, the window system's driver and "
      "the fonts load after start), the heap and the stack. The image must fit in one free piece of it.")
    if probe:
        ok = [m for m, s in probe if s == 0]
        bad = [m for m, s in probe if s != 0]
        w("  Measured here under Wine with `bench/bigimage.c` (a program whose image is N MiB, which opens a "
          "window, loads a DLL late, allocates 16 MiB and reads its first and last page): %s." % "; ".join(
              "%d MiB %s" % (m, "starts" if s == 0 else "does not start (exit %d)" % s) for m, s in probe))
        if ok:
            w("  The largest that started: %d MiB%s." % (max(ok), (", the smallest that did not: %d MiB"
                                                                  % min(bad)) if bad else ""))
    w("  On Windows the system's DLLs of a 32-bit process are placed high in that range, and other software "
      "(security products, input methods) can map into it, so the free piece is smaller and varies: keep the "
      "whole launcher at most **1.5 GiB**, and count on 1 GiB to be safe everywhere. `ovpack build` refuses an "
      "image above 1 GiB (exit 9).")
    w("- **The PE format.** Sizes and offsets are 32-bit, and the image and every resource must lie below "
      "4 GiB; the address space above is the tighter bound.")
    w("- **One archive.** An archive is one resource (32-bit size) whose directory offset, entry offsets and "
      "sizes are 32-bit: below 4 GiB by its format, so in practice bounded by the image (1.5 GiB, less the rest "
      "of the payload and about 0.25 MiB of launcher). One entry's unpacked size is a 32-bit field: at most "
      "4 GiB - 1 byte.")
    w("- **The disk.** The launcher checks for 10 MB free, and for as much as the six archives unpack to; "
      "a temp drive that still fills up (a smaller folder quota) ends the launch in order (exit 3, nothing "
      "left behind).")
    w("- **Time.** Unpacking runs at the per-MiB rate of the fifty-fold row above; the splash stays painted "
      "throughout.")
    w("")


def sections(results, sizes, w):
    _startup(results, w)
    _x50(results, sizes, w)
    _largest(results, sizes, w)
