#!/usr/bin/env python3
"""`ovpack build` against the win32 build tree, under Wine.

    build_test.py [--build-dir build/win32] [--dist dist] [-v] [PART...]      (default: all)

With --dist the tools and the stub are the distribution's (scripts/dist.sh);
the test command passes it (OV_DIST_DIR), so what release engineers get is
what runs here.

Parts:
  same       the Linux tool and `wine ovpack.exe` build byte-identical setups
             (from a payload with café.txt and copies of a file in it); a second
             build is identical too, and so is each tool's with --jobs 1 and 2;
             the copies share one stream
  ovarc      a ready NAME.ovarc stands in for the folder NAME; a damaged one, and a
             SETUPBASE.ovarc without wait4pid.exe, are refused
  resources  the setup built from the build's payload carries the same resources
             as the CMake-built OrvaneSetup.exe
  cycle      that setup run under Wine through a whole setup cycle (tests/e2e's
             full cycle)
  cafe       the same with café.txt in BASE: café.txt arrives as café.txt, and
             the copies sharing one stream each arrive whole
  names      日本.txt refused by both tools with the same message, naming the file
  options    --execution-level, --version, --wait-for-runner and --log read back
             (the log path's record the same from both tools); a bad --log refused
  sign       signed with a throw-away certificate, checked by osslsigncode;
             a clear refusal when osslsigncode is not there
  brand      --splash, --icon and --version-info read back from the built file (both
             tools alike), the splash under Wine shown pixel for pixel, and the branded
             setup signed and verified, its reported size the signed file's
  brand_refusals  pictures and icons the launcher cannot show, refused saying why
  dist       (with --dist) the demo runner, wait4pid.exe, RUNNER.md and exitcode.bat are
             there; RUNNER.md has the launcher's command line; exitcode.bat shows a
             deployment-mode setup's whole 3010 where the shell sees 194
  refusals   missing archive folder, a stub that is not a launcher, an entry
             path too long: documented exit codes, nothing written
  campaign   `ovpack verify` on every damaged payload of tests/campaign against
             the launcher's verdict there, as one table

Prints PASS/FAIL per part; exit 0 when all passed.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "campaign"))
import e2e  # noqa: E402
import harness  # noqa: E402
import payload as pl  # noqa: E402
import pe_resources  # noqa: E402

NAMES = pl.ovarc.NAMES
CAFE = "caf\u00e9.txt"
NIHON = "\u65e5\u672c.txt"


class Failed(Exception):
    pass


class Ctx:
    def __init__(self, build, verbose, dist=None):
        self.build = os.path.abspath(build)
        self.verbose = verbose
        self.dist = os.path.abspath(dist) if dist else None
        if dist:
            # What a release engineer gets: the distribution scripts/dist.sh wrote.
            dist = os.path.abspath(dist)
            self.linux_tool = os.path.join(dist, "ovpack")
            self.windows_tool = os.path.join(dist, "ovpack.exe")
            self.stub = os.path.join(dist, "OrvaneSetup-stub.exe")
        else:
            self.linux_tool = os.path.join(self.build, "ovpack-native", "ovpack")
            self.windows_tool = os.path.join(self.build, "tools", "ovpack", "ovpack.exe")
            self.stub = os.path.join(self.build, "OrvaneSetup-stub.exe")
        print("tools: %s, %s; stub: %s" % (self.linux_tool, self.windows_tool, self.stub), flush=True)
        self.launcher = os.path.join(self.build, "OrvaneSetup.exe")
        for f in (self.linux_tool, self.windows_tool, self.stub, self.launcher):
            if not os.path.exists(f):
                raise SystemExit("build_test: %s is missing; build the win32 tree first" % f)
        self.work = os.path.join(self.build, "ovpack-build-test")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        # A prefix of its own (a copy of the build's template), beside the e2e scenarios'.
        self.session = harness.Session(self.build, verbose, os.path.join(self.build, "ovpack-build-session"))
        self.payload = self.session.payload_dir
        # The build's payload with café.txt added at the top of BASE.
        self.cafe_payload = os.path.join(self.work, "payload-cafe")
        shutil.copytree(self.payload, self.cafe_payload)
        with open(os.path.join(self.cafe_payload, "BASE", CAFE), "wb") as fh:
            fh.write(b"coffee, with an accent\r\n")
        # And copies of files that exist: stored once, unpacked as many times.
        base = os.path.join(self.cafe_payload, "BASE")
        self.copied = sorted(f for f in os.listdir(base) if os.path.isfile(os.path.join(base, f)))[0]
        for copy in ("copies", os.path.join("copies", "again")):
            os.makedirs(os.path.join(base, copy), exist_ok=True)
            shutil.copy2(os.path.join(base, self.copied), os.path.join(base, copy, self.copied))
        self.failures = []

    def log(self, text):
        if self.verbose:
            print("  " + text, flush=True)

    def check(self, what, ok, detail=""):
        if not ok:
            self.failures.append(what + (": " + detail if detail else ""))
        self.log(("ok    " if ok else "FAIL  ") + what)
        return ok

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def linux(self, *args):
        r = subprocess.run([self.linux_tool] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.log("ovpack %s -> %d %s" % (" ".join(args), r.returncode, r.stderr.decode("utf-8", "replace").strip()))
        return r

    def windows(self, *args):
        """ovpack.exe under Wine; host paths given as Z:\\... (Wine's mapping of /)."""
        def win(a):
            return "Z:" + a.replace("/", "\\") if a.startswith("/") else a
        r = subprocess.run(["wine", self.windows_tool] + [win(a) for a in args], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=self.session.env())
        self.log("wine ovpack.exe %s -> %d %s" % (" ".join(args), r.returncode,
                                                   r.stderr.decode("utf-8", "replace").strip()))
        return r

    def build_setup(self, out, payload=None, *extra, tool=None):
        r = (tool or self.linux)("build", payload or self.payload, "-o", out, "--stub", self.stub, "--quiet", *extra)
        if r.returncode != 0:
            raise Failed("ovpack build %s failed (%d): %s" % (" ".join(extra), r.returncode,
                                                               r.stderr.decode("utf-8", "replace")))
        with open(out, "rb") as fh:
            return fh.read()


def resource_map(image):
    out = {}
    for r in pe_resources.resources(image):
        key = (r.type_name.upper() if isinstance(r.type_name, str) else r.type_name,
               r.name.upper() if isinstance(r.name, str) else r.name, r.lang)
        out[key] = image[r.data_offset:r.data_offset + r.size]
    return out


def pe_checksum(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    field = pe + 24 + 64
    total = 0
    data = image + (b"\0" if len(image) % 2 else b"")
    for i in range(0, len(data), 2):
        if i in (field, field + 2):
            continue
        total += data[i] | data[i + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return total + len(image), struct.unpack_from("<I", image, field)[0]


# --- parts --------------------------------------------------------------------

def part_same(x):
    linux = x.build_setup(x.path("linux.exe"), x.cafe_payload)
    again = x.build_setup(x.path("linux-again.exe"), x.cafe_payload)
    windows = x.build_setup(x.path("windows.exe"), x.cafe_payload, tool=x.windows)
    x.check("a second build from the same inputs is byte-identical", linux == again)
    x.check("wine ovpack.exe build gives the very same bytes as the Linux tool", linux == windows,
            "%d vs %d bytes" % (len(linux), len(windows)))
    # The number of compressing threads changes nothing, with either tool.
    for jobs in ("1", "2"):
        for name, tool in (("Linux", x.linux), ("Windows", x.windows)):
            other = x.build_setup(x.path("%s-jobs%s.exe" % (name, jobs)), x.cafe_payload, "--jobs", jobs, tool=tool)
            x.check("the %s tool with --jobs %s gives the same bytes" % (name, jobs), other == linux)
    # Equal files are stored once: the copies point at the original's stream.
    base = {e.name: e for e in pl.archives(linux).get("BASE", [])}
    names = [x.copied, "copies\\" + x.copied, "copies\\again\\" + x.copied]
    spans = set((base[n].data_offset, base[n].compressed_size) for n in names if n in base)
    x.check("three equal files, one stream in BASE", len(spans) == 1 and all(n in base for n in names), repr(spans))
    x.check("the others have streams of their own", len(set(e.data_offset for e in base.values())) == len(base) - 2)
    computed, stored = pe_checksum(linux)
    x.check("the PE checksum is the file's", computed == stored, "0x%08x stored, 0x%08x computed" % (stored, computed))
    base = pl.archives(linux).get("BASE", [])
    x.check("café.txt is stored as its Windows-1252 name", any(e.name == CAFE for e in base))


def part_ovarc(x):
    folders = x.build_setup(x.path("folders.exe"))
    payload = x.path("payload-ovarc")
    shutil.copytree(x.payload, payload)
    r = x.linux("pack", os.path.join(payload, "SETUPBASE"), "-o", os.path.join(payload, "SETUPBASE.ovarc"), "--quiet")
    x.check("pack SETUPBASE", r.returncode == 0)
    shutil.rmtree(os.path.join(payload, "SETUPBASE"))
    ready = x.build_setup(x.path("ready.exe"), payload)
    x.check("a ready SETUPBASE.ovarc stands in for the folder: the same setup", ready == folders)
    # A damaged ready archive is refused with the launcher's verdict.
    with open(os.path.join(payload, "SETUPBASE.ovarc"), "r+b") as fh:
        fh.seek(40)
        b = fh.read(1)
        fh.seek(40)
        fh.write(bytes([b[0] ^ 0xFF]))
    out = x.path("damaged-ready.exe")
    r = x.linux("build", payload, "-o", out, "--stub", x.stub, "--quiet")
    err = r.stderr.decode("utf-8", "replace")
    x.check("a damaged SETUPBASE.ovarc: exit 5 naming the archive", r.returncode == 5 and "SETUPBASE.ovarc" in err,
            "%d: %s" % (r.returncode, err))
    x.check("a damaged SETUPBASE.ovarc: nothing written", not os.path.exists(out))
    # A ready SETUPBASE.ovarc is held to the payload rules too: here without wait4pid.exe.
    lacking = x.path("setupbase-lacking")
    shutil.copytree(os.path.join(x.payload, "SETUPBASE"), lacking)
    os.remove(os.path.join(lacking, "wait4pid.exe"))
    os.remove(os.path.join(payload, "SETUPBASE.ovarc"))
    r = x.linux("pack", lacking, "-o", os.path.join(payload, "SETUPBASE.ovarc"), "--quiet")
    r = x.linux("build", payload, "-o", out, "--stub", x.stub, "--quiet")
    err = r.stderr.decode("utf-8", "replace")
    x.check("a SETUPBASE.ovarc without wait4pid.exe: exit 7 naming it", r.returncode == 7 and
            "no SETUPBASE/wait4pid.exe" in err, "%d: %s" % (r.returncode, err))
    x.check("a SETUPBASE.ovarc without wait4pid.exe: nothing written", not os.path.exists(out))


def part_resources(x):
    built = x.build_setup(x.path("same-payload.exe"))
    with open(x.launcher, "rb") as fh:
        cmake = fh.read()
    a, b = resource_map(built), resource_map(cmake)
    x.check("the same resources (type, name, language) as the CMake-built launcher", set(a) == set(b),
            "only ovpack: %r, only CMake: %r" % (set(a) - set(b), set(b) - set(a)))
    differ = [k for k in a if k in b and a[k] != b[k]]
    x.check("each with the same bytes", not differ, "differ: %r" % differ)
    archives = [k for k in a if k[0] == "OVARC"]
    x.check("the eight archives under German (1031)", sorted(k[1] for k in archives) == sorted(NAMES) and
            all(k[2] == 1031 for k in archives), repr(archives))


def run_cycle(x, image, name):
    """tests/e2e's full cycle with this setup; returns (failures, handed-over folder)."""
    s = x.session
    s.image = image
    s.archives = pl.archives(image)
    with harness.Scenario(s, name) as sc:
        e = sc.drive("E")
        os.makedirs(os.path.join(e, "Temp"))
        e2e.full_cycle(sc, "E", e, "E:\\Temp\\", "E:\\Temp\\", os.path.join(e, "Temp"))
        return sc.c.failures, os.path.join(sc.work, "launch-1", "handed-over", "OVGSetup0")


def part_cycle(x):
    image = x.build_setup(x.path("cycle.exe"))
    failures, _ = run_cycle(x, image, "ovpack_build")
    for f in failures:
        x.check("full cycle: " + f.split("\n")[0], False, f)


def part_cafe(x):
    image = x.build_setup(x.path("cafe.exe"), x.cafe_payload)
    failures, handed = run_cycle(x, image, "ovpack_build_cafe")
    x.check("café.txt arrived as café.txt", os.path.isfile(os.path.join(handed, CAFE)), handed)
    # The clean-up script is read by cmd in the OEM code page, which spells é
    # differently from Windows-1252: it must still remove café.txt and its folder.
    for f in failures:
        x.check("full cycle with café.txt: " + f.split("\n")[0], False, f)
    r = x.linux("extract", x.path("cafe.exe") + ":BASE", x.path("extracted"), "--quiet")
    x.check("ovpack extract writes café.txt", r.returncode == 0 and os.path.isfile(x.path("extracted", CAFE)))
    # The copies that share one stream, unpacked by the launcher and by extract, byte for byte.
    want = pl.folder_files(os.path.join(x.cafe_payload, "BASE"))
    x.check("ovpack extract gives BASE byte for byte", pl.folder_files(x.path("extracted")) == want)
    with open(os.path.join(x.cafe_payload, "BASE", x.copied), "rb") as fh:
        original = fh.read()
    for rel in (x.copied, os.path.join("copies", x.copied), os.path.join("copies", "again", x.copied)):
        path = os.path.join(handed, rel)
        got = open(path, "rb").read() if os.path.isfile(path) else None
        x.check("the launcher unpacked %s whole" % rel, got == original)


def part_names(x):
    payload = x.path("payload-nihon")
    shutil.copytree(x.payload, payload)
    with open(os.path.join(payload, "SETUPPHOTO", NIHON), "wb") as fh:
        fh.write(b"x")
    messages = []
    for name, tool in (("Linux", x.linux), ("Windows", x.windows)):
        out = x.path("nihon-%s.exe" % name)
        r = tool("build", payload, "-o", out, "--stub", x.stub, "--quiet")
        err = r.stderr.decode("utf-8", "replace").strip()
        x.check("%s tool refuses %s with exit 6" % (name, NIHON), r.returncode == 6, "%d: %s" % (r.returncode, err))
        x.check("%s tool names the file" % name, ("SETUPPHOTO\\" + NIHON) in err, err)
        x.check("%s tool writes nothing" % name, not os.path.exists(out) and not os.path.exists(out + ".ovpack-tmp"))
        messages.append(err)
    x.check("both tools give the same message", messages[0] == messages[1], repr(messages))


def part_options(x):
    image = x.build_setup(x.path("options.exe"), None, "--execution-level", "requireAdministrator",
                          "--version", "2.3.45", "--wait-for-runner")
    res = resource_map(image)
    manifests = [v for k, v in res.items() if k[0] == 24]
    x.check("one manifest", len(manifests) == 1)
    text = manifests[0].decode("utf-8") if manifests else ""
    x.check("the manifest requests requireAdministrator",
            'requestedExecutionLevel level="requireAdministrator"' in text, text)
    versions = [v for k, v in res.items() if k[0] == 16]
    x.check("one version resource", len(versions) == 1)
    if versions:
        v = versions[0]
        at = v.find(struct.pack("<I", 0xFEEF04BD))
        ms, ls, pms, pls = struct.unpack_from("<IIII", v, at + 8)
        x.check("fixed file and product version 2.3.45.0",
                (ms, ls, pms, pls) == (2 << 16 | 3, 45 << 16, 2 << 16 | 3, 45 << 16), repr((ms, ls, pms, pls)))
        strings = v.decode("utf-16-le", "replace")
        x.check("FileVersion and ProductVersion strings 2.3.45 (and no other version text)",
                strings.count("2.3.45\0") == 2 and "1.0.0" not in strings, repr(strings))
    x.check("the deployment option resource", res.get(("OVOPT", "OPTIONS", 1031)) == b"OVOP\x01\0\0\0",
            repr(res.get(("OVOPT", "OPTIONS", 1031))))
    plain = x.build_setup(x.path("plain.exe"))
    x.check("without --wait-for-runner no option resource", not any(k[0] == "OVOPT" for k in resource_map(plain)))

    # The log path: a record after the flags (kind 1, byte count, UTF-8, a
    # zero byte when the count is odd); without --wait-for-runner the flags are 0.
    log = "%TEMP%\\Setup " + CAFE
    raw = log.encode("utf-8")
    record = struct.pack("<HH", 1, len(raw)) + raw + (b"\0" if len(raw) % 2 else b"")
    for name, tool in (("Linux", x.linux), ("Windows", x.windows)):
        for flags, extra in ((1, ("--wait-for-runner", "--log", log)), (0, ("--log", log))):
            image = x.build_setup(x.path("log-%s-%d.exe" % (name, flags)), None, *extra, tool=tool)
            got = resource_map(image).get(("OVOPT", "OPTIONS", 1031))
            x.check("%s tool, %s: the option resource with the log's record" % (name, " ".join(extra)),
                    got == b"OVOP" + struct.pack("<I", flags) + record, repr(got))
    for bad in ("", os.fsdecode(b"x\xff.log")):   # empty; a byte that is no UTF-8
        r = x.linux("build", x.payload, "-o", x.path("badlog.exe"), "--stub", x.stub, "--quiet", "--log", bad)
        err = r.stderr.decode("utf-8", "replace")
        x.check("--log %r refused with exit 1" % bad, r.returncode == 1 and "--log takes a path" in err,
                "%d: %s" % (r.returncode, err))
        x.check("nothing written for --log %r" % bad, not os.path.exists(x.path("badlog.exe")))


def part_sign(x):
    d = x.path("sign")
    os.makedirs(d)
    r = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem",
                        "-out", "cert.pem", "-days", "2", "-subj", "/CN=Orvane throw-away test signer",
                        "-addext", "keyUsage=critical,digitalSignature", "-addext", "extendedKeyUsage=codeSigning"],
                       cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if r.returncode != 0:
        raise Failed("openssl could not make the throw-away certificate")
    cert, key = os.path.join(d, "cert.pem"), os.path.join(d, "key.pem")
    out = os.path.join(d, "Setup.exe")
    x.build_setup(out, None, "--sign-cert", cert, "--sign-key", key)
    v = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", out], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    text = v.stdout.decode("utf-8", "replace")
    x.check("osslsigncode verifies the signature (SHA-256)", v.returncode == 0 and "Signature verification: ok" in text
            and "SHA256" in text, text)
    # A signed setup as the stub: its signature is dropped, with a note.
    r = x.linux("build", x.payload, "-o", os.path.join(d, "resigned.exe"), "--stub", out)
    err = r.stderr.decode("utf-8", "replace")
    x.check("a signed stub is accepted, its signature removed with a note",
            r.returncode == 0 and "signature was removed" in err, err)
    v = subprocess.run(["osslsigncode", "verify", "-in", os.path.join(d, "resigned.exe")], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    x.check("the output carries no stale signature", b"No signature found" in v.stdout, v.stdout.decode())
    # Without osslsigncode on the search path.
    env = dict(os.environ, PATH="/nonexistent")
    r = subprocess.run([x.linux_tool, "build", x.payload, "-o", os.path.join(d, "nosigner.exe"), "--stub", x.stub,
                        "--sign-cert", cert, "--sign-key", key], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    err = r.stderr.decode()
    x.check("no osslsigncode: exit 11 and a clear message", r.returncode == 11 and "osslsigncode is not installed" in err,
            "%d: %s" % (r.returncode, err))
    x.check("no osslsigncode: nothing written", not os.path.exists(os.path.join(d, "nosigner.exe")))


def part_refusals(x):
    cases = []
    missing = x.path("payload-missing")
    os.makedirs(missing)
    for n in NAMES[:-1]:
        shutil.copytree(os.path.join(x.payload, n), os.path.join(missing, n))
    cases.append(("a missing archive folder (PHOTOUNINST)", [missing], x.stub, 7, "PHOTOUNINST"))
    cases.append(("a stub that is not a launcher", [x.payload], x.windows_tool, 8, "not an Orvane Setup launcher"))
    longp = x.path("payload-long")
    shutil.copytree(x.payload, longp)
    deep = os.path.join(longp, "OVIMAGE", "d" * 100)
    os.makedirs(deep)
    with open(os.path.join(deep, "f" * 92 + ".txt"), "wb") as fh:
        fh.write(b"x")
    cases.append(("an entry path of 197 characters", [longp], x.stub, 10, "OVIMAGE\\" + "d" * 100))
    for what, args, stub, code, named in cases:
        out = x.path("refused.exe")
        r = x.linux("build", *args, "-o", out, "--stub", stub, "--quiet")
        err = r.stderr.decode("utf-8", "replace")
        x.check("%s: exit %d" % (what, code), r.returncode == code, "%d: %s" % (r.returncode, err))
        x.check("%s: the message names %s" % (what, named[:40]), named in err, err)
        x.check("%s: nothing written" % what, not os.path.exists(out) and not os.path.exists(out + ".ovpack-tmp"))
    # 196 characters are fine.
    os.remove(os.path.join(deep, "f" * 92 + ".txt"))
    with open(os.path.join(deep, "f" * 91 + ".txt"), "wb") as fh:
        fh.write(b"x")
    r = x.linux("build", longp, "-o", x.path("long-ok.exe"), "--stub", x.stub, "--quiet")
    x.check("an entry path of 196 characters is accepted", r.returncode == 0, r.stderr.decode())


def part_campaign(x):
    import campaign  # tests/campaign: the damaged payloads and what the launcher must do with them
    p = campaign.Patcher(x.launcher)
    rows = []
    d = x.path("campaign")
    os.makedirs(d)
    exe = os.path.join(d, "damaged.exe")
    for case in campaign.corruption_cases(p):
        image, changed = case.make()
        with open(exe, "wb") as fh:
            fh.write(image)
        # The launcher refuses the whole payload when one of its six archives is refused.
        verdicts = []
        for name in campaign.UNPACKED:
            r = subprocess.run([x.linux_tool, "verify", exe + ":" + name], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
            verdicts.append((name, r.returncode, r.stderr.decode("utf-8", "replace").strip().split("\n")[0]))
        bad = [v for v in verdicts if v[1] != 0]
        tool = 2 if bad else 0
        launcher = sorted(e for e in case.expect if e in (0, 2))
        shown = "/".join(map(str, launcher))
        # A payload whose archives are sound but lack the runner ends with 2 at
        # the hand-over: the archives' verdict there is ok.
        try:
            setupbase = pl.archives(image).get("SETUPBASE", [])
        except Exception:  # damaged beyond reading: the launcher's own exit code stands
            setupbase = None
        if not bad and setupbase and not any(e.name.lower() == "zelvan.exe" for e in setupbase):
            launcher = [0]
            shown += " (no runner to start; archives ok)"
        agree = tool in launcher
        rows.append((case.name, shown, "%s (exit %d)" % (bad[0][0], bad[0][1]) if bad else "ok",
                     bad[0][2].replace(exe, "damaged.exe") if bad else "", agree))
        x.check("campaign case %s: verify agrees with the launcher" % case.name, agree, repr(verdicts))
    print("| campaign case | launcher exit | ovpack verify | its first message | agree |")
    print("|---|---|---|---|---|")
    for row in rows:
        print("| %s | %s | %s | %s | %s |" % (row[0], row[1], row[2], row[3].replace("|", "\\|"),
                                            "yes" if row[4] else "NO"))


# --- branding -------------------------------------------------------------------

def make_bmp(width, height, bits=8, compression=0, top_down=False, header=40, cut=0):
    """A BMP file: 8-bit with a palette of our own and a pattern no row repeats."""
    stride = (width * bits + 31) // 32 * 4
    colours = 256 if bits <= 8 else 0
    table = b"".join(bytes([(i * 7) & 255, (i * 13 + 5) & 255, (255 - i) & 255, 0]) for i in range(colours))
    rows = []
    for y in range(height):
        row = bytes(((x // 6) * 11 + (y // 5) * 3 + x * y) % 256 for x in range(width)) if bits == 8 \
            else bytes(width * bits // 8)
        rows.append(row + bytes(stride - len(row)))
    pix = b"".join(reversed(rows) if top_down else rows)
    off = 14 + header + len(table)
    h = struct.pack("<IiiHHIIiiII", header, width, -height if top_down else height, 1, bits, compression, len(pix),
                    2835, 2835, 0, 0) + bytes(header - 40)
    data = b"BM" + struct.pack("<IHHI", off + len(pix), 0, 0, off) + h + table + pix
    return data[:len(data) - cut] if cut else data, rows, table


def make_ico(sizes=(16, 32, 48), bits=32):
    images = []
    for n in sizes:
        xor = b"".join(bytes([(0x30 + n) & 255, 0x60 + y, 0xC0 - y, 0xFF]) * n for y in range(n))
        mask = bytes(((n + 31) // 32 * 4) * n)
        images.append(struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, bits, 0, len(xor) + len(mask), 0, 0, 0, 0) +
                      xor + mask)
    at = 6 + 16 * len(images)
    entries = b""
    for n, im in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", n, n, 0, 0, 1, bits, len(im), at)
        at += len(im)
    return struct.pack("<HHH", 0, 1, len(images)) + entries + b"".join(images), images


def version_texts(v):
    """The StringFileInfo texts of a version resource, read node by node."""
    out = {}

    def node(at, end, path):
        length, vlen, kind = struct.unpack_from("<HHH", v, at)
        p = at + 6
        key = ""
        while True:
            c = struct.unpack_from("<H", v, p)[0]
            p += 2
            if not c:
                break
            key += chr(c)
        p = at + ((p - at + 3) & ~3)
        size = vlen * 2 if kind == 1 else vlen
        if kind == 1 and len(path) == 3 and path[0] == "VS_VERSION_INFO" and path[1] == "StringFileInfo":
            out[key] = v[p:p + size].decode("utf-16-le").rstrip("\0")
        p += size
        while True:
            p = at + ((p - at + 3) & ~3)
            if p + 6 > at + length:
                break
            p = node(p, at + length, path + [key])
        return at + length

    node(0, len(v), [])
    return out


def read_ppm(path):
    with open(path, "rb") as fh:
        data = fh.read()
    parts = data.split(maxsplit=4)
    if parts[0] != b"P6" or parts[3] != b"255":
        raise Failed("not a 24-bit PPM screenshot")
    return int(parts[1]), int(parts[2]), parts[4]


def part_brand(x):
    d = x.path("brand")
    os.makedirs(d)
    bmp, rows, table = make_bmp(201, 117)          # an odd width: rows are padded
    ico, icon_images = make_ico()
    with open(os.path.join(d, "splash.bmp"), "wb") as fh:
        fh.write(bmp)
    with open(os.path.join(d, "app.ico"), "wb") as fh:
        fh.write(ico)
    texts = {"ProductName": "Acme Fot\u00f3 Studio", "CompanyName": "Acme & Sons", "LegalCopyright": "(C) 2026 Acme",
             "FileDescription": "Acme installer", "Comments": "built by ovpack"}
    args = ["--splash", os.path.join(d, "splash.bmp"), "--icon", os.path.join(d, "app.ico"), "--version", "3.1.4"]
    for k, v in texts.items():
        args += ["--version-info", "%s=%s" % (k.lower() if k == "Comments" else k, v)]
    image = x.build_setup(os.path.join(d, "Brand.exe"), None, *args)
    windows = x.build_setup(os.path.join(d, "Brand-win.exe"), None, *args, tool=x.windows)
    x.check("the Windows tool brands byte for byte alike", image == windows)
    res = resource_map(image)

    # The picture as the launcher reads it: a 40-byte header, our table, the rows bottom-up.
    stride = len(rows[0])
    want = struct.pack("<IiiHHIIiiII", 40, 201, 117, 1, 8, 0, stride * 117, 2835, 2835, 0, 0) + table + \
        b"".join(rows)
    x.check("bitmap 134 is our picture", res.get((2, 134, 1033)) == want)
    top_down, _, _ = make_bmp(201, 117, top_down=True)
    with open(os.path.join(d, "top-down.bmp"), "wb") as fh:
        fh.write(top_down)
    flipped = resource_map(x.build_setup(os.path.join(d, "TopDown.exe"), None, "--splash",
                                         os.path.join(d, "top-down.bmp")))
    x.check("a top-down picture is stored bottom-up, as the same picture", flipped.get((2, 134, 1033)) == want)

    groups = [(k, v) for k, v in res.items() if k[0] == 14]
    x.check("one icon group, 101", [k[1] for k, _ in groups] == [101], repr([k for k, _ in groups]))
    if groups:
        g = groups[0][1]
        count = struct.unpack_from("<H", g, 4)[0]
        got = []
        for i in range(count):
            w, h, _, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", g, 6 + 14 * i)
            got.append(((w, h, bits, size), res.get((3, ident, groups[0][0][2]))))
        x.check("the group lists our three images, 16, 32 and 48 pixels",
                [e[0] for e in got] == [(n, n, 32, len(im)) for n, im in zip((16, 32, 48), icon_images)],
                repr([e[0] for e in got]))
        x.check("each icon image is ours, byte for byte", [e[1] for e in got] == icon_images)
        x.check("no image of the old icon is left", len([k for k in res if k[0] == 3]) == count)
    versions = [v for k, v in res.items() if k[0] == 16]
    strings = version_texts(versions[0]) if versions else {}
    for k, v in texts.items():
        x.check("version text %s" % k, strings.get(k) == v, repr(strings.get(k)))
    x.check("FileVersion and ProductVersion from --version", strings.get("FileVersion") == "3.1.4" and
            strings.get("ProductVersion") == "3.1.4", repr(strings))
    x.check("the other texts stay", strings.get("OriginalFilename") == "OrvaneSetup.exe", repr(strings))

    # The splash under Wine shows exactly that picture, centred on the 1024 x 768 screen.
    s = x.session
    s.image = image
    s.archives = pl.archives(image)
    with harness.Scenario(s, "ovpack_brand_splash") as sc:
        e = sc.drive("E")
        os.makedirs(os.path.join(e, "Temp"))
        pause = sc.folder("pause")
        env = sc.records()
        env["E2E_PAUSE_DIR"] = harness.winpath(pause)
        exe = "E:\\" + sc.place_launcher(e, image)
        job = s.start_job(sc.work, {"exe": exe, "tail": "/S /D=E:\\Orvane Target", "tmp": "E:\\Temp\\", "env": env})
        shot = os.path.join(sc.work, "splash.ppm")
        import time
        started = time.monotonic()
        while not os.path.exists(os.path.join(pause, "painted")) and time.monotonic() - started < 60:
            time.sleep(0.05)
        painted = os.path.exists(os.path.join(pause, "painted"))
        x.check("the branded splash painted", painted)
        if painted:
            time.sleep(0.3)   # let the drawing reach the screen
            r = subprocess.run(["import", "-window", "root", "-depth", "8", shot], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
            x.check("screenshot", r.returncode == 0, r.stdout.decode(errors="replace"))
        open(os.path.join(pause, "resume"), "w").close()
        report = s.finish_job(job, 180)
        x.check("the branded setup ends with exit 0", report["exit"] == "0", repr(report))
        s.idle()
        if painted and os.path.exists(shot):
            sw, sh, px = read_ppm(shot)
            # The window is the picture and a one-pixel border, centred.
            left, top = (sw - 203) // 2 + 1, (sh - 119) // 2 + 1
            wrong = []
            for y in range(117):
                row = rows[116 - y]
                for col in range(201):
                    i = row[col] * 4
                    want_px = bytes([table[i + 2], table[i + 1], table[i]])
                    at = ((top + y) * sw + left + col) * 3
                    if px[at:at + 3] != want_px:
                        wrong.append((col, y, px[at:at + 3].hex(), want_px.hex()))
            x.check("the splash shows our 201 x 117 picture pixel for pixel at (%d, %d)" % (left, top), not wrong,
                    "%d pixels differ, first %r" % (len(wrong), wrong[:3]))

    # Signed as it ships: the branding stays and the signature holds.
    r = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem",
                        "-out", "cert.pem", "-days", "2", "-subj", "/CN=Orvane throw-away test signer",
                        "-addext", "keyUsage=critical,digitalSignature", "-addext", "extendedKeyUsage=codeSigning"],
                       cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if r.returncode != 0:
        raise Failed("openssl could not make the throw-away certificate")
    cert, key = os.path.join(d, "cert.pem"), os.path.join(d, "key.pem")
    out = os.path.join(d, "Signed.exe")
    r = x.linux("build", x.payload, "-o", out, "--stub", x.stub, *args, "--sign-cert", cert, "--sign-key", key)
    text = r.stdout.decode("utf-8", "replace")
    x.check("signed branded build", r.returncode == 0, r.stderr.decode("utf-8", "replace"))
    if r.returncode == 0:
        v = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", out], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        x.check("osslsigncode verifies the branded setup", v.returncode == 0 and
                b"Signature verification: ok" in v.stdout, v.stdout.decode("utf-8", "replace"))
        with open(out, "rb") as fh:
            signed = fh.read()
        x.check("the signed setup keeps the branding", resource_map(signed).get((2, 134, 1033)) == want)
        x.check("the reported size is the signed file's (%d bytes)" % len(signed),
                ("%s: %d bytes" % (out, len(signed))) in text and len(signed) > len(image), text)


def part_brand_refusals(x):
    d = x.path("brand-refusals")
    os.makedirs(d)
    bmp24, _, _ = make_bmp(40, 30, bits=24)
    rle, _, _ = make_bmp(40, 30, compression=1)
    short, _, _ = make_bmp(40, 30, cut=100)
    odd_header, _, _ = make_bmp(40, 30, header=64)
    ico4, _ = make_ico((32,), bits=16)
    ico_ok, _ = make_ico((32,))
    cursor = ico_ok[:2] + b"\x02\x00" + ico_ok[4:]
    cut_ico = ico_ok[:-200]
    cases = [
        ("a 24-bit picture", "--splash", bmp24, "24 bits per pixel: the splash takes 8-bit pictures"),
        ("an RLE8 picture", "--splash", rle, "a compressed picture (RLE8)"),
        ("a picture cut short", "--splash", short, "cut short: "),
        ("a header of 64 bytes", "--splash", odd_header, "a broken or unknown BMP header (64 bytes"),
        ("not a picture", "--splash", b"GIF89a" + bytes(100), "not a BMP picture"),
        ("an icon of 16 bits per pixel", "--icon", ico4, "16 bits per pixel; icons take 1, 4, 8, 24 or 32"),
        ("a cursor file", "--icon", cursor, "a cursor file, not an icon"),
        ("an icon cut short", "--icon", cut_ico, "lies outside the file"),
    ]
    for what, option, data, named in cases:
        f = os.path.join(d, "input" + (".bmp" if option == "--splash" else ".ico"))
        with open(f, "wb") as fh:
            fh.write(data)
        out = os.path.join(d, "refused.exe")
        r = x.linux("build", x.payload, "-o", out, "--stub", x.stub, option, f, "--quiet")
        err = r.stderr.decode("utf-8", "replace")
        x.check("%s: exit 13 saying why" % what, r.returncode == 13 and named in err, "%d: %s" % (r.returncode, err))
        x.check("%s: nothing written" % what, not os.path.exists(out) and not os.path.exists(out + ".ovpack-tmp"))
    r = x.linux("build", x.payload, "-o", os.path.join(d, "k.exe"), "--stub", x.stub, "--version-info", "Prodname=x")
    x.check("an unknown version key: exit 1 listing the keys", r.returncode == 1 and b"ProductName" in r.stderr,
            r.stderr.decode())


def part_dist(x):
    if not x.dist:
        x.log("no --dist: the distribution is not checked")
        return
    d = x.dist
    for name in ("Zelvan.exe", "wait4pid.exe", "RUNNER.md", "README.txt", "exitcode.bat"):
        x.check("dist/%s is there" % name, os.path.isfile(os.path.join(d, name)))
    for name in ("Zelvan.exe", "wait4pid.exe"):
        with open(os.path.join(d, name), "rb") as a, open(os.path.join(x.payload, "SETUPBASE", name), "rb") as b:
            x.check("dist/%s is the program the reference payload carries" % name, a.read() == b.read())
    with open(os.path.join(d, "RUNNER.md"), encoding="utf-8") as fh:
        runner = fh.read()
    want = harness.RUNNER_FORMAT % ("<launcher>", "<script>", "<arguments>")
    x.check("RUNNER.md gives the launcher's command line exactly", want in runner, want)
    with open(os.path.join(d, "README.txt"), encoding="utf-8") as fh:
        readme = fh.read()
    for needle in ("--splash FILE.bmp", "--icon FILE.ico", "--version-info KEY=VALUE", "wine cmd /c exitcode.bat"):
        x.check("README.txt tells of %s" % needle, needle in readme)

    # The whole exit code, read as README.txt says: a deployment-mode setup
    # whose runner (the stand-in, from a ready SETUPBASE.ovarc) ends with 3010.
    work = x.path("dist-exit")
    payload = os.path.join(work, "payload")
    shutil.copytree(x.payload, payload, ignore=shutil.ignore_patterns("SETUPBASE"))
    shutil.copyfile(os.path.join(x.build, "tests", "e2e", "standin-SETUPBASE.ovarc"),
                    os.path.join(payload, "SETUPBASE.ovarc"))
    x.build_setup(os.path.join(work, "Setup.exe"), payload, "--wait-for-runner")
    shutil.copyfile(os.path.join(d, "exitcode.bat"), os.path.join(work, "exitcode.bat"))
    x.session.stop()
    env = x.session.env({"ZELVAN_EXIT_CODE": "3010", "ZELVAN_RECORD": "Z:" + os.path.join(work, "rec.txt").replace("/", "\\")})
    r = subprocess.run(["wine", "cmd", "/c", "exitcode.bat", "Setup.exe", "/S"], cwd=work, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    out = r.stdout.decode("utf-8", "replace")
    x.check("exitcode.bat shows the whole 3010", "exit code 3010" in out, out)
    r = subprocess.run(["wine", "Setup.exe", "/S"], cwd=work, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
    x.check("a POSIX shell sees 194 for it", r.returncode == 194, str(r.returncode))
    x.session.idle()


PARTS = {"same": part_same, "ovarc": part_ovarc, "resources": part_resources, "cycle": part_cycle, "cafe": part_cafe, "names": part_names,
         "options": part_options, "sign": part_sign, "brand": part_brand, "brand_refusals": part_brand_refusals,
         "dist": part_dist, "refusals": part_refusals, "campaign": part_campaign}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build", "win32"))
    ap.add_argument("-v", "--verbose", action="store_true")
    ap.add_argument("--dist", help="take ovpack, ovpack.exe and the stub from this distribution folder "
                                   "(scripts/dist.sh) instead of the build tree")
    ap.add_argument("parts", nargs="*")
    args = ap.parse_args()
    names = args.parts or list(PARTS)
    x = Ctx(args.build_dir, args.verbose, args.dist)
    failed = 0
    for name in names:
        x.failures = []
        try:
            PARTS[name](x)
        except Exception:
            x.failures.append(traceback.format_exc().rstrip())
        if x.failures:
            failed += 1
            print("FAIL ovpack build %s" % name, flush=True)
            for f in x.failures:
                print("  " + f.replace("\n", "\n  "), flush=True)
        else:
            print("PASS ovpack build %s" % name, flush=True)
    x.session.stop()
    print("ovpack build: %d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
