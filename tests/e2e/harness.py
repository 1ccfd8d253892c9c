"""Machinery of the end-to-end scenarios and the demo: the Wine session of
their own prefix, the helper program that plays the user, and the expectations
that follow from what the launcher carries (see e2e.py)."""
import difflib
import os
import shutil
import subprocess
import time

import payload as pl

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MiB = 1048576
PAGE = 4096

RUNNER_FORMAT = ('Zelvan.exe OVSetup SetupProgram=RADozed Wnd=Normal Server=None Wnd=Maximized '
                 'ResourceFile="%s" CleanUp="%s" %s')


class Skip(Exception):
    pass


class Checks:
    """Collects failed expectations; a scenario fails when any is left."""

    def __init__(self):
        self.failures = []

    def eq(self, what, got, want):
        if got == want:
            return True
        if isinstance(got, (str, bytes)) and isinstance(want, (str, bytes)) and len(repr(want)) > 80:
            g = got if isinstance(got, str) else got.decode("cp1252")
            w = want if isinstance(want, str) else want.decode("cp1252")
            diff = "\n".join(difflib.unified_diff(w.splitlines(True), g.splitlines(True), "expected", "got", lineterm=""))
            self.failures.append("%s differs:\n%s" % (what, diff))
        else:
            self.failures.append("%s: got %r, expected %r" % (what, got, want))
        return False

    def true(self, what, cond):
        if not cond:
            self.failures.append(what)
        return bool(cond)


def winpath(unix):
    """The Windows name of a host path, through Wine's Z: drive."""
    return "Z:" + os.path.abspath(unix).replace("/", "\\")


def tree(folder):
    """{relative path with '/': bytes, or None for a directory} of everything below folder."""
    out = {}
    if not os.path.isdir(folder):
        return out
    for dirpath, dirnames, filenames in os.walk(folder):
        for d in dirnames:
            out[os.path.relpath(os.path.join(dirpath, d), folder) + "/"] = None
        for f in filenames:
            full = os.path.join(dirpath, f)
            with open(full, "rb") as fh:
                out[os.path.relpath(full, folder)] = fh.read()
    return out


def describe_tree_diff(got, want):
    lines = []
    for k in sorted(set(got) | set(want)):
        if k not in want:
            lines.append("  unexpected: " + k)
        elif k not in got:
            lines.append("  missing:    " + k)
        elif got[k] != want[k]:
            lines.append("  different:  " + k)
    return "\n".join(lines[:40]) + ("\n  ..." if len(lines) > 40 else "")


def check_tree(c, what, got, want):
    if got != want:
        c.failures.append("%s not as expected:\n%s" % (what, describe_tree_diff(got, want)))
        return False
    return True


def read_report(path):
    """The helper's report: {key: text}, boxes as a list of {field: text}."""
    with open(path, "rb") as fh:
        raw = fh.read().decode("cp1252")
    values = {}
    for line in raw.split("\n"):
        if "=" not in line:
            continue
        k, v = line.split("=", 1)
        out, i = [], 0
        while i < len(v):
            if v[i] == "\\" and i + 1 < len(v):
                out.append({"n": "\n", "r": "\r", "\\": "\\"}.get(v[i + 1], v[i + 1]))
                i += 2
            else:
                out.append(v[i])
                i += 1
        values[k] = "".join(out)
    boxes = []
    for i in range(int(values.get("boxes", "0"))):
        p = "box.%d." % i
        boxes.append({k[len(p):]: v.replace("\r", "") for k, v in values.items() if k.startswith(p)})
    values["box_list"] = boxes
    return values


def read_record(path):
    """A runner's record: key=value lines, CR LF; repeated keys keep the last value."""
    if not os.path.exists(path):
        return None
    rec = {}
    with open(path, "rb") as fh:
        for line in fh.read().decode("cp1252").split("\r\n"):
            if "=" in line:
                k, v = line.split("=", 1)
                rec[k] = v
    return rec


