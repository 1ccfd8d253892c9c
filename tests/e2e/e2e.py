#!/usr/bin/env python3
"""End-to-end scenarios of the built OrvaneSetup.exe under Wine.

    e2e.py [--build-dir build/win32] [--work DIR] [-v] [SCENARIO...]     (default: all)

Each scenario starts from a clean state: the Wine session of the scenarios'
own prefix (WORK/wineprefix, WORK by default BUILD/e2e) stopped, drives mapped afresh onto new
folders, a fresh temp folder. e2e_helper.exe starts the launcher with the
scenario's temp folder (GetTempPathA follows TMP) and answers its message
boxes; e2e_hook.dll, hooked in by the helper, records the splash's life and
closes it or copies the handed-over files when a scenario asks for it.

Exit code: 0 when every scenario passed, 1 when one failed, 77 when every
scenario asked for was skipped (a small file system could not be mounted).
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import traceback
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import payload as pl  # noqa: E402
from payload import ovarc  # noqa: E402
from harness import (ROOT, MiB, PAGE, RUNNER_FORMAT, Scenario, Session, Skip, check_tree,  # noqa: E402
                     describe_tree_diff, expected_layout, expected_script, tree, winpath)

# The texts the launcher shows, by catalogue id and language (Windows-1252 as
# Python text). 0: caption of every box; 1: close confirmation; 5: free-space refusal.
CATALOGUE = {
    "en": {
        0: "Orvane Setup",
        1: "You are about to interrupt the Orvane download.\nTo continue downloading, you just need to restart "
           "the setup program.\nFiles already downloaded won't be downloaded again.\nDo you really want to "
           "interrupt the download?",
        5: "Insufficient space on drive %s to run setup!\n(%.1f MB required, only %.1f MB available)",
    },
    "it": {
        0: "Installazione Orvane",
        1: "Sta per interrompere il download di Orvane.\nPer continuare il download, basta rilanciare il "
           "programma d'installazione.\nI file già scaricati non verranno scaricati nuovamente.\nDesidera "
           "veramente interrompere il download?",
        5: "Spazio insufficiente sul disco %s per lanciare l'installazione!\n(richiesto %.1f MB, disponibile "
           "solo %.1f MB)",
    },
    "fr": {
        0: "Installation de Orvane",
        1: "Vous allez interrompre le téléchargement de Orvane.\nPour continuer le téléchargement, vous devez "
           "juste relancer le setup.\nLes fichiers déjá téléchargés n'auront pas besoin de l'être à nouveau.\n"
           "Voulez-vous réellement interrompre le téléchargement ?",
        5: "Espace insuffisant pour lancer l'installation sur le disque %s !\n(%.1f Mo nécessaires, seulement "
           "%.1f Mo de disponible)",
    },
    "de": {
        0: "Orvane Setup",
        1: "Sie sind dabei, den Orvane-Download zu unterbrechen.\nUm den Download fortzusetzen, müssen Sie nur "
           "das Setup-Program erneut starten.\nDie bereits herunter geladenen Datein werden nicht erneut "
           "heruntergeladen.\nWollen Sie den Download wirklich unterbrechen?",
        5: "Nicht genügend freier Platz auf Laufwerk %s, um Setup laufen zu lassen!\n(%.1f MB benötigt, nur "
           "%.1f MB vorhanden)",
    },
}

# The orderly end's messages (English), formatted with the temp path.
FAILURE_TEXTS = {
    2: "This setup program is damaged and cannot continue.\nPlease download it again.\n\nNothing has been "
       "installed and nothing was left in %s.",
    4: "The setup program could not be started:\n%s\n\nNothing has been installed and nothing was left in %s.",
    3: "Setup could not write its files to %s.\nThe disk may be full or write-protected.\n\nNothing has been "
       "installed and nothing was left behind.",
}


def check_payload_matches_folders(c, s):
    """The archives in the launcher hold exactly the payload folders' files (plus the
    stand-in programs when the payload brings none of its own)."""
    if not c.true("the build names the payload folder it packed", s.payload_dir):
        return
    for name in pl.UNPACKED + pl.LEFT_PACKED:
        folder = os.path.join(s.payload_dir, name)
        packed = {e.name: e.content for e in s.archives.get(name, [])}
        on_disk = pl.folder_files(folder) if os.path.isdir(folder) else {}
        if name == "SETUPBASE":
            for prog in ("Zelvan.exe", "wait4pid.exe"):
                if prog in packed and prog not in on_disk:
                    stand_in = os.path.join(s.build, "standins", prog)
                    c.true("SETUPBASE's %s is the build's stand-in" % prog,
                           os.path.exists(stand_in) and open(stand_in, "rb").read() == packed[prog])
                    del packed[prog]
        if packed != on_disk:
            c.failures.append("archive %s differs from %s:\n%s" % (name, folder, describe_tree_diff(packed, on_disk)))


# --- the full cycle -------------------------------------------------------------

def run_cleanup_as_runner(sc, script_win, cwd_win):
    """Runs the clean-up script the way the setup runner does: a detached
    interpreter, "<script>" and a process id (here one that no process has)."""
    sc.s.run_job(sc.work, {"exe": "C:\\windows\\system32\\cmd.exe", "tail": '/c ""%s" 1"' % script_win,
                           "cwd": cwd_win, "timeout_ms": "60000"})
    return sc.s.idle()


def ansi_holds(text):
    try:
        text.encode("cp1252")
        return True
    except UnicodeEncodeError:
        return False


def full_cycle(sc, drive_letter, drive_dir, tmp_win, temp_win, temp_unix, check_script=True, job_extra=None,
               extra_env=None, launcher_folder="Downloads", first_args="", exe_seen=None, copy_name=None):
    """Runs the launcher (TMP=tmp_win; it should use temp_win, on the host temp_unix)
    to its end and the runner and clean-up to theirs, and checks everything on the
    way: the launcher's files as handed over, the runner's start and, with the
    real runner, the installation in <drive>:\\Orvane Target; afterwards the temp
    folder as it was before, and the rest of the drive and C:\\ too. Names in any
    script: the launcher in launcher_folder, first_args before the runner's own
    arguments, exe_seen the launcher's path as the runner should get it (its short
    form where ANSI cannot hold it). copy_name: the launcher's copy that an elevated
    run hands over from the extraction folder instead. Returns the helper's report."""
    c, s = sc.c, sc.s
    installed_rel = "Orvane Target"
    tail = (first_args + " " if first_args else "") + "/S /D=%s:\\%s" % (drive_letter, installed_rel)
    exe_win = drive_letter + ":\\" + sc.place_launcher(drive_dir, folder=launcher_folder)
    env = sc.records()
    snapshot = os.path.join(sc.work, "launch-%d" % sc.case, "handed-over")
    env.update(E2E_SNAPSHOT_FROM=temp_win + "0.bat;" + temp_win + "OVGSetup0", E2E_SNAPSHOT_TO=winpath(snapshot))
    env.update(extra_env or {})
    before = tree(drive_dir)
    temp_before = sorted(os.listdir(temp_unix))
    c_root = sorted(os.listdir(s.drive_c))
    job = {"exe": exe_win, "tail": tail, "tmp": tmp_win, "env": env,
           "await_file": winpath(os.path.join(snapshot, "done"))}
    if not all(ansi_holds(t) for t in (exe_win, tail, tmp_win)):
        job["utf8"] = "1"
    job.update(job_extra or {})
    report = s.run_job(sc.work, job)
    c.eq("exit code", report["exit"], "0")
    c.eq("message boxes", report["boxes"], str(len(job["answers"].split(","))) if job.get("answers") else "0")
    c.true("the runner and the clean-up ended within 120 s", s.idle())
    c.eq("splash life", sc.events(), ["splash-initdialog", "splash-paint", "splash-destroy"])

    script_win = temp_win + "0.bat"
    xdir_win = temp_win + "OVGSetup0\\"
    kind, record = sc.runner()
    report["runner"] = kind
    if not c.true("the launcher started the setup runner", kind):
        return report
    if copy_name:
        exe_seen = xdir_win + copy_name
    want_line = RUNNER_FORMAT % (exe_seen or exe_win, script_win, tail)
    if "CommandLineHex" in record:
        # The wide command line: the launcher's arguments arrive in whatever script they were written.
        c.eq("runner command line (wide)", bytes.fromhex(record["CommandLineHex"]).decode("utf-8"), want_line)
    if ansi_holds(want_line):
        c.eq("runner command line", record.get("CommandLine"), want_line)
    c.eq("runner's current directory", record.get("CurrentDirectory"), xdir_win.rstrip("\\"))

    entries = s.unpacked_entries()
    files, created = expected_layout(entries, xdir_win)
    want = {"OVGSetup0/": None, "0.bat": None}
    want.update({"OVGSetup0/" + k: v for k, v in files.items()})
    if copy_name:
        want["OVGSetup0/" + copy_name] = s.image   # byte for byte the launcher
    if kind == "real":
        s.log("runner record: %r" % record)
        c.eq("runner's end", (record.get("Exit"), record.get("Error")), ("0", None))
        c.true("the runner's first window came before its work (hook copied the files)",
               os.path.exists(os.path.join(snapshot, "done")))
        handed = tree(snapshot)
        handed.pop("done", None)
    else:
        # The stand-in runner installs nothing and leaves the clean-up to us.
        handed = {k: v for k, v in tree(temp_unix).items() if k.split("/")[0] not in temp_before}
    script = handed.get("0.bat")
    handed["0.bat"] = None
    check_tree(c, "the temp folder at the hand-over", handed, want)
    if check_script:
        c.eq("clean-up script", script,
             expected_script(xdir_win, entries, created, script_win, extra=[copy_name] if copy_name else ()))

    if kind == "stand-in":
        c.true("the clean-up ran to its end", run_cleanup_as_runner(sc, script_win, temp_win[:3]))
    c.eq("temp folder after the clean-up", sorted(os.listdir(temp_unix)), temp_before)
    after = tree(drive_dir)
    installed = {k[len(installed_rel) + 1:]: v for k, v in after.items()
                 if k.startswith(installed_rel + "/") and k != installed_rel + "/"}
    after = {k: v for k, v in after.items() if k != installed_rel + "/" and not k.startswith(installed_rel + "/")}
    check_tree(c, "everything else on %s:" % drive_letter, after, before)
    if kind == "real":
        check_tree(c, "the installed files", installed, expected_installation(s))
    else:
        c.eq("installed files (the stand-in runner installs nothing)", sorted(installed), [])
    c.eq("C:\\ after the clean-up", sorted(os.listdir(s.drive_c)), c_root)
    report["record"] = record
    return report


