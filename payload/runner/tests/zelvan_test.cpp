// Zelvan.exe as the launcher starts it: installs from the resource file,
// starts the clean-up script with its own process id, and on any failure
// leaves nothing behind and starts no clean-up.
#include "runner_util.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>

namespace {

// Runs the built Zelvan.exe the way the launcher does, against a resource file made by copying
// wait4pid.exe and adding OVArc resources packed by rt::Pack. The tests then check the installed
// files, install.log, the OV_RECORD record and a marker written by the clean-up script. RunnerLine
// builds the launcher-shaped command line, MarkerScript writes a batch file that reports its
// current folder and first argument, and App and Uninst supply both the archive contents and the
// expected results. The cases cover silent and visible runs, the default target folder, damaged
// archives, a bad command line, the reference payload and the full hand-over to the clean-up
// script.
std::string Zelvan() { return rt::ProgramFolder() + "\\Zelvan.exe"; }
std::string Wait4pid() { return rt::ProgramFolder() + "\\wait4pid.exe"; }

// ResourceFile and CleanUp are quoted because the script path holds spaces ("script dir\clean
// up.bat"); tail carries the /S and /D= options.
std::string RunnerLine(const std::string& resourceFile, const std::string& script, const std::string& tail) {
    return "Zelvan.exe OVSetup SetupProgram=RADozed Wnd=Normal Server=None Wnd=Maximized ResourceFile=\"" +
           resourceFile + "\" CleanUp=\"" + script + "\" " + tail;
}

// The three entries sit at one, two and three path levels, so the runner must create subfolders;
// core.dll at 40000 bytes gives one large stream.
std::vector<rt::TestEntry> App() {
    return {{"orvane.ini", "[Orvane]\r\n"}, {"bin\\core.dll", std::string(40000, 'd')}, {"help\\en\\a.html", "<p>"}};
}
std::vector<rt::TestEntry> Uninst() { return {{"uninst.ini", "[Uninst]\r\n"}, {"uninst\\remove.dat", "rm"}}; }

// Names in APPBASE order followed by PHOTOUNINST order; install.log must list exactly this order.
std::vector<std::string> Installed() {
    std::vector<std::string> names;
    for (const auto& list : {App(), Uninst()}) {
        for (const auto& e : list) names.push_back(e.name);
    }
    return names;
}

void ExpectInstalled(const std::string& target) {
    for (const auto& list : {App(), Uninst()}) {
        for (const auto& e : list) EXPECT_EQ(rt::ReadAll(target + "\\" + e.name), e.content) << e.name;
    }
    EXPECT_EQ(rt::Lines(rt::ReadAll(target + "\\install.log")), Installed());
}

// A stand-in clean-up script: records its current folder and first argument.
std::string MarkerScript(const rt::Scratch& s, const std::string& marker) {
    // The space in the folder and file name checks that the runner quotes the script path when it
    // starts it.
    CreateDirectoryA((s / "script dir").c_str(), nullptr);
    const std::string script = s / "script dir\\clean up.bat";
    // The lines go to a .tmp file that is moved into place last, so WaitFor never sees a marker
    // with only its first line.
    rt::WriteAll(script, "@cd> \"" + marker + ".tmp\"\r\n@echo pid=%1>> \"" + marker + ".tmp\"\r\n@move \"" + marker +
                             ".tmp\" \"" + marker + "\" >nul\r\n");
    return script;
}

// An empty app or un leaves that resource out, which the "no PHOTOUNINST" case relies on;
// wait4pid.exe serves only as an executable to carry the resources.
std::string ResourceFile(const rt::Scratch& s, const std::string& app, const std::string& un) {
    const std::string path = s / "OrvaneSetup.exe";
    std::vector<std::pair<std::string, std::string>> archives;
    if (!app.empty()) archives.push_back({"APPBASE", app});
    if (!un.empty()) archives.push_back({"PHOTOUNINST", un});
    EXPECT_TRUE(rt::MakeResourceFile(Wait4pid(), path, archives));
    return path;
}

TEST(Zelvan, InstallsSilentlyIntoFolderAndStartsCleanUpWithItsPid) {
    rt::Scratch s;
    const std::string res = ResourceFile(s, rt::Pack(App()).bytes, rt::Pack(Uninst()).bytes);
    const std::string marker = s / "marker.txt", record = s / "record.txt";
    const std::string script = MarkerScript(s, marker);
    const std::string target = s / "Program Files\\Orvane";
    const std::string line = RunnerLine(res, script, "/S /D=" + target);

    // OV_RECORD makes the runner append its start and end lines to record.txt, which is printed if
    // the exit code is not 0.
    const rt::Child c = rt::Run(Zelvan(), line, s.Path(), {{"OV_RECORD", record}});
    ASSERT_TRUE(c.started && c.ended);
    EXPECT_EQ(c.exitCode, 0u) << rt::ReadAll(record);
    ExpectInstalled(target);

    // The script starts only as the runner ends, so its marker is polled for.
    ASSERT_TRUE(rt::WaitFor(marker, false, 30000)) << "clean-up script not started";
    const std::vector<std::string> lines = rt::Lines(rt::ReadAll(marker));
    ASSERT_EQ(lines.size(), 2u);
    // A script at "C:\x\script dir\clean up.bat" must report "C:\", the drive root, not its own
    // folder.
    EXPECT_EQ(lines[0], script.substr(0, 3)) << "runs in the root of the script's drive";
    // %1 must be the runner's own process id, the same one rt::Run reports.
    EXPECT_EQ(lines[1], "pid=" + std::to_string(c.pid));

    const std::vector<std::string> rec = rt::Lines(rt::ReadAll(record));
    // Three start lines come first; with no Error= line on success, Exit=0 is last.
    ASSERT_GE(rec.size(), 4u);
    EXPECT_EQ(rec[0], "CommandLine=" + line);
    // The same line, wide, as hex of its UTF-8 bytes (plain ASCII here).
    std::string hex;
    // Each byte becomes two lowercase digits, e.g. 'Z' (0x5A) gives "5a"; for ASCII the UTF-8
    // bytes equal the characters.
    for (unsigned char ch : line) {
        hex += "0123456789abcdef"[ch >> 4];
        hex += "0123456789abcdef"[ch & 15];
    }
    EXPECT_EQ(rec[1], "CommandLineHex=" + hex);
    EXPECT_EQ(rec[2], "CurrentDirectory=" + s.Path());
    EXPECT_EQ(rec.back(), "Exit=0");
}

TEST(Zelvan, ShowsItsProgressWindowWhenNotSilent) {
    rt::Scratch s;
    const std::string res = ResourceFile(s, rt::Pack(App()).bytes, rt::Pack(Uninst()).bytes);
    const std::string marker = s / "marker.txt";
    // Without /S the window is shown; no record is kept, and only the result and the installed
    // files are checked.
    const rt::Child c = rt::Run(Zelvan(), RunnerLine(res, MarkerScript(s, marker), "/D=" + s / "Orvane"), s.Path());
    ASSERT_TRUE(c.started && c.ended);
    EXPECT_EQ(c.exitCode, 0u);
    ExpectInstalled(s / "Orvane");
    EXPECT_TRUE(rt::WaitFor(marker, false, 30000));
}

TEST(Zelvan, InstallsIntoLocalAppDataWithoutFolderArgument) {
    char local[MAX_PATH];
    // Without /D= the target is <local app data>\Orvane; it is removed before the run so earlier
    // files cannot pass ExpectInstalled, and again afterwards.
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local), S_OK);
    const std::string target = std::string(local) + "\\Orvane";
    rt::RemoveTree(target);
    rt::Scratch s;
    const std::string res = ResourceFile(s, rt::Pack(App()).bytes, rt::Pack(Uninst()).bytes);
    const std::string marker = s / "marker.txt";
    const rt::Child c = rt::Run(Zelvan(), RunnerLine(res, MarkerScript(s, marker), "/S"), s.Path());
    EXPECT_EQ(c.exitCode, 0u);
    ExpectInstalled(target);
    EXPECT_TRUE(rt::WaitFor(marker, false, 30000));
    rt::RemoveTree(target);
}