class Session:
    """The scenarios' Wine prefix and the tools around it."""

    def __init__(self, build, verbose=False, work=None):
        self.build = os.path.abspath(build)
        self.verbose = verbose
        self.exe = os.path.join(self.build, "OrvaneSetup.exe")
        self.helper = os.path.join(self.build, "tests", "e2e", "e2e_helper.exe")
        self.work = os.path.abspath(work or os.path.join(self.build, "e2e"))
        self.prefix = os.path.join(self.work, "wineprefix")
        self.locales = os.path.join(self.work, "locales")
        for f in (self.exe, self.helper):
            if not os.path.exists(f):
                raise SystemExit("e2e: %s is missing; build the win32 tree first" % f)
        # The folder the build packed: its own reference payload, or ORVANE_PAYLOAD_DIR.
        self.payload_dir = self._cache_value("OV_PAYLOAD_SOURCE") or self._cache_value("ORVANE_PAYLOAD_DIR") or None
        self.image = open(self.exe, "rb").read()
        self.archives = pl.archives(self.image)
        os.makedirs(self.work, exist_ok=True)
        # A copy of the build tree's template prefix: each test that runs a
        # session of its own may run beside the others.
        subprocess.run(["bash", os.path.join(ROOT, "cmake", "wine-prefix.sh"), self.prefix,
                        os.path.join(self.build, "wineprefix-template")], env=self.env(), check=True)

    def _cache_value(self, name):
        try:
            with open(os.path.join(self.build, "CMakeCache.txt")) as fh:
                for line in fh:
                    if line.startswith(name + ":"):
                        return line.split("=", 1)[1].strip()
        except OSError:
            pass
        return None

    def env(self, extra=None):
        e = dict(os.environ)
        for k in [k for k in e if k.startswith("LC_") or k in ("LANG", "LANGUAGE", "LOCPATH")]:
            del e[k]
        e.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEARCH="win32",
                 WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
        if extra:
            e.update(extra)
        return e

    def log(self, text):
        if self.verbose:
            print("    " + text, flush=True)

    # --- the Wine session -------------------------------------------------
    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env(), stderr=subprocess.DEVNULL)
        self.idle(30)

    def idle(self, timeout=120):
        """Waits until every program of the session has ended; False when they did not."""
        try:
            subprocess.run(["wineserver", "-w"], env=self.env(), timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            subprocess.run(["wineserver", "-k"], env=self.env(), stderr=subprocess.DEVNULL)
            return False

    def unmap_drives(self):
        dd = os.path.join(self.prefix, "dosdevices")
        for name in os.listdir(dd):
            if len(name) == 2 and name[1] == ":" and name[0] not in "cz":
                os.unlink(os.path.join(dd, name))

    def map_drive(self, letter, folder):
        link = os.path.join(self.prefix, "dosdevices", letter.lower() + ":")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(folder, link)

    @property
    def drive_c(self):
        return os.path.join(self.prefix, "drive_c")

    # --- programs -----------------------------------------------------------
    def start_job(self, work, job, env=None):
        """Starts e2e_helper with a job (see e2e_helper.cpp); finish_job waits for its report."""
        job = dict(job)
        # Wine elevates every process: a scenario about the user's temp folder
        # runs the launcher without rights (its limited linked token); only
        # elevated=1 starts it as Wine gives it, elevated.
        if job.pop("elevated", "0") != "1":
            job["unelevated"] = "1"
        stamp = time.monotonic_ns()
        out = os.path.join(work, "report-%d.txt" % stamp)
        job["out"] = winpath(out)
        lines = []
        for k, v in job.items():
            if k == "env":
                lines += ["env=%s=%s" % kv for kv in v.items()]
            else:
                lines.append("%s=%s" % (k, v))
        jobfile = os.path.join(work, "job-%d.txt" % stamp)
        with open(jobfile, "wb") as fh:
            fh.write(("\r\n".join(lines) + "\r\n").encode("utf-8" if job.get("utf8") == "1" else "cp1252"))
        self.log("job: " + " | ".join(lines))
        proc = subprocess.Popen(["wine", self.helper, "run", winpath(jobfile)], env=self.env(env),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return proc, out

    def finish_job(self, started, timeout=120):
        proc, out = started
        try:
            output, _ = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            output, _ = proc.communicate()
            raise AssertionError("e2e_helper did not finish within %d s" % timeout)
        if proc.returncode != 0 or not os.path.exists(out):
            raise AssertionError("e2e_helper failed (%d): %s" % (proc.returncode, output.decode(errors="replace")))
        report = read_report(out)
        self.log("report: %r" % {k: v for k, v in report.items() if k != "box_list"})
        return report

    def run_job(self, work, job, env=None, timeout=120):
        """Runs e2e_helper with a job and returns its report."""
        return self.finish_job(self.start_job(work, job, env), timeout)

    def temp_path(self):
        """GetTempPathA as programs of this prefix get it, with no TMP of ours."""
        r = subprocess.run(["wine", self.helper, "temppath"], env=self.env(), stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=60)
        return r.stdout.decode("cp1252").strip()

    def short_path(self, win):
        """GetShortPathNameW of an existing path (any script) as programs of this
        prefix get it, in ANSI; None when it has no form that ANSI holds."""
        r = subprocess.run(["wine", self.helper, "shortpath", win.encode("utf-8").hex()], env=self.env(),
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        return r.stdout.decode("cp1252").strip() if r.returncode == 0 else None

    def unix_path(self, win):
        """The host path of a C: or Z: path of this prefix."""
        drive, rest = win[0].upper(), win[3:].replace("\\", "/")
        base = {"C": self.drive_c, "Z": "/"}[drive]
        return os.path.join(base, rest)

    def langid(self, env):
        r = subprocess.run(["wine", self.helper, "langid"], env=self.env(env), stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=60)
        fields = dict(kv.split("=") for kv in r.stdout.decode().split())
        return int(fields["user"], 16), int(fields["system"], 16), int(fields["acp"])

    def locale_env(self, name):
        """LANG/LC_ALL for a locale compiled into the scenarios' own LOCPATH."""
        target = os.path.join(self.locales, name + ".UTF-8")
        if not os.path.exists(os.path.join(target, "LC_MESSAGES")):
            os.makedirs(self.locales, exist_ok=True)
            r = subprocess.run(["localedef", "-i", name, "-f", "UTF-8", target],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if not os.path.exists(os.path.join(target, "LC_MESSAGES")):
                raise AssertionError("localedef %s failed: %s" % (name, r.stdout.decode(errors="replace")))
        return {"LANG": name + ".UTF-8", "LC_ALL": name + ".UTF-8", "LOCPATH": self.locales}

    # --- what the launcher carries -----------------------------------------
    def unpacked_entries(self):
        entries = []
        for name in pl.UNPACKED:
            entries += self.archives.get(name, [])
        return entries


class Scenario:
    """One scenario's folders, drives and mounts; cleaned up when it ends."""

    def __init__(self, session, name):
        self.s = session
        self.name = name
        self.work = os.path.join(session.work, name)
        self.mounts = []
        self.case = 0
        self.c = Checks()

    def __enter__(self):
        self.s.stop()
        self._unmount_below(self.work)
        if os.path.exists(self.work):
            shutil.rmtree(self.work)
        os.makedirs(self.work)
        self.s.unmap_drives()
        return self

    def __exit__(self, *exc):
        self.s.stop()
        for m in reversed(self.mounts):
            subprocess.run(["umount", m], stderr=subprocess.DEVNULL)
        self.s.unmap_drives()
        return False

    @staticmethod
    def _unmount_below(folder):
        try:
            with open("/proc/mounts") as fh:
                points = [line.split()[1] for line in fh]
        except OSError:
            return
        for p in sorted(points, reverse=True):
            if p.startswith(folder + "/"):
                subprocess.run(["umount", p], stderr=subprocess.DEVNULL)

    def folder(self, *parts):
        p = os.path.join(self.work, *parts)
        os.makedirs(p, exist_ok=True)
        return p

    def drive(self, letter, name=None):
        """A fresh folder mapped as drive `letter`."""
        d = self.folder(name or "drive_" + letter.lower())
        self.s.map_drive(letter, d)
        return d

    def small_drive(self, letter, size, inodes=None, read_only=False):
        """A tmpfs of `size` bytes (whole pages), and at most `inodes` files and
        folders (its root included) when given, mapped as drive `letter`;
        read-only if asked (root writes to a read-only mount no more than anyone)."""
        d = self.folder("mnt_%s_%d_%s" % (letter.lower(), size, inodes))
        options = "size=%d,mode=0777" % size + (",nr_inodes=%d" % inodes if inodes else "")
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", d],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            raise Skip("cannot mount a tmpfs (%s)" % r.stdout.decode(errors="replace").strip())
        self.mounts.append(d)
        if read_only:
            subprocess.run(["mount", "-o", "remount,ro", d], check=True)
        st = os.statvfs(d)
        free = st.f_bavail * st.f_frsize
        if free != size:
            raise AssertionError("tmpfs of %d bytes reports %d free" % (size, free))
        self.s.map_drive(letter, d)
        return d

    def place_launcher(self, drive_dir, image=None, folder="Downloads"):
        """The launcher as a user has it: E:\\Downloads\\OrvaneSetup.exe (or in another folder)."""
        d = os.path.join(drive_dir, folder)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "OrvaneSetup.exe"), "wb") as fh:
            fh.write(image if image is not None else self.s.image)
        return folder + "\\OrvaneSetup.exe"

    def records(self):
        """Environment for one launch: where either runner records its start, and
        the hooks' event log; each launch of a scenario has files of its own."""
        self.case += 1
        d = self.folder("launch-%d" % self.case)
        self.stand_in_record = os.path.join(d, "zelvan-record.txt")
        self.runner_record = os.path.join(d, "runner-record.txt")
        self.events_file = os.path.join(d, "events.txt")
        return {"ZELVAN_RECORD": winpath(self.stand_in_record), "OV_RECORD": winpath(self.runner_record),
                "E2E_EVENTS": winpath(self.events_file)}

    def events(self):
        if not os.path.exists(self.events_file):
            return []
        with open(self.events_file, "rb") as fh:
            return fh.read().decode().split()

    def runner(self):
        """('real', record), ('stand-in', record) or (None, None): which runner the launcher started."""
        real, stand_in = read_record(self.runner_record), read_record(self.stand_in_record)
        if real is not None and stand_in is not None:
            self.c.failures.append("both runners recorded a start")
        if real is not None:
            return "real", real
        if stand_in is not None:
            return "stand-in", stand_in
        return None, None


# --- expectations -------------------------------------------------------------

def expected_layout(entries, extraction_dir, created_before=()):
    """What the unpacking leaves: the files (name -> bytes, '/'-separated, below the
    extraction directory) and the created directories, newest first, as full paths."""
    files = {}
    created = list(created_before) + [extraction_dir.rstrip("\\")]
    made = set()
    for e in entries:
        parts = e.name.split("\\")
        for i in range(1, len(parts)):
            rel = "\\".join(parts[:i])
            if rel not in made:
                made.add(rel)
                created.append(extraction_dir + rel)
        files[e.name.replace("\\", "/")] = e.content
    for rel in made:
        files[rel.replace("\\", "/") + "/"] = None
    return files, list(reversed(created))


def batch_path(path):
    """A path as the clean-up script holds it: plain ASCII as it is; beyond ASCII in
    the OEM code page (437 here), which the command interpreter reads batch files in;
    '%' doubled, and in double quotes when a blank or one of & ^ ( ) , ; = is in it."""
    raw = path.encode("cp437") if any(ord(ch) >= 0x80 for ch in path) else path.encode("ascii")
    raw = raw.replace(b"%", b"%%")
    if any(ch in raw for ch in b" \t&^(),;="):
        raw = b'"' + raw + b'"'
    return raw


def expected_script(extraction_dir, entries, created_newest_first, script_path, temp_chain=0, extra=()):
    """The clean-up script; the last temp_chain directories of the list (a temp folder
    the launcher created) are removed on the script's own line, after it. extra: files
    the launcher put in the extraction folder after the entries (its own copy)."""
    own = created_newest_first[:len(created_newest_first) - temp_chain]
    chain = created_newest_first[len(own):]
    lines = [b"cd \\", batch_path(extraction_dir + "wait4pid") + b" %1"]
    lines += [b"del " + batch_path(extraction_dir + e.name) for e in entries]
    lines += [b"del " + batch_path(extraction_dir + name) for name in extra]
    lines += [b"rmdir " + batch_path(d) for d in own]
    lines += [b"del " + batch_path(script_path) + b"".join(b" & rmdir " + batch_path(d) for d in chain)]
    return b"\r\n".join(lines) + b"\r\n"
