#!/usr/bin/env python3
"""Reliability campaign: the built OrvaneSetup.exe under Wine, against damaged
payloads, temp folders that cannot take the files, names outside the ANSI
code page and runners that cannot be started.

    campaign.py --build-dir build/win32 --out DIR [--results FILE] [--prefix DIR] [corruption] [faults] [handover]

corruption: launcher copies whose OVARC resources were changed in place, byte
            by byte, on the reference payload the build packed.
faults:     the unchanged launcher with a temp folder that fills up, is
            read-only, cannot take a name, or has no free name left.
handover:   names outside the ANSI code page, a temp folder that does not
            exist yet, and a runner the system refuses to start.

Every case runs the launcher once in one Wine session of the campaign's own
prefix (BUILD/tests/campaign/wineprefix, or --prefix; a copy of the build's
template prefix) and checks the orderly end: the
documented exit code, never a crash; exactly one message box with the
expected text and the error icon (answered by ov_boxwatch.exe); no setup
runner started (the runner writes the file named by OV_RECORD when it starts);
nothing written outside the extraction folder and nothing left in the temp
folder (the Wine C: drive, the temp folder and any drive of the case are
listed before and after); the runner's target folder still absent.

Writes DIR/results.md (the table) and, with --results, the same to FILE.
Exit code: 0 all cases as expected, 1 a case failed, 77 every case skipped.
"""
import argparse
import contextlib
import ctypes
import ctypes.util
import os
import shutil
import struct
import subprocess
import select
import sys
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "lib"))
import ovarc  # noqa: E402
import pe_resources  # noqa: E402

# The orderly end's messages (English), formatted with the temp path.
MESSAGES = {
    2: "This setup program is damaged and cannot continue.\nPlease download it again.\n\nNothing has been "
       "installed and nothing was left in %s.",
    3: "Setup could not write its files to %s.\nThe disk may be full or write-protected.\n\nNothing has been "
       "installed and nothing was left behind.",
    # The middle is the system's own text for the refusal.
    4: "The setup program could not be started:\n%s\n\nNothing has been installed and nothing was left in %s.",
}
MEANING = {0: "ok", 1: "free space short", 2: "payload damaged", 3: "cannot write", 4: "runner not started"}
UNPACKED = ovarc.UNPACKED
# The last file of the last unpacked archive: when it appears, the hand-over is next.
LAST_UNPACKED = "version.ini"
CRASH_SIGNS = ("Unhandled exception", "Unhandled page fault", "abnormal program termination",
               "terminate called", "Runtime Error", "starting debugger")
RUN_TIMEOUT = 60
# Root passes every permission check; the Wine session runs without that
# power so that a folder's mode bits count, as an ACL would on Windows.
DROP_ROOT_POWERS = ["setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner"]


def win_path(host_path):
    """The Z: path of a host path (Z: is the host's root in a Wine prefix)."""
    return "Z:" + os.path.abspath(host_path).replace("/", "\\")


# ---------------------------------------------------------------- inotify --

class TreeWatch:
    """Files and folders made and removed below a folder while a case runs, so
    the table can show how far a run got before it ended and that it took
    everything back. A thread follows the inotify events and watches every new
    folder as it appears (and lists it, for what came before the watch)."""
    IN_CREATE, IN_DELETE, IN_MOVED_FROM, IN_MOVED_TO, IN_ISDIR = 0x100, 0x200, 0x40, 0x80, 0x40000000
    MASK = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO

    def __init__(self, path):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.root = path
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        self.dirs = {}
        self.made = {}        # path -> is a folder, in order of appearance
        self.removed = set()
        self.ok = self.fd >= 0 and self._watch(path, initial=True)
        self.stopping = False
        self.thread = threading.Thread(target=self._loop, daemon=True)
        if self.ok:
            self.thread.start()

    def _watch(self, path, initial=False):
        wd = self.libc.inotify_add_watch(self.fd, path.encode(), self.MASK)
        if wd < 0:
            return False
        self.dirs[wd] = path
        if not initial:
            try:
                for e in os.scandir(path):
                    self._made(e.path, e.is_dir(follow_symlinks=False))
            except OSError:
                pass
        return True

    def _made(self, path, is_dir):
        if path not in self.made:
            self.made[path] = is_dir
            if is_dir:
                self._watch(path)

    def _drain(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return
            pos = 0
            while pos < len(data):
                wd, mask, _cookie, n = struct.unpack_from("iIII", data, pos)
                name = data[pos + 16:pos + 16 + n].rstrip(b"\0").decode("utf-8", "replace")
                pos += 16 + n
                if wd not in self.dirs or not name:
                    continue
                path = os.path.join(self.dirs[wd], name)
                if mask & (self.IN_CREATE | self.IN_MOVED_TO):
                    self._made(path, bool(mask & self.IN_ISDIR))
                else:
                    self.removed.add(path)

    def _loop(self):
        while not self.stopping:
            select.select([self.fd], [], [], 0.02)
            self._drain()

    def summary(self):
        self.stopping = True
        if self.ok:
            self.thread.join()
            self._drain()
        os.close(self.fd)
        if not self.made:
            return "nothing"
        top = [p for p in self.made if os.path.dirname(p) == self.root]
        files = sum(1 for p, d in self.made.items() if not d and os.path.dirname(p) != self.root)
        folders = sum(1 for p, d in self.made.items() if d and os.path.dirname(p) != self.root)
        kept = [p for p in self.made if p not in self.removed and os.path.lexists(p)]
        names = []
        for p in top:
            n = os.path.basename(p)
            if self.made[p]:
                n += "\\ (%d files, %d folders inside)" % (files, folders)
            names.append(n)
        text = ", ".join(names)
        if kept:
            text += "; still there: %d" % len(kept)
        else:
            text += "; all removed"
        return text


# -------------------------------------------------------------- snapshots --

def snapshot(roots, skip=()):
    """path -> (kind, size, mtime, link) for everything below the roots;
    directory times are left out (a folder's time changes when a name inside
    comes and goes, which is no leftover)."""
    out = {}
    skip = tuple(os.path.abspath(s) for s in skip)
    for root in roots:
        if not os.path.lexists(root):
            continue
        for base, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if os.path.join(base, d) not in skip]
            for name in dirs + files:
                p = os.path.join(base, name)
                st = os.lstat(p)
                if os.path.islink(p):
                    out[p] = ("link", 0, 0, os.readlink(p))
                elif name in dirs:
                    out[p] = ("dir", 0, 0, "")
                else:
                    out[p] = ("file", st.st_size, st.st_mtime_ns, "")
    return out