struct Failure {
    const char* what;
    // noResourceFile points ResourceFile at a file that is never created; app and un are then
    // ignored.
    std::string app, un;  // archives; empty: not in the resource file
    bool noResourceFile;
};

TEST(Zelvan, FailureLeavesNothingInstalledAndStillCleansUp) {
    const std::string app = rt::Pack(App()).bytes, un = rt::Pack(Uninst()).bytes;
    rt::Packed shortStream = rt::Pack(Uninst());
    // Entry 1 of Uninst is uninst\remove.dat; its recorded compressed size is lowered by 5, so its
    // stream ends short.
    const size_t cut = rt::CompressedSizeField(shortStream, 1);
    rt::PutU32(shortStream.bytes, cut, rt::GetU32(shortStream.bytes, cut) - 5);
    rt::Packed wrongSize = rt::Pack(App());
    // Entry 2 of App is help\en\a.html with 3 bytes, recorded as 99.
    rt::PutU32(wrongSize.bytes, rt::UncompressedSizeField(wrongSize, 2), 99);
    rt::Packed dataOutside = rt::Pack(App());
    // Entry 1's data offset becomes the archive's size, the first byte past its end.
    rt::PutU32(dataOutside.bytes, rt::DataOffsetField(dataOutside, 1), uint32_t(dataOutside.bytes.size()));
    const Failure cases[] = {
        {"stream cut short in PHOTOUNINST", app, shortStream.bytes, false},
        {"wrong recorded size in APPBASE", wrongSize.bytes, un, false},
        {"name with ..", app, rt::Pack({{"..\\escape.txt", "x"}}).bytes, false},
        {"name with a drive", app, rt::Pack({{"C:\\escape.txt", "x"}}).bytes, false},
        {"name with a leading backslash", rt::Pack({{"\\escape.txt", "x"}}).bytes, un, false},
        {"name with a forward slash", app, rt::Pack({{"a/../../escape.txt", "x"}}).bytes, false},
        {"directory outside the resource", app, un.substr(0, un.size() - 3), false},
        {"directory offset outside the resource", std::string("\xff\xff\xff\x00", 4) + app.substr(4), un, false},
        {"data outside the resource", dataOutside.bytes, un, false},
        {"no PHOTOUNINST", app, "", false},
        {"no resource file", app, un, true},
    };
    // Each case gets its own scratch folder, script and record, so leftovers of one case cannot
    // satisfy the next.
    for (const Failure& c : cases) {
        rt::Scratch t;
        const std::string marker = t / "marker.txt";
        const std::string script = MarkerScript(t, marker);
        const std::string res = c.noResourceFile ? t / "missing.exe" : ResourceFile(t, c.app, c.un);
        const std::string record = t / "record.txt";
        const std::string target = t / "Orvane";
        const rt::Child child = rt::Run(Zelvan(), RunnerLine(res, script, "/S /D=" + target), t.Path(),
                                        {{"OV_RECORD", record}});
        ASSERT_TRUE(child.started && child.ended) << c.what;
        EXPECT_EQ(child.exitCode, 1u) << c.what;
        // Not even an empty target folder may remain.
        EXPECT_FALSE(rt::Exists(target)) << c.what;
        const std::string rec = rt::ReadAll(record);
        // The CR LF before Error= means it must start a line of its own after the start lines.
        EXPECT_NE(rec.find("\r\nError="), std::string::npos) << c.what << ": " << rec;
        // The unpacked setup is removed even though the installation failed.
        EXPECT_TRUE(rt::WaitFor(marker, false, 30000)) << c.what << ": clean-up script not started";
    }
}