# --- scenarios ---------------------------------------------------------------------

def expected_installation(s):
    """What the real runner installs: the two archives the launcher left packed, and its log."""
    want, names = {}, []
    for name in pl.LEFT_PACKED:
        for entry in s.archives.get(name, []):
            want[entry.name.replace("\\", "/")] = entry.content
            names.append(entry.name)
            parts = entry.name.split("\\")
            for i in range(1, len(parts)):
                want["/".join(parts[:i]) + "/"] = None
    want["install.log"] = "".join(n + "\r\n" for n in names).encode("cp1252")
    return want


def scenario_normal(sc):
    """A normal run: unpacked exactly as packed, the exact clean-up script, the runner's
    command line, the installation, and after runner and clean-up nothing left behind."""
    check_payload_matches_folders(sc.c, sc.s)
    e = sc.drive("E")
    os.makedirs(os.path.join(e, "Temp"))
    with open(os.path.join(e, "keep.txt"), "wb") as fh:
        fh.write(b"a file of the user's\r\n")
    full_cycle(sc, "E", e, "E:\\Temp\\", "E:\\Temp\\", os.path.join(e, "Temp"))


def scenario_elevated(sc):
    """Wine's plain start is elevated: the launcher unpacks under the system's temp
    folder (C:\\windows\\Temp), whatever TMP says, and hands the runner a copy of
    itself from the protected extraction folder (its own folder, E:\\Downloads,
    is the user's); the real runner installs from that copy, and the clean-up
    removes everything, the copy included. The user's TMP stays untouched."""
    e = sc.drive("E")
    os.makedirs(os.path.join(e, "Temp"))
    temp_unix = os.path.join(sc.s.drive_c, "windows", "temp")
    os.makedirs(temp_unix, exist_ok=True)
    # Other tests share this prefix (ovpack_build runs its setups in it, and
    # their stand-in runners leave what they were handed): the scenario starts
    # from a system temp folder without any launch's files, so that its names
    # are the first of the sequence.
    for name in os.listdir(temp_unix):
        if name.startswith("OVGSetup") or re.fullmatch(r"[0-9]+\.bat", name):
            path = os.path.join(temp_unix, name)
            shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)
    report = full_cycle(sc, "E", e, "E:\\Temp\\", "C:\\windows\\Temp\\", temp_unix,
                        job_extra={"elevated": "1"}, copy_name="OrvaneSetup.resources.exe")
    sc.c.eq("the user's TMP (E:\\Temp)", os.listdir(os.path.join(e, "Temp")), [])
    sc.c.eq("the runner ran from the copy", report.get("runner"), "real")