def compare(before, after, shorten):
    """What differs, shortest first: a new or gone folder stands for
    everything inside it."""
    changes = []
    covered = []
    for p in sorted(set(before) | set(after)):
        if any(p.startswith(c + "/") for c in covered):
            continue
        if p not in before or p not in after:
            kind = "new" if p not in before else "gone"
            entry = after.get(p) or before.get(p)
            if entry[0] == "dir":
                side = after if kind == "new" else before
                inside = sum(1 for q in side if q.startswith(p + "/"))
                changes.append("%s %s\\ (%d inside)" % (kind, shorten(p), inside))
                covered.append(p)
            else:
                changes.append("%s %s" % (kind, shorten(p)))
        elif before[p] != after[p]:
            changes.append("changed " + shorten(p))
    return changes


# ---------------------------------------------------------------- session --

class Session:
    """One Wine session in the campaign's prefix, with ov_boxwatch answering boxes."""

    def __init__(self, build_dir, out, prefix=None):
        self.build_dir = os.path.abspath(build_dir)
        self.out = os.path.abspath(out)
        self.prefix = os.path.abspath(prefix or os.path.join(self.build_dir, "tests", "campaign", "wineprefix"))
        self.drive_c = os.path.join(self.prefix, "drive_c")
        self.area = os.path.join(self.drive_c, "ovcampaign")
        self.area_win = "C:\\ovcampaign"
        self.target = os.path.join(self.area, "target")
        self.target_win = self.area_win + "\\target"
        self.record = os.path.join(self.out, "record.txt")
        self.box_log = os.path.join(self.out, "boxes.log")
        self.stop_file = os.path.join(self.out, "boxwatch.stop")
        self.boxwatch = os.path.join(self.build_dir, "tests", "campaign", "ov_boxwatch.exe")
        # Wine elevates every process, and an elevated launcher unpacks under the
        # system's temp folder whatever TMP says; every case here is about the
        # user's temp folder, so the launcher runs without rights (its limited
        # linked token), as a user's unelevated start would.
        self.unelevated = os.path.join(self.build_dir, "tests", "e2e", "ov_unelevated.exe")
        self.launcher = os.path.join(self.build_dir, "OrvaneSetup.exe")
        self.watcher = None
        self.root = os.geteuid() == 0
        # Without the power to drop root's override (no CAP_SETPCAP) the
        # session runs as it is, and a folder's mode bits cannot be tested.
        self.drop_ok = self.root and subprocess.run(DROP_ROOT_POWERS + ["true"],
                                                    stderr=subprocess.DEVNULL).returncode == 0
        env = dict(os.environ)
        for k in ("LC_ALL", "LC_MESSAGES", "LANGUAGE"):
            env.pop(k, None)
        env.update(WINEPREFIX=self.prefix, WINEARCH="win32", WINEDEBUG="-all", LANG="C.UTF-8",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env = env

    def drop(self):
        return DROP_ROOT_POWERS if self.drop_ok else []

    def wine(self, args, **kw):
        cmd = self.drop() + ["wine"] + args
        return subprocess.run(cmd, env=self.env, **kw)

    def start(self):
        os.makedirs(self.out, exist_ok=True)
        subprocess.run(["bash", os.path.join(ROOT, "cmake", "wine-prefix.sh"), self.prefix,
                        os.path.join(self.build_dir, "wineprefix-template")], env=self.env, check=True)
        marker = os.path.join(self.prefix, ".ov-campaign")
        if not os.path.exists(marker):
            # A crash must end the process with its exception code, not wait
            # behind a crash dialog.
            subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
                            "/t", "REG_DWORD", "/d", "0", "/f"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            subprocess.run(["wineserver", "-w"], env=self.env)
            open(marker, "w").close()
        self.stop()
        self.start_watcher()

    def start_watcher(self):
        for p in (self.stop_file, self.box_log):
            if os.path.exists(p):
                os.remove(p)
        cmd = self.drop() + ["wine", self.boxwatch, "watch", win_path(self.box_log),
                                                         win_path(self.stop_file)]
        self.watcher = subprocess.Popen(cmd, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 60
        while time.time() < deadline:
            if os.path.exists(self.box_log) and "ready" in open(self.box_log).read():
                return
            time.sleep(0.1)
        raise RuntimeError("ov_boxwatch did not start")

    def stop(self):
        if self.watcher:
            open(self.stop_file, "w").close()
            try:
                self.watcher.wait(10)
            except subprocess.TimeoutExpired:
                self.watcher.kill()
                self.watcher.wait()
            self.watcher = None
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)

    def restart(self):
        self.stop()
        self.start_watcher()

    def short_path(self, path_win):
        """The short form of a path, as GetShortPathNameW gives it in this prefix."""
        name = os.path.join(self.out, "short.txt")
        with open(name, "w", encoding="utf-8") as f:
            f.write(path_win)
        p = self.wine([self.boxwatch, "short", win_path(name)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                      timeout=RUN_TIMEOUT)
        if p.returncode != 0:
            raise RuntimeError("no short form of %s: %s" % (path_win, p.stderr.decode("latin-1").strip()))
        return p.stdout.decode("utf-8")

    def box_log_size(self):
        return os.path.getsize(self.box_log)

    def boxes_since(self, offset):
        with open(self.box_log, "rb") as f:
            f.seek(offset)
            lines = f.read().decode("latin-1").splitlines()
        boxes = []
        for line in lines:
            if not line.startswith("box "):
                continue
            head, _, text = line.partition(" text=")
            fields = dict(kv.split("=", 1) for kv in head.split()[2:])
            fields["text"] = (text.replace("\\\\", "\0").replace("\\n", "\n").replace("\\r", "\r")
                              .replace("\\t", "\t").replace("\0", "\\"))
            boxes.append(fields)
        return boxes

    def run_launcher(self, exe_win, tmp_win, tail=None):
        """Runs the launcher with TMP and TEMP set; returns (exit code or None when
        it hung, stderr text). With a tail (more arguments), ov_boxwatch starts it:
        cmd takes no line longer than 8191 characters."""
        if tail is None:
            # No quotes: Wine would pass them on escaped, and cmd would not find the program.
            # (A blank inside set's value is fine: the value ends at &&.)
            if " " in exe_win + self.record + self.unelevated:
                raise RuntimeError("the campaign's paths must not hold blanks")
            args = ["cmd", "/c", "set TMP=%s&& set TEMP=%s&& set OV_RECORD=%s&& %s %s /S /D=%s"
                    % (tmp_win, tmp_win, win_path(self.record), win_path(self.unelevated), exe_win,
                       self.target_win)]
        else:
            job = os.path.join(self.out, "start.job")
            with open(job, "w", encoding="utf-8") as f:
                f.write("env TMP=%s\nenv TEMP=%s\nenv OV_RECORD=%s\nunelevated\nline \"%s\" /S /D=%s %s\n"
                        % (tmp_win, tmp_win, win_path(self.record), exe_win, self.target_win, tail))
            args = [self.boxwatch, "start", win_path(job)]
        try:
            p = self.wine(args, cwd=self.area, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired as e:
            self.restart()
            return None, (e.stderr or b"").decode("latin-1")
        return p.returncode, p.stderr.decode("latin-1")


# ------------------------------------------------------------------ cases --

class Case:
    """name; changed: what the case changed (text); expect: acceptable exit codes;
    runner: True when the runner is meant to start (control cases);
    note: why an outcome other than 2/3 is right, for the table;
    known: a known fault outside the launcher, reported but not failed."""

    def __init__(self, name, changed, expect, runner=False, note="", known="", **kw):
        self.name, self.changed, self.expect, self.runner = name, changed, expect, runner
        self.note, self.known = note, known
        self.__dict__.update(kw)


class Result:
    def __init__(self, case):
        self.case = case
        self.exit = None
        self.message = ""
        self.runner = "no"
        self.leftovers = []
        self.activity = ""
        self.problems = []
        self.skipped = ""
        self.seconds = 0.0

    @property
    def verdict(self):
        if self.skipped:
            return "skipped"
        if self.problems:
            return "KNOWN ISSUE" if self.case.known else "FAIL"
        return "ok"


class Patcher:
    """The built launcher's bytes and where each unpacked archive lies in them."""

    def __init__(self, exe):
        self.image = open(exe, "rb").read()
        self.res = {}
        self.arc = {}
        for name in UNPACKED + ("APPBASE",):
            r = pe_resources.find(self.image, "OVARC", name)
            self.res[name] = r
            self.arc[name] = ovarc.Archive(self.image[r.data_offset:r.data_offset + r.size])

    def variant(self):
        return Variant(self)


class Variant:
    def __init__(self, patcher):
        self.p = patcher
        self.image = bytearray(patcher.image)

    def xor(self, archive, offset, mask):
        r = self.p.res[archive]
        self.image[r.data_offset + offset] ^= mask

    def put(self, archive, offset, data):
        r = self.p.res[archive]
        self.image[r.data_offset + offset:r.data_offset + offset + len(data)] = data

    def u32(self, archive, offset):
        r = self.p.res[archive]
        return struct.unpack_from("<I", self.image, r.data_offset + offset)[0]

    def set_u32(self, archive, offset, value):
        self.put(archive, offset, struct.pack("<I", value))

    def cut(self, archive, size):
        # Only the resource data entry's Size changes: the bytes stay where they
        # are, the PE stays valid, the archive simply ends sooner.
        r = self.p.res[archive]
        struct.pack_into("<I", self.image, r.size_field_offset, size)


def corruption_cases(p):
    """The table of damaged payloads. Each case returns the changed image."""
    cases = []

    def add(name, expect, mutate, **kw):
        def make():
            v = p.variant()
            changed = mutate(v)
            return bytes(v.image), changed
        cases.append(Case(name, None, expect, make=make, **kw))

    def flip_field(archive, entry_index, field, byte, mask):
        def mutate(v):
            e = p.arc[archive].entries[entry_index]
            at = e.field_at(field)
            old = v.u32(archive, at)
            v.xor(archive, at + byte, mask)
            return "%s entry %d `%s`: %s 0x%08x -> 0x%08x" % (archive, e.index, e.text, field, old,
                                                                v.u32(archive, at))
        return mutate

    def rename(archive, entry_index, prefix):
        def mutate(v):
            e = p.arc[archive].entries[entry_index]
            new = prefix.encode() + e.name[len(prefix):]
            v.put(archive, e.name_at, new)
            return "%s entry %d: name `%s` -> `%s` (same length)" % (archive, e.index, e.text,
                                                                      new.decode("latin-1"))
        return mutate

    # Controls: the checks must not refuse a sound payload.
    add("control: unchanged", {0}, lambda v: "nothing (the built launcher)", runner=True,
        note="the orderly path: runner started, clean-up removed everything")
    add("control: times flipped", {0}, flip_field("SETUPBASE", 3, "creation_time", 3, 0xFF), runner=True,
        note="the three times are not used by the launcher")

    # Directory count.
    def count(archive, mask, byte=0):
        def mutate(v):
            a = p.arc[archive]
            old = v.u32(archive, a.count_at)
            v.xor(archive, a.count_at + byte, mask)
            return "%s entryCount %d -> %d" % (archive, old, v.u32(archive, a.count_at))
        return mutate
    add("count: high byte", {2}, count("SETUPPHOTO", 0xFF, 3))
    add("count: one more", {2}, count("BASE", 0x01))
    add("count: fewer", {0, 2}, count("BASE", 0x04), runner=None,
        note="a lower count leaves a well-formed shorter directory: the format has no whole-archive "
             "checksum, so the dropped entries cannot be told from absent ones; trailing bytes after the "
             "directory would show it (exit 2 would be right too)")

    # Name length.
    def name_length(archive, entry_index, mask):
        def mutate(v):
            e = p.arc[archive].entries[entry_index]
            v.xor(archive, e.at, mask)
            return "%s entry %d `%s`: nameLength %d -> %d" % (archive, e.index, e.text, len(e.name),
                                                               len(e.name) ^ mask)
        return mutate
    add("name length: flipped", {2}, name_length("SETUPBASE", 5, 0xFF))
    add("name length: one more", {2}, name_length("SETUPPHOTO", 2, 0x01))

    # Data offset.
    add("dataOffset: high byte", {2}, flip_field("SETUPBASE", 6, "data_offset", 3, 0xFF))
    add("dataOffset: low byte", {2}, flip_field("SETUPBASE", 6, "data_offset", 0, 0x40))
    add("dataOffset: second byte", {2}, flip_field("PHOTOEDITION", 2, "data_offset", 1, 0x01))

    # Compressed size.
    add("compressedSize: high byte", {2}, flip_field("SETUPPHOTO", 4, "compressed_size", 3, 0xFF))

    def compressed_minus(archive, entry_index, delta):
        def mutate(v):
            e = p.arc[archive].entries[entry_index]
            at = e.field_at("compressed_size")
            v.set_u32(archive, at, e.compressed_size - delta)
            return "%s entry %d `%s`: compressedSize %d -> %d" % (archive, e.index, e.text, e.compressed_size,
                                                                   e.compressed_size - delta)
        return mutate
    add("compressedSize: 1 short", {2}, compressed_minus("SETUPBASE", 7, 1))
    add("compressedSize: half", {2}, compressed_minus("BASE", 1, p.arc["BASE"].entries[1].compressed_size // 2))
    add("compressedSize: 1 more", {0}, compressed_minus("SETUPBASE", 7, -1), runner=True,
        note="the stream still ends, with a good checksum, before the reader runs dry")

    # Uncompressed size.
    add("uncompressedSize: low bit", {2}, flip_field("SETUPBASE", 8, "uncompressed_size", 0, 0x01))
    add("uncompressedSize: high byte", {2}, flip_field("OVVERSION", 0, "uncompressed_size", 3, 0xFF))

    def uncompressed_all_ones(v):
        e = p.arc["PHOTOEDITION"].entries[1]
        v.set_u32("PHOTOEDITION", e.field_at("uncompressed_size"), 0xFFFFFFFF)
        return "PHOTOEDITION entry 1 `%s`: uncompressedSize %d -> 0xffffffff" % (e.text, e.uncompressed_size)
    add("uncompressedSize: all ones", {2}, uncompressed_all_ones)

    # Compressed data and its trailer.
    def data_byte(archive, entry_index, where, mask):
        def mutate(v):
            e = p.arc[archive].entries[entry_index]
            at = {"header": e.data_offset, "middle": e.data_offset + e.compressed_size // 2,
                  "adler": e.data_offset + e.compressed_size - 1}[where]
            v.xor(archive, at, mask)
            return "%s entry %d `%s`: %s byte at +%d xor 0x%02x" % (archive, e.index, e.text,
                                                                   {"header": "zlib header", "middle": "deflate data",
                                                                    "adler": "Adler-32 trailer"}[where],
                                                                   at - e.data_offset, mask)
        return mutate
    add("data: zlib header", {2}, data_byte("SETUPBASE", 0, "header", 0x01))
    add("data: deflate bytes", {2}, data_byte("SETUPPHOTO", 3, "middle", 0xFF))
    add("data: stored bytes", {2}, data_byte("OVIMAGE", 0, "middle", 0x10))
    add("data: Adler-32", {2}, data_byte("OVVERSION", 0, "adler", 0xFF))
    add("data: Adler-32 low bit", {2}, data_byte("BASE", 11, "adler", 0x01))

    # Cut short (the resource's recorded size lowered).
    def cut(archive, keep):
        def mutate(v):
            size = p.res[archive].size
            new = keep(size)
            v.cut(archive, new)
            return "%s resource size %d -> %d" % (archive, size, new)
        return mutate
    add("cut: last 10 bytes", {2}, cut("SETUPBASE", lambda n: n - 10))
    add("cut: half", {2}, cut("OVIMAGE", lambda n: n // 2))
    add("cut: 3 bytes left", {2}, cut("PHOTOEDITION", lambda n: 3))

    # Directory offset.
    def dir_offset(archive, value):
        def mutate(v):
            old = v.u32(archive, 0)
            new = value(p.res[archive].size)
            v.set_u32(archive, 0, new)
            return "%s directoryOffset %d -> %d (archive %d bytes)" % (archive, old, new, p.res[archive].size)
        return mutate
    add("directoryOffset: past the end", {2}, dir_offset("SETUPBASE", lambda n: n + 16))
    add("directoryOffset: last 3 bytes", {2}, dir_offset("BASE", lambda n: n - 3))
    add("directoryOffset: wraps", {2}, dir_offset("SETUPPHOTO", lambda n: 0xFFFFFFFC))
    add("directoryOffset: zero", {2}, dir_offset("OVVERSION", lambda n: 0))

    # Unsafe names, rewritten in place with the same length.
    sub = next(e.index for e in p.arc["SETUPBASE"].entries if b"\\" in e.name)
    add("name: ..\\ first", {2}, rename("SETUPBASE", sub, "..\\"))
    add("name: ..\\..\\ first", {2}, rename("SETUPPHOTO", 1, "..\\..\\"))
    add("name: drive letter C:x", {2}, rename("BASE", 0, "C:x"))
    add("name: C:\\ absolute", {2}, rename("PHOTOEDITION", 0, "C:\\"))
    add("name: leading backslash", {2}, rename("OVVERSION", 0, "\\"))
    add("name: ../ first", {2}, rename("SETUPPHOTO", 2, "../"))
    add("name: device CON", {2}, rename("SETUPBASE", 2, "CON."))

    # One bit of a name: the format has no checksum over names.
    def flip_name_bit(archive, entry_index, at, mask):
        def mutate(v):
            e = p.arc[archive].entries[entry_index]
            v.xor(archive, e.name_at + at, mask)
            new = bytearray(e.name)
            new[at] ^= mask
            return "%s entry %d: name `%s` -> `%s`" % (archive, e.index, e.text, new.decode("latin-1"))
        return mutate
    add("name: one bit of a file name", {0, 2}, flip_name_bit("SETUPPHOTO", 0, 0, 0x02), runner=None,
        note="the file is unpacked, listed and removed under the changed name; nothing in the format "
             "can tell")
    runner_entry = p.arc["SETUPBASE"].entry("Zelvan.exe").index
    add("name: one bit of Zelvan.exe", {2}, flip_name_bit("SETUPBASE", runner_entry, 0, 0x02),
        note="a payload without its runner cannot be handed over")

    # Damage in an archive the launcher leaves packed: the runner's to find.
    def appbase(v):
        e = p.arc["APPBASE"].entries[0]
        at = e.data_offset + e.compressed_size // 2
        v.xor("APPBASE", at, 0xFF)
        return "APPBASE entry 0 `%s`: deflate byte at +%d xor 0xff" % (e.text, at - e.data_offset)
    add("APPBASE damaged", {0}, appbase, runner=True,
        note="the launcher does not read APPBASE; the runner finds the damage, installs nothing and "
             "still starts the clean-up")
    return cases


# ----------------------------------------------------------------- faults --

def mounted(path):
    path = os.path.realpath(path)
    with open("/proc/mounts") as f:
        return any(line.split()[1] == path for line in f)


def umount_below(root):
    root = os.path.realpath(root)
    with open("/proc/mounts") as f:
        points = [line.split()[1].replace("\\040", " ") for line in f]
    for pt in sorted((p for p in points if p == root or p.startswith(root + "/")), key=len, reverse=True):
        subprocess.run(["umount", "-l", pt], stderr=subprocess.DEVNULL)


class Skip(Exception):
    pass


class FaultEnv:
    """Mounts and drive letters of one fault case, all undone afterwards."""

    def __init__(self, session, work):
        self.s = session
        self.work = work
        self.mounts = []
        self.links = []

    def mount(self, path, *args):
        os.makedirs(path, exist_ok=True)
        if not self.s.root:
            raise Skip("needs root to mount")
        r = subprocess.run(["mount"] + list(args) + [path], stderr=subprocess.PIPE)
        if r.returncode != 0:
            raise Skip("cannot mount: " + r.stderr.decode().strip())
        self.mounts.append(path)

    def tmpfs(self, path, options):
        self.mount(path, "-t", "tmpfs", "-o", options, "tmpfs")

    def read_only_bind(self, path):
        self.mount(path, "--bind", path)
        r = subprocess.run(["mount", "-o", "remount,bind,ro", path], stderr=subprocess.PIPE)
        if r.returncode != 0:
            raise Skip("cannot remount read-only: " + r.stderr.decode().strip())

    def drive(self, letter, host_dir):
        os.makedirs(host_dir, exist_ok=True)
        link = os.path.join(self.s.prefix, "dosdevices", letter.lower() + ":")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(host_dir, link)
        self.links.append(link)
        return letter.upper() + ":"

    def close(self):
        for m in reversed(self.mounts):
            subprocess.run(["umount", m], stderr=subprocess.DEVNULL)
            if mounted(m):
                subprocess.run(["umount", "-l", m], stderr=subprocess.DEVNULL)
        for link in self.links:
            if os.path.lexists(link):
                os.remove(link)


def fill_inodes(path, leave):
    """Empty files until only `leave` free inodes remain on the file system."""
    i = 0
    while os.statvfs(path).f_ffree > leave:
        open(os.path.join(path, "filler%d" % i), "w").close()
        i += 1
    return i


def fault_cases():
    """Each case's setup(env, default) returns (temp path for Windows, temp
    folder on the host, extra folders to list before and after)."""
    cases = []

    def add(name, changed, setup, expect=(3,), **kw):
        cases.append(Case(name, changed, set(expect), setup=setup, **kw))

    # The six unpacked archives need about 6.2 MB and the launcher refuses a
    # drive with less than 10 MB free, so a drive that passes the check cannot
    # run out of bytes: the folder is a smaller volume mounted into the drive
    # (as an NTFS folder mount would be), whose drive root has room.
    def full_folder(env, d):
        host = os.path.join(env.work, "drive_t")
        letter = env.drive("T", host)
        env.tmpfs(os.path.join(host, "tmp"), "size=2m")
        return letter + "\\tmp", os.path.join(host, "tmp"), [host]
    add("disk full while unpacking", "T:\\tmp is a 2 MB volume mounted into drive T: (whose root has room): "
        "the write of a file fails halfway", full_folder)

    def full_inodes(env, d):
        host = os.path.join(env.work, "drive_t")
        env.tmpfs(host, "size=12m,nr_inodes=24")
        letter = env.drive("T", host)
        return letter + "\\", host, [host]
    add("no file entries left while unpacking", "T: is a 12 MB tmpfs with room for 23 names: 12 MB free passes "
        "the check, the creation of a file fails with 'disk full' partway", full_inodes)

    def full_at_script(env, d):
        host = os.path.join(env.work, "drive_t")
        env.tmpfs(host, "size=12m,nr_inodes=64")
        fill = os.path.join(host, "fill")
        os.makedirs(fill)
        fill_inodes(fill, 1)
        letter = env.drive("T", host)
        return letter + "\\", host, [host]
    add("disk full at the script", "T: has room for one more name: the extraction folder takes it, the "
        "clean-up script's creation fails", full_at_script)

    def read_only_fs(env, d):
        tmp = os.path.join(d, "ro")
        os.makedirs(tmp, exist_ok=True)
        env.read_only_bind(tmp)
        return None, tmp, []
    add("read-only file system", "the temp folder is a read-only bind mount", read_only_fs)

    def read_only_mode(env, d):
        if env.s.root and not env.s.drop_ok:
            raise Skip("root's permission override cannot be dropped here (setpriv failed)")
        tmp = os.path.join(d, "mode")
        os.makedirs(tmp, exist_ok=True)
        os.chmod(tmp, 0o555)
        return None, tmp, []
    add("read-only folder", "the temp folder's mode is r-x (the Wine session runs without root's "
        "permission override)", read_only_mode)

    def dangling(env, d):
        tmp = os.path.join(d, "link")
        os.makedirs(tmp, exist_ok=True)
        os.symlink("/nonexistent/ovcampaign/0.bat", os.path.join(tmp, "0.bat"))
        return None, tmp, []
    add("script name cannot be created", "0.bat is a dangling link into a missing folder: the name tests as "
        "free, its creation fails after the extraction folder was made", dangling)

    def too_long(env, d):
        parts = ["d" * 50] * 4 + ["e" * 18]
        tmp = os.path.join(d, *parts)
        os.makedirs(tmp, exist_ok=True)
        return None, tmp, []
    add("names too long", "a 229-character temp path: 0.bat, OVGSetup0 and the short names fit in "
        "260 characters, longer entry names do not", too_long)

    def all_names(pattern):
        def setup(env, d):
            tmp = os.path.join(d, "names")
            os.makedirs(tmp, exist_ok=True)
            for i in range(32768):
                open(os.path.join(tmp, pattern % i), "w").close()
            return None, tmp, []
        return setup
    add("no free script name", "%d.bat exists for every number rand() can give (0..32767)",
        all_names("%d.bat"))
    add("no free folder name", "OVGSetup%d exists for every number rand() can give (0..32767)",
        all_names("OVGSetup%d"))
    return cases


# --------------------------------------------------------------- handover --

# Longest command line Windows (and Wine) takes, program name included.
COMMAND_LINE_LIMIT = 32767


def handover_cases(p):
    """Each case: tmp, the temp folder as path parts below the campaign's area
    (created unless make_tmp is False); folder, where the launcher lies below the
    area; image(), the launcher's bytes (the built one when absent); tail, more
    arguments (started by ov_boxwatch then, not by cmd)."""
    cases = []

    def add(name, changed, expect, tmp, **kw):
        kw.setdefault("make_tmp", True)
        kw.setdefault("folder", "bin")
        cases.append(Case(name, changed, set(expect), tmp=tmp, **kw))

    def damaged():
        v = p.variant()
        e = p.arc["SETUPPHOTO"].entries[3]
        v.xor("SETUPPHOTO", e.data_offset + e.compressed_size // 2, 0xFF)
        return bytes(v.image)

    def runner_not_a_program():
        # A sound stream of as many zero bytes, over Zelvan.exe's own: the entry
        # unpacks with a good checksum, the system will not start it.
        v = p.variant()
        e = p.arc["SETUPBASE"].entry("Zelvan.exe")
        stream = zlib.compress(b"\0" * e.uncompressed_size, 9)
        assert len(stream) <= e.compressed_size
        v.put("SETUPBASE", e.data_offset, stream)
        return bytes(v.image)

    def too_long(folder):
        # The launcher's own line fits; the runner's, which puts ResourceFile= and
        # CleanUp= before the same arguments, cannot.
        exe = "C:\\ovcampaign\\%s\\OrvaneSetup.exe" % folder
        own = len('"%s" /S /D=C:\\ovcampaign\\target ' % exe)
        return "/X=" + "a" * (COMMAND_LINE_LIMIT - 16 - own - 3)

    # Names the ANSI code page (1252 in the campaign's prefix) cannot hold, or
    # that the command interpreter reads back differently (it reads the
    # clean-up script in the OEM code page, 437).
    add("temp folder in Cyrillic", "TMP=C:\\ovcampaign\\Тест каталог: ANSI cannot hold it, the launcher must "
        "work in its short form; the runner's clean-up (the script run by cmd) must remove everything", {0},
        ["Тест каталог"], runner=True, runner_ok=True, note="runner started, clean-up removed everything")
    add("temp folder with accents", "TMP=C:\\ovcampaign\\tëmp ü: ANSI holds it, but cmd reads the clean-up "
        "script in code page 437, where these bytes are other letters", {0}, ["tëmp ü"], runner=True,
        runner_ok=True, note="runner started, clean-up removed everything")
    add("damaged payload, temp folder in Cyrillic", "TMP=C:\\ovcampaign\\Тест каталог, one deflate byte of "
        "SETUPPHOTO entry 3 flipped: the orderly end removes what it made under the short form", {2},
        ["Тест каталог"], image=damaged, short_tmp=True,
        note="the message names the temp folder by its short form, the one ANSI can show")
    add("launcher in a Cyrillic and Japanese folder", "the launcher is C:\\ovcampaign\\Папка日本\\"
        "OrvaneSetup.exe: the runner reads the archives left packed from the path it is given", {0}, ["tmp"],
        folder="Папка日本", runner=True, runner_ok=True,
        note="the runner found the launcher and installed; clean-up removed everything")

    # A runner the system refuses: the payload unpacked fine, so not "damaged".
    add("runner refused: command line too long", "arguments that fit the launcher's command line (%d "
        "characters) but not the runner's" % (COMMAND_LINE_LIMIT - 16), {4}, ["tmp"], tail=too_long("bin"))
    add("runner refused: held by a scanner", "Zelvan.exe cannot be opened (mode 0) for 1 s from the moment "
        "the last file is unpacked, as a virus scanner holds a fresh file", {0}, ["tmp"], hold_runner=1.0, runner=True,
        runner_ok=True, note="the refused start is tried again and succeeds once the file is free")
    add("runner refused: held too long", "Zelvan.exe cannot be opened (mode 0) for 4.5 s from the moment "
        "the last file is unpacked: longer than the launcher tries to start it", {4}, ["tmp"], hold_runner=4.5,
        note="the start is given up after 3 s (exit 4); the clean-up tries the held runner again until it is "
             "free, so nothing is left")
    add("runner no program", "SETUPBASE `Zelvan.exe` packed as a sound stream of zero bytes: it unpacks with a "
        "good checksum, the system will not start it", {2}, ["tmp"], image=runner_not_a_program,
        note="a runner that is no program is the download's fault, as a missing one is")

    # TMP naming folders that do not exist: the launcher makes them, and they
    # must go again whichever way the run ends.
    chain = ["tmp", "neu", "tief"]
    add("missing TMP chain: sound payload", "TMP=C:\\ovcampaign\\tmp\\neu\\tief, neither neu nor tief "
        "exists: the runner's clean-up must remove them too", {0}, chain, make_tmp=False, runner=True,
        runner_ok=True, note="runner started, clean-up removed everything, the chain included")
    add("missing TMP chain: damaged payload", "TMP=C:\\ovcampaign\\tmp\\neu\\tief (missing), one deflate "
        "byte of SETUPPHOTO entry 3 flipped", {2}, chain, make_tmp=False, image=damaged)
    add("missing TMP chain: runner refused", "TMP=C:\\ovcampaign\\tmp\\neu\\tief (missing), arguments too "
        "long for the runner's command line", {4}, chain, make_tmp=False, tail=too_long("bin"))
    return cases


# ------------------------------------------------------------------ runs ---

def shorten_factory(s, extra_roots):
    def shorten(p):
        if p.startswith(s.drive_c + "/"):
            return "C:\\" + p[len(s.drive_c) + 1:].replace("/", "\\")
        for r in extra_roots:
            if p.startswith(r + "/"):
                return "[%s]/%s" % (os.path.basename(r), p[len(r) + 1:])
        return p
    return shorten


def wait_for_runner(s, tmp_host, tmp_before, seconds=30):
    """The runner ends and its clean-up empties the temp folder again."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        rec = open(s.record, encoding="latin-1").read() if os.path.exists(s.record) else ""
        if "Exit=" in rec:
            if snapshot([tmp_host], skip=[s.target]) == tmp_before:
                return True
            if "Exit=0" not in rec:
                # A runner that failed starts no clean-up: what stays, stays.
                time.sleep(1)
                return True
        time.sleep(0.2)
    return False


def existing_ancestor(path):
    while not os.path.isdir(path):
        path = os.path.dirname(path)
    return path


class RunnerHold:
    """Plays a virus scanner that holds the fresh runner: once the trigger file
    (the last one unpacked) appears, nobody may open `path` (mode 0; the Wine
    session runs without root's override) for `seconds`. So the hold begins
    just before the launcher starts the runner, however slow the unpacking."""

    def __init__(self, path, trigger, seconds, started):
        self.path, self.trigger, self.seconds, self.started = path, trigger, seconds, started
        self.held = False
        self.late = False
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        deadline = time.time() + RUN_TIMEOUT
        while not os.path.exists(self.trigger):
            if self.done.is_set() or time.time() > deadline:
                return
            time.sleep(0.002)
        mode = os.stat(self.path).st_mode & 0o7777
        os.chmod(self.path, 0)
        self.held = True
        # The runner writes its record first thing: if it is there, the hold came too late to count.
        self.late = os.path.exists(self.started)
        self.done.wait(self.seconds)
        with contextlib.suppress(FileNotFoundError):
            os.chmod(self.path, mode)

    def stop(self):
        self.done.set()
        self.thread.join()


def message_matches(code, text, tmp_shown):
    """The orderly end's message for this exit code; for exit 4 any non-empty
    reason from the system in the middle."""
    if code != 4:
        return text == MESSAGES[code] % tmp_shown
    head, _, rest = MESSAGES[4].partition("%s")
    end = rest % tmp_shown
    return (text.startswith(head) and text.endswith(end) and len(text) >= len(head) + len(end)
            and text[len(head):len(text) - len(end)].strip() != "")


def run_case(s, case, exe_win, tmp_win, tmp_host, extra_roots, tmp_shown=None):
    """tmp_shown: the temp folder as the launcher's message names it (tmp_win by default)."""
    res = Result(case)
    for p in (s.record,):
        if os.path.exists(p):
            os.remove(p)
    roots = [s.drive_c] + [r for r in extra_roots if not r.startswith(s.drive_c + "/")]
    if not tmp_host.startswith(s.drive_c + "/") and tmp_host not in roots:
        roots.append(tmp_host)
    before = snapshot(roots, skip=[s.target])
    # A temp folder that does not exist yet is watched from the nearest folder
    # that does: what the launcher makes for it must go again too.
    watch_host = existing_ancestor(tmp_host)
    tmp_before = snapshot([watch_host], skip=[s.target])
    watch = TreeWatch(watch_host)
    offset = s.box_log_size()
    hold = None
    if getattr(case, "hold_runner", 0):
        xdir = os.path.join(tmp_host, "OVGSetup0")
        hold = RunnerHold(os.path.join(xdir, "Zelvan.exe"), os.path.join(xdir, LAST_UNPACKED), case.hold_runner,
                          s.record)
    t0 = time.time()
    code, err = s.run_launcher(exe_win, tmp_win, getattr(case, "tail", None))
    res.seconds = time.time() - t0
    if hold:
        hold.stop()
        if not hold.held:
            res.problems.append("the runner was never held: %s did not appear" % LAST_UNPACKED)
        elif hold.late:
            res.problems.append("the hold came after the runner had started")
    res.exit = code
    # The box line is written before the box is answered, so it is there.
    boxes = s.boxes_since(offset)
    started = os.path.exists(s.record)
    if started and case.runner is not False and code == 0:
        if not wait_for_runner(s, watch_host, tmp_before):
            res.problems.append("the runner or its clean-up did not finish in time")
    res.activity = watch.summary()
    after = snapshot(roots, skip=[s.target])
    shorten = shorten_factory(s, extra_roots)
    res.leftovers = compare(before, after, shorten)

    record = open(s.record, encoding="latin-1").read() if started else ""
    if started:
        runner_exit = next((line[5:] for line in record.splitlines() if line.startswith("Exit=")), "?")
        res.runner = "yes (runner exit %s)" % runner_exit
    target_files = sum(len(f) for _, _, f in os.walk(s.target)) if os.path.isdir(s.target) else None

    # Judgement.
    if code is None:
        res.problems.append("hung: no end within %d s" % RUN_TIMEOUT)
    elif any(sign in err for sign in CRASH_SIGNS):
        res.problems.append("crashed: exit %s, %s" % (code, err.strip().splitlines()[:1]))
    elif code not in (0, 1, 2, 3, 4):
        res.problems.append("unexpected exit %s: %s" % (code, err.strip().splitlines()[:1]))
    elif code not in case.expect:
        res.problems.append("exit %d, expected %s" % (code, "/".join(map(str, sorted(case.expect)))))
    if code in MESSAGES:
        tmp_shown = (tmp_shown or tmp_win).rstrip("\\") + "\\"
        if len(boxes) != 1:
            res.problems.append("%d message boxes, expected one" % len(boxes))
        for b in boxes:
            if not message_matches(code, b["text"], tmp_shown):
                res.problems.append("message text differs: %r" % b["text"])
            if b.get("icon") != "error":
                res.problems.append("icon %s, expected error" % b.get("icon"))
        if started:
            res.problems.append("the runner was started")
        if target_files is not None:
            res.problems.append("the target folder exists (%d files)" % target_files)
    elif code == 0:
        if boxes:
            res.problems.append("%d message boxes on success" % len(boxes))
        if case.runner and not started:
            res.problems.append("the runner was not started")
        if started and getattr(case, "runner_ok", False) and "Exit=0" not in record:
            res.problems.append("the runner did not end well: %s" % " ".join(record.split()))
    if res.leftovers:
        res.problems.append("%d change(s) left behind or outside (see leftovers)" % len(res.leftovers))
    if boxes:
        b = boxes[0]
        first = b["text"].split("\n")[0]
        if code == 4:
            # The system's reason, the second line, is what tells these apart.
            first = " ".join(b["text"].split("\n")[:2])
        res.message = "%s%s [icon: %s]" % (first, " (+%d more)" % (len(boxes) - 1) if len(boxes) > 1 else "",
                                          b.get("icon"))
        res.box_texts = [bx["text"].replace((tmp_shown or tmp_win).rstrip("\\") + "\\", "<temp folder>")
                         for bx in boxes]
    else:
        res.message = "none"
        res.box_texts = []
    res.topmost = [bx.get("topmost") for bx in boxes]
    res.icons = [bx.get("icon") for bx in boxes]
    return res


def reset_area(s):
    if os.path.isdir(s.area):
        umount_below(s.area)
        for base, dirs, _files in os.walk(s.area):
            for d in dirs:
                os.chmod(os.path.join(base, d), 0o755)
        shutil.rmtree(s.area)
    os.makedirs(os.path.join(s.area, "tmp"))


def run_corruption(s):
    p = Patcher(s.launcher)
    exe = os.path.join(s.out, "OrvaneSetup.exe")
    results = []
    # The campaign's own check: a program that crashes must be seen as a crash.
    reset_area(s)
    crash = s.wine(["cmd", "/c", win_path(s.boxwatch) + " crash"],
                   cwd=s.area, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
    crash_seen = crash.returncode not in (0, 1, 2, 3) and any(x in crash.stderr.decode("latin-1")
                                                             for x in CRASH_SIGNS)
    print("harness: a crashing program gives exit %d and %s" % (
        crash.returncode, "a crash report" if crash_seen else "NO crash report"), flush=True)
    for case in corruption_cases(p):
        image, changed = case.make()
        case.changed = changed
        reset_area(s)
        tmp_host = os.path.join(s.area, "tmp")
        tmp_win = s.area_win + "\\tmp"
        # A new file each time: no mapping of the previous copy can linger.
        with open(exe + ".new", "wb") as f:
            f.write(image)
        os.replace(exe + ".new", exe)
        r = run_case(s, case, win_path(exe), tmp_win, tmp_host, [])
        results.append(r)
        report(r)
    reset_area(s)
    os.remove(exe)
    return results, crash_seen


def run_faults(s):
    results = []
    work = os.path.join(s.out, "mnt")
    umount_below(work)
    shutil.rmtree(work, ignore_errors=True)
    for case in fault_cases():
        reset_area(s)
        env = FaultEnv(s, work)
        r = None
        try:
            tmp_win, tmp_host, extra = case.setup(env, s.area)
            if tmp_win is None:
                tmp_win = "C:\\" + os.path.relpath(tmp_host, s.drive_c).replace("/", "\\")
            r = run_case(s, case, win_path(s.launcher), tmp_win, tmp_host, extra)
        except Skip as e:
            r = Result(case)
            r.skipped = str(e)
        finally:
            env.close()
            umount_below(work)
            shutil.rmtree(work, ignore_errors=True)
        results.append(r)
        report(r)
    reset_area(s)
    return results


def run_handover(s):
    p = Patcher(s.launcher)
    results = []
    for case in handover_cases(p):
        if getattr(case, "hold_runner", 0) and s.root and not s.drop_ok:
            r = Result(case)
            r.skipped = "root's permission override cannot be dropped here (setpriv failed)"
            results.append(r)
            report(r)
            continue
        reset_area(s)
        tmp_host = os.path.join(s.area, *case.tmp)
        tmp_win = s.area_win + "\\" + "\\".join(case.tmp)
        if case.make_tmp:
            os.makedirs(tmp_host, exist_ok=True)
        folder = os.path.join(s.area, case.folder)
        os.makedirs(folder, exist_ok=True)
        exe = os.path.join(folder, "OrvaneSetup.exe")
        image = case.image() if getattr(case, "image", None) else open(s.launcher, "rb").read()
        with open(exe, "wb") as f:
            f.write(image)
        shown = s.short_path(tmp_win) if getattr(case, "short_tmp", False) else None
        r = run_case(s, case, s.area_win + "\\" + case.folder + "\\OrvaneSetup.exe", tmp_win, tmp_host, [],
                     tmp_shown=shown)
        results.append(r)
        report(r)
    reset_area(s)
    return results


def report(r):
    if r.skipped:
        print("%-36s skipped: %s" % (r.case.name, r.skipped), flush=True)
        return
    print("%-36s exit %-4s %-11s %4.1fs  %s" % (r.case.name, r.exit, r.verdict, r.seconds,
                                             "; ".join(r.problems)), flush=True)
    for change in r.leftovers:
        print("    " + change, flush=True)


def md(text):
    return str(text).replace("|", "\\|").replace("\n", " ")


def table(title, results):
    lines = ["## " + title, "",
             "| case | what was changed | exit | message | runner started? | made in the temp folder "
             "(and taken back) | leftovers | verdict |",
             "|---|---|---|---|---|---|---|---|"]
    for r in results:
        if r.skipped:
            lines.append("| %s | %s | | | | | | skipped: %s |" % (md(r.case.name), md(r.case.changed), md(r.skipped)))
            continue
        exit_text = "hung" if r.exit is None else "%d (%s)" % (r.exit, MEANING.get(r.exit, "crash"))
        verdict = r.verdict
        if r.problems:
            verdict += ": " + "; ".join(r.problems)
        elif r.case.known:
            verdict += " (known issue no longer seen)"
        if r.case.note:
            verdict += " (%s)" % r.case.note
        if r.case.known and r.problems:
            verdict += " (%s)" % r.case.known
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            md(r.case.name), md(r.case.changed), exit_text, md(r.message), md(r.runner), md(r.activity),
            md(", ".join(r.leftovers) if r.leftovers else "none"), md(verdict)))
    lines.append("")
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--results")
    ap.add_argument("--prefix", help="the Wine prefix (default BUILD/tests/campaign/wineprefix)")
    ap.add_argument("parts", nargs="*", default=["corruption", "faults", "handover"])
    a = ap.parse_args()
    s = Session(a.build_dir, a.out, a.prefix)
    for need in (s.launcher, s.boxwatch):
        if not os.path.exists(need):
            print("missing %s: build the win32 tree first" % need)
            return 1
    t0 = time.time()
    s.start()
    sections = []
    all_results = []
    harness_ok = True
    try:
        if "corruption" in a.parts:
            res, harness_ok = run_corruption(s)
            all_results += res
            sections += table("Damaged payloads", res)
        if "faults" in a.parts:
            res = run_faults(s)
            all_results += res
            sections += table("Temp folder faults", res)
        if "handover" in a.parts:
            res = run_handover(s)
            all_results += res
            sections += table("Names, missing temp folders and refused runners", res)
    finally:
        s.stop()
    texts = []
    for r in all_results:
        for t in getattr(r, "box_texts", []):
            if t not in texts:
                texts.append(t)
    topmost = sorted({t for r in all_results for t in getattr(r, "topmost", [])})
    wine = subprocess.run(["wine", "--version"], stdout=subprocess.PIPE, env=s.env).stdout.decode().strip()
    out = ["# Reliability campaign: results", "",
           "Generated by `bash tests/campaign/run.sh` (%s, reference payload, launcher `%s`). "
           "Every case is one run of the launcher; see README.md in this folder for how the cases are made "
           "and checked." % (wine, os.path.relpath(s.launcher, ROOT)), ""]
    out += sections
    out += ["## Messages seen", ""]
    out += ["```", "\n\n".join(t.replace("\r", "") for t in texts), "```", ""]
    icons = {}
    for r in all_results:
        for i in getattr(r, "icons", []):
            icons[i] = icons.get(i, 0) + 1
    out += ["Boxes seen: %d, captioned \"Orvane Setup\"; icon as drawn on the screen: %s. Topmost flag as "
            "Wine reports it: %s (Wine 8 does not apply MB_TOPMOST to a message box, so this shows nothing "
            "either way)." % (sum(icons.values()), ", ".join("%s %d" % kv for kv in sorted(icons.items())) or "-",
                              ", ".join(topmost) or "-"), ""]
    failed = [r for r in all_results if r.verdict == "FAIL"]
    known = [r for r in all_results if r.verdict == "KNOWN ISSUE"]
    skipped = [r for r in all_results if r.skipped]
    passed = [r for r in all_results if r.verdict == "ok"]
    summary = "%d as expected, %d failed, %d known issue(s), %d skipped" % (len(passed), len(failed),
                                                                             len(known), len(skipped))
    out += ["Summary: " + summary + ".", ""]
    text = "\n".join(out)
    with open(os.path.join(s.out, "results.md"), "w") as f:
        f.write(text)
    if a.results:
        with open(a.results, "w") as f:
            f.write(text)
    print("campaign: %s (%.0f s)" % (summary, time.time() - t0))
    if not harness_ok:
        print("campaign: the crash check of the harness itself failed")
        return 1
    if failed:
        return 1
    if all_results and len(skipped) == len(all_results):
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