TEST(Zelvan, BadCommandLineEndsWithTwo) {
    rt::Scratch s;
    const std::string record = s / "record.txt";
    // There is no ResourceFile= option, so parsing fails before any installation or clean-up; the
    // record must name that option.
    const rt::Child c = rt::Run(Zelvan(), "Zelvan.exe OVSetup /S", s.Path(), {{"OV_RECORD", record}});
    ASSERT_TRUE(c.started && c.ended);
    EXPECT_EQ(c.exitCode, 2u);
    EXPECT_NE(rt::ReadAll(record).find("Error=no ResourceFile="), std::string::npos);
}

// The reference payload's two archives at full size (about 14 MB, folders two
// deep), packed by the test's packer and installed by the runner.
TEST(Zelvan, InstallsTheReferencePayload) {
    // The build supplies a folder with APPBASE and PHOTOUNINST subfolders; a path such as
    // "/home/b/ref" becomes "Z:\home\b\ref".
    std::string reference = OV_REFERENCE_PAYLOAD;
    if (!reference.empty() && reference[0] == '/') {
        // The build's path as Wine shows it: the host's root is drive Z:.
        reference = "Z:" + reference;
        std::replace(reference.begin(), reference.end(), '/', '\\');
    }
    rt::Scratch s;
    std::vector<std::pair<std::string, std::string>> archives;
    std::vector<std::string> all;
    // ListFiles sorts within each archive, and APPBASE is read first, so all matches the order
    // install.log must have.
    for (const char* name : {"APPBASE", "PHOTOUNINST"}) {
        std::vector<rt::TestEntry> entries;
        for (const std::string& rel : rt::ListFiles(reference + "\\" + name)) {
            entries.push_back({rel, rt::ReadAll(reference + "\\" + name + "\\" + rel)});
            all.push_back(rel);
        }
        ASSERT_FALSE(entries.empty()) << "no reference payload in " << reference;
        archives.push_back({name, rt::Pack(entries).bytes});
    }
    const std::string res = s / "OrvaneSetup.exe";
    ASSERT_TRUE(rt::MakeResourceFile(Wait4pid(), res, archives));
    const std::string marker = s / "marker.txt", target = s / "Orvane";
    const rt::Child c = rt::Run(Zelvan(), RunnerLine(res, MarkerScript(s, marker), "/S /D=" + target), s.Path());
    ASSERT_TRUE(c.started && c.ended);
    EXPECT_EQ(c.exitCode, 0u);
    EXPECT_EQ(all.size(), 266u);
    EXPECT_EQ(rt::Lines(rt::ReadAll(target + "\\install.log")), all);
    for (const std::string& rel : all) {
        // A file that exists under APPBASE is compared with that copy; any other file is compared
        // with the PHOTOUNINST copy.
        const std::string archive = rt::Exists(reference + "\\APPBASE\\" + rel) ? "APPBASE" : "PHOTOUNINST";
        ASSERT_EQ(rt::ReadAll(target + "\\" + rel), rt::ReadAll(reference + "\\" + archive + "\\" + rel)) << rel;
    }
    EXPECT_TRUE(rt::WaitFor(marker, false, 30000));
}