def scenario_open_setup(sc):
    """An open setup window (minimised): restored and brought forward, exit 0, no
    splash, nothing written."""
    c, s = sc.c, sc.s
    e = sc.drive("E")
    os.makedirs(os.path.join(e, "Temp"))
    exe = "E:\\" + sc.place_launcher(e)
    before = tree(e)
    report = s.run_job(sc.work, {"exe": exe, "tmp": "E:\\Temp\\", "setup_window": "1", "env": sc.records()})
    c.eq("exit code", report["exit"], "0")
    c.eq("message boxes", report["boxes"], "0")
    c.eq("setup window minimised before", report.get("setupwin.before_iconic"), "1")
    c.eq("setup window restored", report.get("setupwin.iconic"), "0")
    c.eq("setup window shown", report.get("setupwin.visible"), "1")
    c.eq("setup window in front", report.get("setupwin.foreground"), "1")
    s.idle()
    c.eq("splash life", sc.events(), [])
    c.eq("runner started", sc.runner()[0], None)
    check_tree(c, "drive E: (nothing written)", tree(e), before)


def refusal_case(sc, letter, size, lang="en", env=None, close_first=False, image=None, required=10.0):
    """Launches with the temp folder on a tmpfs of `size` bytes; returns the report.
    `required`: the megabytes the refusal names (the payload's size when above 10)."""
    c, s = sc.c, sc.s
    e = sc.drive("E")
    exe = "E:\\" + sc.place_launcher(e, image)
    small = sc.small_drive(letter, size)
    rec = sc.records()
    answers = "ok"
    if close_first:
        rec["E2E_CLOSE_SPLASH"] = "1"
        answers = "no,ok"
    report = s.run_job(sc.work, {"exe": exe, "tmp": letter + ":\\", "answers": answers, "env": rec}, env=env)
    s.idle()
    texts = CATALOGUE[lang]
    boxes = report["box_list"]
    c.eq("exit code", report["exit"], "1")
    c.eq("message boxes", len(boxes), 2 if close_first else 1)
    if close_first and boxes:
        b = boxes.pop(0)
        c.eq("confirmation caption", b.get("caption"), texts[0])
        c.eq("confirmation text", b.get("text"), texts[1])
        c.eq("confirmation buttons", b.get("buttons"), "yes,no")
    if boxes:
        b = boxes[0]
        want = texts[5] % (letter + ":", required, size / MiB)
        c.eq("refusal process", b.get("process"), "launcher")
        c.eq("refusal caption", b.get("caption"), texts[0])
        c.eq("refusal text", b.get("text"), want)
        c.eq("refusal buttons", b.get("buttons"), "ok")
        c.eq("refusal icon", b.get("icon"), "0")
        c.eq("refusal owner window", b.get("owner"), "0")
        c.eq("splash up during the refusal", b.get("splash_visible"), "1")
    c.eq("splash life", sc.events(), ["splash-initdialog", "splash-paint"])
    c.eq("runner started", sc.runner()[0], None)
    c.eq("temp drive after the refusal", sorted(tree(small)), [])
    return report


def scenario_free_space(sc):
    """Below 10 MB free on the temp drive: the refusal, exit 1, nothing written.
    8 MB, and one page short of 10 MB (shown rounded as 10.0 of 10.0)."""
    for size in (8 * MiB, 10 * MiB - PAGE):
        n = len(sc.c.failures)
        refusal_case(sc, "T", size)
        if len(sc.c.failures) > n:
            sc.c.failures.insert(n, "-- with %d bytes free:" % size)
        sc.s.stop()
        sc.s.unmap_drives()


LANGUAGES = [  # locale, expected primary language id, texts
    ("en_US", 0x09, "en"),
    ("de_DE", 0x07, "de"),
    ("fr_FR", 0x0C, "fr"),
    ("it_IT", 0x10, "it"),
    ("es_ES", 0x0A, "en"),   # a language without texts of its own gets English
]


