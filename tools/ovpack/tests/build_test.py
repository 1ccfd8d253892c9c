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
  ovarc      a ready NAME.ovarc stands in for the folder NAME; a damaged one is refused
  resources  the setup built from the build's payload carries the same resources
             as the CMake-built OrvaneSetup.exe
  cycle      that setup run under Wine through a whole setup cycle (tests/e2e's
             full cycle)
  cafe       the same with café.txt in BASE: café.txt arrives as café.txt, and
             the copies sharing one stream each arrive whole
  names      日本.txt refused by both tools with the same message, naming the file
  options    --execution-level, --version and --wait-for-runner read back
  sign       signed with a throw-away certificate, checked by osslsigncode;
             a clear refusal when osslsigncode is not there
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

NAMES = ("BASE", "SETUPBASE", "SETUPPHOTO", "PHOTOEDITION", "OVIMAGE", "OVVERSION", "APPBASE", "PHOTOUNINST")
CAFE = "caf\u00e9.txt"
NIHON = "\u65e5\u672c.txt"


class Failed(Exception):
    pass


class Ctx:
    def __init__(self, build, verbose, dist=None):
        self.build = os.path.abspath(build)
        self.verbose = verbose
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
        self.session = harness.Session(self.build, verbose)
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


PARTS = {"same": part_same, "ovarc": part_ovarc, "resources": part_resources, "cycle": part_cycle, "cafe": part_cafe, "names": part_names,
         "options": part_options, "sign": part_sign, "refusals": part_refusals, "campaign": part_campaign}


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
