#!/usr/bin/env python3
"""The demo: one whole cycle of the built OrvaneSetup.exe under Wine, told.

    demo.py [--build-dir build/win32] [--out build/demo]

A user has downloaded the launcher and starts it with no arguments; the temp
folder is Wine's own. While the splash is up the demo saves a screenshot of
the screen (OUT/splash.png); then it tells what the launcher unpacked, the
clean-up script it wrote, the command line it started the setup runner with,
what the runner installed, and whether the temp folder is clean afterwards.
Exit code 0 when the cycle went as it should, 1 when not.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import payload as pl  # noqa: E402
from harness import ROOT, read_record, tree, winpath  # noqa: E402
from harness import Session  # noqa: E402


def size_text(n):
    return "%d bytes" % n if n < 10240 else "%.1f KB" % (n / 1024) if n < 1048576 else "%.1f MB" % (n / 1048576)


def list_files(files, indent="    ", limit=None):
    names = sorted(k for k, v in files.items() if v is not None)
    shown = names if limit is None or len(names) <= limit else names[:limit]
    for n in shown:
        print("%s%-52s %10s" % (indent, n.replace("/", "\\"), size_text(len(files[n]))))
    if len(shown) < len(names):
        print("%s... and %d more" % (indent, len(names) - len(shown)))


def run(build, out):
    out = os.path.abspath(out)
    os.makedirs(out, exist_ok=True)
    s = Session(build, work=out)
    if s.payload_dir is None:
        print("demo: this build packs no payload: nothing to demonstrate")
        return 1
    ok = True

    def fail(text):
        nonlocal ok
        ok = False
        print("  !! " + text)

    s.stop()
    s.unmap_drives()
    user_temp_win = s.temp_path()
    profile_win = user_temp_win[:user_temp_win.rstrip("\\").rfind("\\") + 1]   # the user's folder above Temp
    # Started as the default build asks (administrator: Wine's plain start is
    # elevated), the launcher unpacks under the system's temp folder.
    temp_win = "C:\\windows\\Temp\\"
    temp = os.path.join(s.drive_c, "windows", "temp")
    os.makedirs(temp, exist_ok=True)
    target = s.unix_path(profile_win + "AppData\\Local\\Orvane")
    # Leftovers of an earlier demo in this prefix go first: the demo starts clean.
    for old in glob.glob(os.path.join(temp, "OVGSetup*")) + glob.glob(os.path.join(temp, "[0-9]*.bat")):
        shutil.rmtree(old) if os.path.isdir(old) else os.unlink(old)
    shutil.rmtree(target, ignore_errors=True)
    downloads = s.unix_path(profile_win + "Downloads")
    os.makedirs(downloads, exist_ok=True)
    exe_win = profile_win + "Downloads\\OrvaneSetup.exe"
    shutil.copyfile(s.exe, s.unix_path(exe_win))
    for stale in ("splash.png", "runner-record.txt", "zelvan-record.txt", "events.txt", "pause", "handed-over"):
        p = os.path.join(out, stale)
        shutil.rmtree(p) if os.path.isdir(p) else os.path.exists(p) and os.unlink(p)
    pause = os.path.join(out, "pause")
    os.makedirs(pause)
    handed = os.path.join(out, "handed-over")
    temp_before = sorted(os.listdir(temp))

    archives = s.archives
    print("== Orvane Setup demo")
    print("launcher:     %s (%s), payload from %s" % (s.exe, size_text(len(s.image)), s.payload_dir))
    for name in pl.UNPACKED + pl.LEFT_PACKED:
        entries = archives.get(name, [])
        print("  archive %-13s %3d entries, %10s  %s" % (
            name, len(entries), size_text(sum(e.size for e in entries)),
            "unpacked by the launcher" if name in pl.UNPACKED else "left packed for the runner"))
    print("started as:   %s (no arguments), temp folder %s" % (exe_win, temp_win))

    env = {"OV_RECORD": winpath(os.path.join(out, "runner-record.txt")),
           "ZELVAN_RECORD": winpath(os.path.join(out, "zelvan-record.txt")),
           "E2E_EVENTS": winpath(os.path.join(out, "events.txt")),
           "E2E_PAUSE_DIR": winpath(pause),
           "E2E_SNAPSHOT_FROM": temp_win.rstrip("\\"), "E2E_SNAPSHOT_TO": winpath(handed)}
    started = time.monotonic()
    job = s.start_job(out, {"exe": exe_win, "env": env, "timeout_ms": "120000", "elevated": "1",
                            "await_file": winpath(os.path.join(handed, "done"))})

    # The hook holds the launcher right after the splash's first paint.
    shot = os.path.join(out, "splash.png")
    while not os.path.exists(os.path.join(pause, "painted")) and time.monotonic() - started < 60:
        time.sleep(0.05)
    if os.path.exists(os.path.join(pause, "painted")):
        r = subprocess.run(["import", "-window", "root", shot], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode == 0:
            print("splash:       up after %.1f s; screenshot saved to %s" % (time.monotonic() - started, shot))
        else:
            fail("screenshot failed: " + r.stdout.decode(errors="replace"))
    else:
        fail("the splash did not paint within 60 s")
    open(os.path.join(pause, "resume"), "w").close()

    report = s.finish_job(job, 180)
    print("launcher:     ended with exit code %s after %.1f s, %s message boxes" % (
        report["exit"], time.monotonic() - started, report["boxes"]))
    if report["exit"] != "0" or report["boxes"] != "0":
        fail("expected exit code 0 and no message box")
    if not s.idle(180):
        fail("the runner or the clean-up did not end within 180 s")

    real, stand_in = read_record(os.path.join(out, "runner-record.txt")), read_record(
        os.path.join(out, "zelvan-record.txt"))
    record = real or stand_in
    if record is None:
        fail("no setup runner started")
        return 1
    if real is None:
        # The build's stand-in runner records its start and installs nothing; the
        # files are still there, and the demo runs the clean-up as a runner would.
        files = tree(temp)
        files = {k: v for k, v in files.items() if k.split("/")[0] not in temp_before}
    else:
        snap = [d for d in os.listdir(handed) if d.lower() == "temp"] if os.path.isdir(handed) else []
        files = tree(os.path.join(handed, snap[0])) if snap else {}
        files = {k: v for k, v in files.items() if k.split("/")[0] not in temp_before}
    scripts = [k for k in files if k.endswith(".bat") and "/" not in k]
    dirs = sorted({k.split("/")[0] for k in files if k.startswith("OVGSetup")})
    print()
    print("== what the launcher put in %s" % temp_win)
    if len(scripts) != 1 or len(dirs) != 1:
        fail("expected one script and one extraction folder, found %s" % sorted({k.split("/")[0] for k in files}))
        return 1
    xdir = dirs[0]
    unpacked = {k[len(xdir) + 1:]: v for k, v in files.items() if k.startswith(xdir + "/") and k != xdir + "/"}
    # The launcher's own copy, handed over as ResourceFile (its folder is the user's).
    copy = unpacked.pop("OrvaneSetup.resources.exe", None)
    nfiles = sum(1 for v in unpacked.values() if v is not None)
    print("extraction folder %s%s\\: %d files, %s" % (
        temp_win, xdir, nfiles, size_text(sum(len(v) for v in unpacked.values() if v is not None))))
    list_files(unpacked, limit=20)
    want = {e.name.replace("\\", "/"): e.content for e in s.unpacked_entries()}
    got = {k: v for k, v in unpacked.items() if v is not None}
    print("  identical to the six unpacked archives: %s" % ("yes" if got == want else "NO"))
    print("  and the launcher's copy OrvaneSetup.resources.exe for ResourceFile= (%s), identical to the launcher: %s"
          % (size_text(len(copy)) if copy else "missing", "yes" if copy == s.image else "NO"))
    if copy != s.image:
        fail("the launcher's copy is missing or differs")
    if got != want:
        fail("the unpacked files differ from the archives")
    script = files[scripts[0]]
    print()
    print("== the clean-up script %s%s (%d lines, %d bytes, CR LF)" % (
        temp_win, scripts[0], script.count(b"\r\n"), len(script)))
    for line in script.decode("cp1252").split("\r\n")[:-1]:
        print("    " + line)
    print()
    print("== the setup runner (%s)" % ("Zelvan.exe of the payload" if real else "the build's stand-in Zelvan.exe"))
    print("command line:      " + record.get("CommandLine", "?"))
    print("current directory: " + record.get("CurrentDirectory", "?"))
    if real:
        print("ended with:        %s%s" % (record.get("Exit", "?"), "  (" + record["Error"] + ")" if "Error" in record else ""))
        installed = tree(target)
        count = sum(1 for v in installed.values() if v is not None)
        print()
        print("== installed into %sAppData\\Local\\Orvane: %d files, %s" % (
            profile_win, count, size_text(sum(len(v) for v in installed.values() if v is not None))))
        list_files(installed, limit=12)
        want = {}
        for name in pl.LEFT_PACKED:
            want.update({e.name.replace("\\", "/"): e.content for e in archives.get(name, [])})
        got = {k: v for k, v in installed.items() if v is not None and k != "install.log"}
        print("  identical to APPBASE and PHOTOUNINST: %s" % ("yes" if got == want else "NO"))
        if got != want or record.get("Exit") != "0":
            fail("the installation is not complete")
    else:
        script_win = temp_win + scripts[0]
        s.run_job(out, {"exe": "C:\\windows\\system32\\cmd.exe", "tail": '/c ""%s" 1"' % script_win,
                        "cwd": temp_win[:3]})
        s.idle()
        print("(the stand-in installs nothing and leaves the clean-up script alone; the demo ran it as")
        print(' the runner does: cmd /c ""%s" <runner\'s process id>")' % script_win)

    print()
    left = sorted(set(os.listdir(temp)) - set(temp_before))
    if left:
        fail("left behind in %s: %s" % (temp_win, ", ".join(left)))
    else:
        print("== afterwards %s holds nothing of the launch: no %s, no %s" % (temp_win, xdir, scripts[0]))
    s.stop()
    print()
    print("demo: %s" % ("the whole cycle went as it should" if ok else "something went wrong (see !! above)"))
    return 0 if ok else 1


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build", "win32"))
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "demo"))
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        raise SystemExit("demo: no DISPLAY")
    return run(args.build_dir, args.out)


if __name__ == "__main__":
    sys.exit(main())