def scenario_languages(sc):
    """The texts in the user's language: the close confirmation (answered No) and
    then the free-space refusal, for English, German, French, Italian and Spanish."""
    c, s = sc.c, sc.s
    for locale, primary, lang in LANGUAGES:
        n = len(c.failures)
        env = s.locale_env(locale)
        user, system, acp = s.langid(env)
        c.eq("Wine's user language for %s" % locale, user & 0x3FF, primary)
        c.eq("Wine's ANSI code page for %s" % locale, acp, 1252)
        refusal_case(sc, "T", 8 * MiB, lang=lang, env=env, close_first=True)
        if len(c.failures) > n:
            c.failures.insert(n, "-- %s:" % locale)
        s.stop()
        s.unmap_drives()


def scenario_temp_paths(sc):
    """Temp folders of other shapes: a network path (the launcher falls back to C:\\),
    a path with blanks, a path with a percent sign. Each runs the whole cycle; the
    clean-up must remove everything, and nothing else."""
    c, s = sc.c, sc.s
    cases = [
        # name, TMP as given, folder under E: to create (or None), effective temp (None: C:\)
        ("network path", "\\\\server\\share\\", None),
        ("blanks", "E:\\Orvane Temp\\", "Orvane Temp"),
        ("percent sign", "E:\\Temp%Files\\", "Temp%Files"),
    ]
    for name, tmp, folder in cases:
        n = len(c.failures)
        e = sc.drive("E", "drive_e_" + name.replace(" ", "_"))
        # Bystanders that a clean-up splitting paths at blanks, or dropping percent
        # signs, would hit.
        for bystander in ("Orvane", "TempFiles"):
            with open(os.path.join(e, bystander), "wb") as fh:
                fh.write(b"not the launcher's\r\n")
        if folder:
            os.makedirs(os.path.join(e, folder))
            full_cycle(sc, "E", e, tmp, tmp, os.path.join(e, folder), check_script=False)
        else:
            full_cycle(sc, "E", e, tmp, "C:\\", s.drive_c)
        if len(c.failures) > n:
            c.failures.insert(n, "-- temp folder %s (%s):" % (tmp, name))
        s.stop()
        s.unmap_drives()