// The whole hand-over: the launcher's extraction folder with both programs in
// it and its clean-up script. The script may delete the runner and the wait
// program and remove the folder only after the runner has gone; at the end
// nothing of the extraction is left, the script included.
TEST(Zelvan, CleanUpScriptRemovesTheExtractionAfterTheRunnerEnds) {
    rt::Scratch s;
    // Both paths end in a backslash for joining with names; rmdir gets the extraction path without
    // it.
    const std::string temp = s / "Temp\\";
    const std::string extraction = temp + "OVGSetup0\\";
    CreateDirectoryA(temp.c_str(), nullptr);
    CreateDirectoryA(extraction.c_str(), nullptr);
    CreateDirectoryA((extraction + "sub").c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(Zelvan().c_str(), (extraction + "Zelvan.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(Wait4pid().c_str(), (extraction + "wait4pid.exe").c_str(), FALSE));
    rt::WriteAll(extraction + "sub\\file.dat", "payload");
    const std::string script = temp + "0.bat";
    // "cd \" leaves the extraction so it is not the script's current folder, and wait4pid %1 holds
    // the del lines until the running Zelvan.exe is gone; the script deletes itself last.
    rt::WriteAll(script, "cd \\\r\n" + extraction + "wait4pid %1\r\n" + "del " + extraction + "Zelvan.exe\r\n" +
                             "del " + extraction + "wait4pid.exe\r\n" + "del " + extraction + "sub\\file.dat\r\n" +
                             "rmdir " + extraction + "sub\r\n" + "rmdir " +
                             extraction.substr(0, extraction.size() - 1) + "\r\n" + "del " + script + "\r\n");
    const std::string res = ResourceFile(s, rt::Pack(App()).bytes, rt::Pack(Uninst()).bytes);

    // The runner is started from its copy inside the extraction, with that folder as its current
    // folder, as the launcher starts it.
    const rt::Child c = rt::Run(extraction + "Zelvan.exe", RunnerLine(res, script, "/S /D=" + s / "Orvane"), extraction);
    ASSERT_TRUE(c.started && c.ended);
    EXPECT_EQ(c.exitCode, 0u);
    ExpectInstalled(s / "Orvane");
    // The script is gone only once its last line has run; only then is the extraction folder
    // checked.
    EXPECT_TRUE(rt::WaitFor(script, true, 30000)) << "the script did not finish";
    EXPECT_TRUE(rt::WaitFor(extraction, true, 5000)) << "extraction folder left behind";
    // Neither the script nor anything of the extraction may be left under Temp.
    EXPECT_EQ(rt::ListFiles(temp), std::vector<std::string>{});
}

}  // namespace