def damaged_image(s):
    """The launcher with one byte flipped inside one packed stream: the middle of the
    middle entry of the third unpacked archive, so that entries were unpacked before it."""
    present = [a for a in pl.UNPACKED if s.archives.get(a)]
    archive = present[min(2, len(present) - 1)]
    entries = s.archives[archive]
    entry = entries[len(entries) // 2]
    offset, _ = pl.archive_span(s.image, archive)
    at = offset + entry.data_offset + entry.compressed_size // 2
    image = bytearray(s.image)
    image[at] ^= 0xFF
    return bytes(image), "%s\\%s" % (archive, entry.name)


def orderly_end(sc, report, code, text_arg, temp_unix, before, drive_dir):
    """The orderly end of a failed launch: its exit code, one message, no runner,
    the temp folder empty again and the launcher's drive as it was."""
    c = sc.c
    c.eq("exit code", report["exit"], str(code))
    boxes = report["box_list"]
    if c.eq("message boxes", len(boxes), 1):
        b = boxes[0]
        c.eq("box process", b.get("process"), "launcher")
        c.eq("box caption", b.get("caption"), CATALOGUE["en"][0])
        c.eq("box text", b.get("text"), FAILURE_TEXTS[code] % text_arg)
        c.eq("box buttons", b.get("buttons"), "ok")
        c.eq("box icon (an error)", b.get("icon"), "1")
    c.eq("runner started", sc.runner()[0], None)
    c.eq("temp folder after the orderly end", sorted(tree(temp_unix)), [])
    check_tree(c, "everything else on the drive", tree(drive_dir), before)


def scenario_damaged_payload(sc):
    """One flipped byte in one packed stream: exit 2, one message, everything
    already unpacked removed again, no runner."""
    c, s = sc.c, sc.s
    image, where = damaged_image(s)
    s.log("damaged: " + where)
    e = sc.drive("E")
    os.makedirs(os.path.join(e, "Temp"))
    exe = "E:\\" + sc.place_launcher(e, image)
    before = tree(e)
    report = s.run_job(sc.work, {"exe": exe, "tmp": "E:\\Temp\\", "answers": "ok", "env": sc.records()})
    c.true("the runner and the clean-up ended", s.idle())
    orderly_end(sc, report, 2, "E:\\Temp\\", os.path.join(e, "Temp"), before, e)
    c.eq("splash life", sc.events()[:2], ["splash-initdialog", "splash-paint"])

    # TMP names folders that do not exist: the launcher makes them, and takes them back too.
    s.stop()
    n = len(c.failures)
    e = sc.drive("E", "drive_e_missing_chain")
    exe = "E:\\" + sc.place_launcher(e, image)
    before = tree(e)
    report = s.run_job(sc.work, {"exe": exe, "tmp": "E:\\Neu\\Tief\\", "answers": "ok", "env": sc.records()})
    c.true("the runner and the clean-up ended", s.idle())
    orderly_end(sc, report, 2, "E:\\Neu\\Tief\\", os.path.join(e, "Neu", "Tief"), before, e)
    if len(c.failures) > n:
        c.failures.insert(n, "-- TMP naming a missing chain of folders:")


def big_payload_image(sc, size=12 * MiB):
    """The launcher with its last unpacked archive (OVVERSION) replaced by one that
    holds a 12 MB file (zeros, so the launcher stays small): more than a drive with
    just over 10 MB free can take, after every other archive has been unpacked."""
    content = bytes(size)
    packed = zlib.compress(content, 9)
    archive = ovarc.write([(b"big.dat", content, packed)])
    exe = os.path.join(sc.work, "big-%d" % size, "OrvaneSetup.exe")
    os.makedirs(os.path.dirname(exe))
    with open(exe, "wb") as fh:
        fh.write(sc.s.image)
    with open(exe + ".ovarc", "wb") as fh:
        fh.write(archive)
    langs = [lang for (t, n, lang) in pl.resources(sc.s.image) if t == pl.RESOURCE_TYPE and n == "OVVERSION"]
    r = subprocess.run(["wine", sc.s.helper, "setres", winpath(exe), pl.RESOURCE_TYPE, "OVVERSION",
                        "%x" % (langs[0] if langs else 0x407), winpath(exe + ".ovarc")],
                       env=sc.s.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise AssertionError("cannot build the big launcher: " + r.stdout.decode(errors="replace"))
    image = open(exe, "rb").read()
    if [(e.name, e.size) for e in pl.archives(image)["OVVERSION"]] != [("big.dat", len(content))]:
        raise AssertionError("the big launcher does not carry big.dat")
    return image


def scenario_disk_full(sc):
    """The temp drive cannot take the payload. Exactly 10 MB free (the fixed check
    lets that pass) and a payload that unpacks to more: refused before anything is
    written, naming the payload's size as required (exit 1). A drive with space but
    too few file entries, and a read-only drive: they fail while unpacking, exit 3,
    one message, nothing left, no runner."""
    c, s = sc.c, sc.s
    big = big_payload_image(sc)
    big_total = sum(e.size for name, entries in pl.archives(big).items() if name in pl.UNPACKED for e in entries)
    n = len(c.failures)
    refusal_case(sc, "T", 10 * MiB, image=big, required=big_total / MiB)
    if len(c.failures) > n:
        c.failures.insert(n, "-- exactly 10 MB free, %d bytes to unpack:" % big_total)
    s.stop()
    for m in reversed(sc.mounts):
        subprocess.run(["umount", m], stderr=subprocess.DEVNULL)
    sc.mounts = []
    s.unmap_drives()

    entries = s.unpacked_entries()
    _, created = expected_layout(entries, "T:\\OVGSetup0\\")
    names = len(entries) + len(created) + 1   # files, directories, the script
    cases = [
        ("16 MB free, room for half the files", s.image, 16 * MiB, names // 2, False),
        ("16 MB free, but read-only", s.image, 16 * MiB, None, True),
    ]
    for label, image, size, inodes, read_only in cases:
        n = len(c.failures)
        e = sc.drive("E")
        exe = "E:\\" + sc.place_launcher(e, image)
        before = tree(e)
        small = sc.small_drive("T", size, inodes, read_only)
        report = s.run_job(sc.work, {"exe": exe, "tmp": "T:\\", "answers": "ok", "env": sc.records()})
        c.true("the runner and the clean-up ended", s.idle())
        orderly_end(sc, report, 3, "T:\\", small, before, e)
        if len(c.failures) > n:
            c.failures.insert(n, "-- %s:" % label)
        s.stop()
        for m in reversed(sc.mounts):
            subprocess.run(["umount", m], stderr=subprocess.DEVNULL)
        sc.mounts = []
        s.unmap_drives()


def scenario_close_splash(sc):
    """The user closes the splash while it is up: answered No, the launch goes on to
    its normal end; answered Yes, the process ends at once with 0, before anything
    is unpacked, and no runner starts."""
    c, s = sc.c, sc.s
    # No
    n = len(c.failures)
    e = sc.drive("E", "drive_e_no")
    os.makedirs(os.path.join(e, "Temp"))
    report = full_cycle(sc, "E", e, "E:\\Temp\\", "E:\\Temp\\", os.path.join(e, "Temp"),
                        job_extra={"answers": "no"}, extra_env={"E2E_CLOSE_SPLASH": "1"})
    boxes = report["box_list"]
    if boxes:
        c.eq("confirmation caption", boxes[0].get("caption"), CATALOGUE["en"][0])
        c.eq("confirmation text", boxes[0].get("text"), CATALOGUE["en"][1])
        c.eq("confirmation buttons", boxes[0].get("buttons"), "yes,no")
        c.eq("confirmation icon", boxes[0].get("icon"), "0")
        c.eq("splash up during the confirmation", boxes[0].get("splash_visible"), "1")
    if len(c.failures) > n:
        c.failures.insert(n, "-- answered No:")
    s.stop()
    s.unmap_drives()

    # Yes
    n = len(c.failures)
    e = sc.drive("E", "drive_e_yes")
    os.makedirs(os.path.join(e, "Temp"))
    exe = "E:\\" + sc.place_launcher(e)
    before = tree(e)
    rec = sc.records()
    rec["E2E_CLOSE_SPLASH"] = "1"
    report = s.run_job(sc.work, {"exe": exe, "tmp": "E:\\Temp\\", "answers": "yes", "env": rec})
    s.idle()
    c.eq("exit code", report["exit"], "0")
    c.eq("message boxes", report["boxes"], "1")
    c.eq("confirmation answered", report.get("box.0.answer"), "yes")
    c.eq("runner started", sc.runner()[0], None)
    c.true("splash not destroyed by a hand-over", "splash-destroy" not in sc.events())
    check_tree(c, "drive E: (nothing written)", tree(e), before)
    if len(c.failures) > n:
        c.failures.insert(n, "-- answered Yes:")


def scenario_close_unpacking(sc):
    """Another program sends the splash a close (WM_CLOSE, and WM_SYSCOMMAND with
    SC_CLOSE) while a large payload is being unpacked. The launcher takes it at
    once (the sender is not kept waiting), finishes the unpacking and the
    hand-over, and only then asks; answered Yes it ends with 0, and the runner
    and its clean-up leave nothing behind: no half-filled folder."""
    c, s = sc.c, sc.s
    big_size = 64 * MiB
    image = big_payload_image(sc, big_size)
    for message in ("close", "syscommand"):
        n = len(c.failures)
        e = sc.drive("E", "drive_e_%s" % message)
        os.makedirs(os.path.join(e, "Temp"))
        exe = "E:\\" + sc.place_launcher(e, image)
        before = tree(e)
        env = sc.records()
        report = s.run_job(sc.work, {"exe": exe, "tail": "/S /D=E:\\Orvane Target", "tmp": "E:\\Temp\\",
                                     "answers": "yes", "env": env, "close_when": "E:\\Temp\\OVGSetup0\\big.dat",
                                     "close_message": message})
        c.eq("exit code", report["exit"], "0")
        c.eq("close sent to the splash", report.get("close.sent"), "1")
        size = int(report.get("close.size", "-1"))
        c.true("the launcher took the close while big.dat was still being written (%d of %d bytes)" % (size, big_size),
               0 <= size < big_size)
        c.eq("the launcher still ran once it had taken the close", report.get("close.launcher_ended"), "0")
        boxes = report["box_list"]
        if c.eq("message boxes", len(boxes), 1):
            c.eq("the box is the close confirmation", boxes[0].get("text"), CATALOGUE["en"][1])
            c.eq("confirmation answered", boxes[0].get("answer"), "yes")
            c.eq("the splash was gone (the hand-over done) when it asked", boxes[0].get("splash_visible"), "0")
        c.true("the runner and the clean-up ended within 120 s", s.idle())
        kind, _ = sc.runner()
        if c.true("the launcher started the setup runner", kind) and kind == "stand-in":
            c.true("the clean-up ran to its end", run_cleanup_as_runner(sc, "E:\\Temp\\0.bat", "E:\\"))
        c.eq("temp folder after the clean-up", sorted(os.listdir(os.path.join(e, "Temp"))), [])
        after = {k: v for k, v in tree(e).items() if not k.startswith("Orvane Target")}
        check_tree(c, "everything else on drive E:", after, before)
        if len(c.failures) > n:
            c.failures.insert(n, "-- %s:" % ("WM_CLOSE" if message == "close" else "WM_SYSCOMMAND, SC_CLOSE"))
        s.stop()
        s.unmap_drives()


def with_resources(sc, image, option, swaps=()):
    """image with the resources of swaps (type, name, file) replaced and, unless
    option is None, the deployment option resource OVOpt/OPTIONS holding `option`."""
    s = sc.s
    exe = os.path.join(sc.folder("images"), "OrvaneSetup-%d.exe" % sc.case)
    with open(exe, "wb") as fh:
        fh.write(image)
    swaps = list(swaps)
    if option is not None:
        with open(exe + ".opt", "wb") as fh:
            fh.write(option)
        swaps.append(("OVOPT", "OPTIONS", exe + ".opt"))
    for rtype, name, data in swaps:
        r = subprocess.run(["wine", s.helper, "setres", winpath(exe), rtype, name, "407", winpath(data)],
                           env=s.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            raise AssertionError("cannot add %s/%s: %s" % (rtype, name, r.stdout.decode(errors="replace")))
    return open(exe, "rb").read()


def deploy_image(sc, option):
    """The built launcher with its SETUPBASE swapped for the stand-in one (the
    build packs it: tests/e2e/CMakeLists.txt) and, unless option is None, the
    deployment option resource OVOpt/OPTIONS holding `option`."""
    s = sc.s
    standin = os.path.join(s.build, "tests", "e2e", "standin-SETUPBASE.ovarc")
    image = with_resources(sc, s.image, option, [(pl.RESOURCE_TYPE, "SETUPBASE", standin)])
    names = sorted(e.name for e in pl.archives(image)["SETUPBASE"])
    if "Zelvan.exe" not in names or "wait4pid.exe" not in names:
        raise AssertionError("the swapped SETUPBASE holds no stand-ins: %s" % names)
    return image


def scenario_deploy_mode(sc):
    """Deployment mode: with the option resource the launcher waits for the runner
    and ends with the runner's exit code (3010, 1641) unchanged; without it, or
    with a garbled one, it ends with 0 as soon as the runner has started. Either
    way the runner runs its clean-up and nothing is left in the temp folder."""
    c, s = sc.c, sc.s
    if any(t == "OVOPT" for (t, _, _) in pl.resources(s.image)):
        raise Skip("the build's launcher carries the option already (ORVANE_WAIT_FOR_RUNNER)")
    wait = b"OVOP" + struct.pack("<I", 1)
    cases = [
        ("option, runner ends with 3010", wait, 3010, "3010"),
        ("option, runner ends with 1641", wait, 1641, "1641"),
        ("no option, runner ends with 3010", None, 3010, "0"),
        ("garbled option (magic), runner ends with 3010", b"OVOX" + struct.pack("<I", 1), 3010, "0"),
    ]
    for i, (label, option, runner_exit, want) in enumerate(cases):
        n = len(c.failures)
        e = sc.drive("E", "drive_e-%d" % i)
        os.makedirs(os.path.join(e, "Temp"))
        env = sc.records()
        exe = "E:\\" + sc.place_launcher(e, deploy_image(sc, option))
        env.update(ZELVAN_EXIT_CODE=str(runner_exit), ZELVAN_RUN_CLEANUP="1")
        report = s.run_job(sc.work, {"exe": exe, "tmp": "E:\\Temp\\", "env": env})
        c.eq("exit code", report["exit"], want)
        c.eq("message boxes", report["boxes"], "0")
        c.true("the runner and the clean-up ended within 120 s", s.idle())
        kind, _ = sc.runner()
        c.eq("runner started", kind, "stand-in")
        c.eq("left in the temp folder", sorted(os.listdir(os.path.join(e, "Temp"))), [])
        if len(c.failures) > n:
            c.failures.insert(n, "-- %s:" % label)
        s.stop()
        s.unmap_drives()

def option_with_log(flags, path):
    """The option resource: "OVOP", the flags, the log path's record (kind 1, UTF-8, padded to even)."""
    raw = path.encode("utf-8")
    return b"OVOP" + struct.pack("<IHH", flags, 1, len(raw)) + raw + (b"\0" if len(raw) % 2 else b"")


LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z pid \d+ (.*)$")


def read_log(c, path):
    """The log's lines as "phase: text", each checked for its time and process id."""
    if not c.true("the log exists: %s" % path, os.path.exists(path)):
        return []
    raw = open(path, "rb").read()
    c.true("the log ends with CR LF", raw.endswith(b"\r\n"))
    out = []
    for line in raw.decode("utf-8").split("\r\n")[:-1]:
        m = LOG_LINE.match(line)
        c.true("a log line with time and process id: %r" % line, m)
        out.append(m.group(1) if m else line)
    return out


def scenario_deploy_quiet(sc):
    """Deployment mode never waits on a person and never reports a success it did
    not see: a damaged payload ends with exit 2 and no message box, the reason in
    the log (its path from the option resource, an environment variable expanded);
    an open setup window ends with 1618 instead of 0."""
    c, s = sc.c, sc.s
    if any(t == "OVOPT" for (t, _, _) in pl.resources(s.image)):
        raise Skip("the build's launcher carries the option already (ORVANE_WAIT_FOR_RUNNER)")
    option = option_with_log(1, "%SETUPLOGS%\\deploy setup.log")

    n = len(c.failures)
    damaged, where = damaged_image(s)
    s.log("damaged: " + where)
    e = sc.drive("E", "drive_e_damaged")
    os.makedirs(os.path.join(e, "Temp"))
    os.makedirs(os.path.join(e, "Logs"))
    env = sc.records()
    exe = "E:\\" + sc.place_launcher(e, with_resources(sc, damaged, option))
    env["SETUPLOGS"] = "E:\\Logs"
    report = s.run_job(sc.work, {"exe": exe, "tmp": "E:\\Temp\\", "answers": "ok", "env": env})
    c.true("the launcher and its session ended", s.idle())
    c.eq("exit code", report["exit"], "2")
    c.eq("message boxes", report["boxes"], "0")
    c.eq("runner started", sc.runner()[0], None)
    c.eq("left in the temp folder", sorted(os.listdir(os.path.join(e, "Temp"))), [])
    log = read_log(c, os.path.join(e, "Logs", "deploy setup.log"))
    text = FAILURE_TEXTS[2] % "E:\\Temp\\"
    c.eq("the log's first lines", log[:2], ["start: E:\\Downloads\\OrvaneSetup.exe; deployment mode",
                                            "open setup window: none"])
    archive = where.split("\\")[0]
    c.true("the log names the damaged archive: %r" % log, "payload: archive %s: damaged (a stream does not inflate "
           "to its size and checksum, or a file is also a folder)" % archive in log)
    c.eq("the log's last lines", log[-2:], ["failure: exit 2; system: none; message (not shown, deployment mode): "
                                            + text.replace("\n", " "), "exit: 2"])
    if len(c.failures) > n:
        c.failures.insert(n, "-- damaged payload:")
    s.stop()
    s.unmap_drives()

    n = len(c.failures)
    e = sc.drive("E", "drive_e_open_setup")
    os.makedirs(os.path.join(e, "Temp"))
    env = sc.records()
    exe = "E:\\" + sc.place_launcher(e, with_resources(sc, s.image, option_with_log(1, "E:\\setup.log")))
    before = tree(e)
    report = s.run_job(sc.work, {"exe": exe, "tmp": "E:\\Temp\\", "setup_window": "1", "env": env})
    s.idle()
    c.eq("exit code", report["exit"], "1618")
    c.eq("message boxes", report["boxes"], "0")
    c.eq("setup window restored", report.get("setupwin.iconic"), "0")
    c.eq("runner started", sc.runner()[0], None)
    c.eq("the log", read_log(c, os.path.join(e, "setup.log")),
         ["start: E:\\Downloads\\OrvaneSetup.exe; deployment mode",
          "open setup window: found and activated; another installation is in progress", "exit: 1618"])
    after = tree(e)
    after.pop("setup.log", None)
    check_tree(c, "drive E: (nothing written but the log)", after, before)
    if len(c.failures) > n:
        c.failures.insert(n, "-- an open setup window:")


def scenario_any_name(sc):
    """Names beyond the ANSI code page (1252 here). A temp folder in Cyrillic, the
    launcher in a folder named in Cyrillic and Japanese, an argument in Japanese:
    the whole cycle with the short forms of the two paths, the argument unchanged on
    the runner's wide command line. A temp folder with letters that ANSI holds but
    the command interpreter reads differently (OEM code page): the clean-up script
    still removes everything. A temp folder that does not exist: created, and gone
    again after the clean-up."""
    c, s = sc.c, sc.s

    n = len(c.failures)
    e = sc.drive("E", "drive_e_cyrillic")
    temp_rel, folder = "Тест каталог", "Папка 日本"
    os.makedirs(os.path.join(e, temp_rel))
    sc.place_launcher(e, folder=folder)
    temp_short = s.short_path("E:\\%s\\" % temp_rel)
    exe_short = s.short_path("E:\\%s\\OrvaneSetup.exe" % folder)
    s.log("short forms: %r %r" % (temp_short, exe_short))
    if c.true("the temp folder and the launcher have short forms", temp_short and exe_short):
        report = full_cycle(sc, "E", e, "E:\\%s\\" % temp_rel, temp_short, os.path.join(e, temp_rel),
                            launcher_folder=folder, first_args='"C:\\日本\\x"', exe_seen=exe_short)
        c.eq("the runner was the real one (it records the wide command line)", report.get("runner"), "real")
    if len(c.failures) > n:
        c.failures.insert(n, "-- Cyrillic temp folder, launcher in a Cyrillic and Japanese folder:")
    s.stop()
    s.unmap_drives()

    n = len(c.failures)
    e = sc.drive("E", "drive_e_latin")
    os.makedirs(os.path.join(e, "tëmp ü"))
    full_cycle(sc, "E", e, "E:\\tëmp ü\\", "E:\\tëmp ü\\", os.path.join(e, "tëmp ü"))
    if len(c.failures) > n:
        c.failures.insert(n, "-- temp folder E:\\tëmp ü\\:")
    s.stop()
    s.unmap_drives()

    n = len(c.failures)
    e = sc.drive("E", "drive_e_chain")
    exe = "E:\\" + sc.place_launcher(e)
    before = tree(e)
    env = sc.records()
    report = s.run_job(sc.work, {"exe": exe, "tail": "/S /D=E:\\Orvane Target", "tmp": "E:\\Neu\\Tief\\",
                                 "env": env})
    c.eq("exit code", report["exit"], "0")
    c.true("the runner and the clean-up ended within 120 s", s.idle())
    kind, record = sc.runner()
    if c.true("the launcher started the setup runner", kind) and kind == "real":
        c.eq("runner's end", (record.get("Exit"), record.get("Error")), ("0", None))
        after = {k: v for k, v in tree(e).items() if not k.startswith("Orvane Target")}
        check_tree(c, "drive E: after the clean-up (the temp folders made for TMP included)", after, before)
    if len(c.failures) > n:
        c.failures.insert(n, "-- TMP naming a missing chain of folders:")


def scenario_refused_start(sc):
    """The payload unpacks, but the runner cannot be started: a command line longer
    than the system takes. Exit 4, one message with the system's reason, nothing left."""
    c, s = sc.c, sc.s
    e = sc.drive("E")
    os.makedirs(os.path.join(e, "Temp"))
    exe = "E:\\" + sc.place_launcher(e)
    before = tree(e)
    # The launcher's own command line fits (32767 characters in all); the runner's, with its
    # own part before the same arguments, cannot.
    tail = "/X=" + "a" * (32767 - len('"%s" ' % exe) - 3 - 16)
    report = s.run_job(sc.work, {"exe": exe, "tail": tail, "tmp": "E:\\Temp\\", "answers": "ok",
                                 "env": sc.records()})
    c.true("the launcher and what it started ended", s.idle())
    c.eq("exit code", report["exit"], "4")
    boxes = report["box_list"]
    if c.eq("message boxes", len(boxes), 1):
        b = boxes[0]
        head, tail_text = FAILURE_TEXTS[4].split("%s\n\n")
        text = b.get("text", "")
        c.true("the text says the setup program could not be started: %r" % text, text.startswith(head))
        c.true("the text names the system's reason: %r" % text, len(text) > len(head) + 2 and
               not text[len(head):].startswith("\n"))
        c.true("the text says nothing was left: %r" % text, text.endswith(tail_text % "E:\\Temp\\"))
        c.eq("box caption", b.get("caption"), CATALOGUE["en"][0])
        c.eq("box icon (an error)", b.get("icon"), "1")
    c.eq("runner started", sc.runner()[0], None)
    c.eq("temp folder afterwards", sorted(tree(os.path.join(e, "Temp"))), [])
    check_tree(c, "everything else on the drive", tree(e), before)


SCENARIOS = {
    "normal": scenario_normal,
    "elevated": scenario_elevated,
    "open_setup": scenario_open_setup,
    "free_space": scenario_free_space,
    "languages": scenario_languages,
    "temp_paths": scenario_temp_paths,
    "damaged_payload": scenario_damaged_payload,
    "disk_full": scenario_disk_full,
    "close_splash": scenario_close_splash,
    "close_unpacking": scenario_close_unpacking,
    "deploy_mode": scenario_deploy_mode,
    "deploy_quiet": scenario_deploy_quiet,
    "any_name": scenario_any_name,
    "refused_start": scenario_refused_start,
}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build", "win32"))
    ap.add_argument("-v", "--verbose", action="store_true")
    ap.add_argument("--work", help="the folder of the Wine prefix and the scenarios' files (default BUILD/e2e)")
    ap.add_argument("scenarios", nargs="*")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        raise SystemExit("e2e: no DISPLAY (run through tests/e2e/run.sh, which starts Xvfb)")
    names = args.scenarios or list(SCENARIOS)
    unknown = [n for n in names if n not in SCENARIOS]
    if unknown:
        raise SystemExit("e2e: unknown scenario(s) %s; known: %s" % (", ".join(unknown), ", ".join(SCENARIOS)))
    session = Session(args.build_dir, args.verbose, args.work)
    if session.payload_dir is None:
        # A build from before the launcher packed its payload: nothing to run end to end.
        for name in names:
            print("SKIP e2e %s: the build packs no payload" % name)
        print("e2e: 0 passed, 0 failed, %d skipped" % len(names))
        return 77
    passed = failed = skipped = 0
    for name in names:
        started = time.monotonic()
        try:
            with Scenario(session, name) as sc:
                SCENARIOS[name](sc)
            failures = sc.c.failures
        except Skip as e:
            print("SKIP e2e %s: %s" % (name, e), flush=True)
            skipped += 1
            continue
        except Exception:  # a scenario that could not run is a failed one
            failures = [traceback.format_exc().rstrip()]
        took = time.monotonic() - started
        if failures:
            failed += 1
            print("FAIL e2e %s (%.1f s)" % (name, took), flush=True)
            for f in failures:
                print("  " + f.replace("\n", "\n  "), flush=True)
        else:
            passed += 1
            print("PASS e2e %s (%.1f s)" % (name, took), flush=True)
    print("e2e: %d passed, %d failed%s" % (passed, failed, ", %d skipped" % skipped if skipped else ""), flush=True)
    if failed:
        return 1
    return 77 if skipped and not passed else 0


if __name__ == "__main__":
    sys.exit(main())
