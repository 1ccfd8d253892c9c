// Elevated and SYSTEM runs, driven through the host stand-in: where they
// unpack (the system's temp folder, never the user's), the checks on what
// they create (no planted name, link or foreign owner is used), and the
// launcher copy they hand over as ResourceFile when the original lies where
// the user could swap it.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/handover.h"
#include "launcher/launch.h"
#include "launcher/resource_file.h"
#include "launcher/state.h"
#include "ovarc/tests/archive_builder.h"
#include "launcher/tests/test_files.h"
#include "win.h"

namespace {

const char kLauncher[] = "C:\\Downloads\\OrvaneSetup.exe";
const char kCopy[] = "C:\\WINDOWS\\Temp\\OVGSetup0\\OrvaneSetup.resources.exe";
const char kUser[] = "S-1-5-21-1-2-3-1001";
const std::string kAll = "0x1f01ff";
const std::string kReadExecute = "0x1200a9";
const char kSystem[] = "S-1-5-18";
const char kAdmins[] = "S-1-5-32-544";
const char kUsers[] = "S-1-5-32-545";
const char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

std::vector<std::string> LogLines(const char* prefix) {
    std::vector<std::string> found;
    for (const std::string& line : stub::GuiLog())
        if (line.compare(0, strlen(prefix), prefix) == 0) found.push_back(line);
    return found;
}

// The value of key="..." on the runner's command line.
std::string Quoted(const std::string& line, const std::string& key) {
    const size_t at = line.find(key + "=\"");
    if (at == std::string::npos) return "<none>";
    const size_t start = at + key.size() + 2;
    return line.substr(start, line.find('"', start) - start);
}

void ListTree(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        out.push_back(prefix + name);
        if (e->d_type == DT_DIR) ListTree(dir + "/" + name, prefix + name + "/", out);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
}

class Protect : public ::testing::Test {
protected:
    void SetUp() override {
        stub::ResetAll();
        root_ = stub::MakeScratchDir();
        stub::SetDriveRoot('C', root_.c_str());
        for (const char* dir : {"C:\\TEMP", "C:\\WINDOWS", "C:\\WINDOWS\\Temp", "C:\\WINDOWS\\SystemTemp",
                                "C:\\Downloads"})
            _mkdir(dir);
        stub::SetTempPath("C:\\TEMP\\");
        // The launcher's own bytes, as the copy must reproduce them, and the
        // image the loader made of them: its resource section mapped.
        launcherBytes_.assign(kRsrcAt + kRsrcSize + 2 * 1048576 + 17, '\0');
        for (size_t i = kHeaders; i < launcherBytes_.size(); ++i)
            launcherBytes_[i] = static_cast<char>(i * 7 + i / 4096);
        IMAGE_DOS_HEADER dos = {};
        dos.e_magic = IMAGE_DOS_SIGNATURE;
        dos.e_lfanew = 0x80;
        IMAGE_NT_HEADERS32 nt = {};
        nt.Signature = IMAGE_NT_SIGNATURE;
        nt.FileHeader.Machine = 0x14c;
        nt.FileHeader.NumberOfSections = 1;
        nt.FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
        nt.OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
        nt.OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
        nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE] = {kRsrcRva, kRsrcSize};
        IMAGE_SECTION_HEADER rsrc = {};
        std::memcpy(rsrc.Name, ".rsrc", 5);
        rsrc.Misc.VirtualSize = kRsrcSize;
        rsrc.VirtualAddress = kRsrcRva;
        rsrc.SizeOfRawData = kRsrcSize;
        rsrc.PointerToRawData = kRsrcAt;
        std::memcpy(&launcherBytes_[0], &dos, sizeof dos);
        std::memcpy(&launcherBytes_[0x80], &nt, sizeof nt);
        std::memcpy(&launcherBytes_[0x80 + sizeof nt], &rsrc, sizeof rsrc);
        image_.assign(kRsrcRva + kRsrcSize, 0);
        std::memcpy(image_.data(), launcherBytes_.data(), kHeaders);
        std::memcpy(image_.data() + kRsrcRva, launcherBytes_.data() + kRsrcAt, kRsrcSize);
        testfiles::Write(kLauncher, launcherBytes_);
        stub::SetModuleFileName(kLauncher);
        stub::AddResource("OVArc", "BASE", ArchiveBuilder().Add("a\\x.txt", "x").Build());
        stub::SetDialogCreateFails(true);
        splashWindow = nullptr;
        awaitingFirstPaint = 1;
        handOverStarted = false;
        splashAlive = 1;
    }
    void TearDown() override { stub::ResetAll(); }
    std::vector<std::string> Tree(const char* below) {
        std::vector<std::string> out;
        ListTree(stub::HostPath(below), "", out);
        return out;
    }
    std::string Runner() {
        std::vector<std::string> runs = LogLines("CreateProcessW|");
        return runs.size() == 1 ? runs[0] : "<" + std::to_string(runs.size()) + " starts>";
    }
    HINSTANCE Image() { return reinterpret_cast<HINSTANCE>(image_.data()); }
    static const DWORD kHeaders = 0x400, kRsrcAt = 0x400, kRsrcRva = 0x2000, kRsrcSize = 1048576 + 5;
    std::string root_;
    std::string launcherBytes_;
    std::vector<unsigned char> image_;
};

// Elevated and SYSTEM runs take their root from the system, whatever TMP
// says; a run without rights keeps the user's temp folder.
TEST_F(Protect, TheTempRootFollowsTheToken) {
    struct Case {
        const char* name;
        bool elevated;
        const char* user;              // the token's user
        const wchar_t* tempPath2;      // null: kernel32 has no GetTempPath2W
        const wchar_t* windowsDir;     // null: C:\WINDOWS
        const char* root;
    } cases[] = {
        {"not elevated: GetTempPathA as before", false, kUser, L"C:\\WINDOWS\\SystemTemp\\", nullptr, "C:\\TEMP\\"},
        {"elevated administrator", true, kUser, nullptr, nullptr, "C:\\WINDOWS\\Temp\\"},
        {"elevated administrator: not the newer query", true, kUser, L"C:\\WINDOWS\\SystemTemp\\", nullptr,
         "C:\\WINDOWS\\Temp\\"},
        {"elevated, Windows elsewhere", true, kUser, nullptr, L"D:\\Win", "D:\\Win\\Temp\\"},
        {"SYSTEM with GetTempPath2W", true, kSystem, L"C:\\WINDOWS\\SystemTemp\\", nullptr,
         "C:\\WINDOWS\\SystemTemp\\"},
        {"SYSTEM without it", true, kSystem, nullptr, nullptr, "C:\\WINDOWS\\Temp\\"},
    };
    for (const Case& c : cases) {
        SetUp();
        const std::string d = stub::MakeScratchDir();
        stub::SetDriveRoot('D', d.c_str());
        _mkdir("D:\\Win");
        _mkdir("D:\\Win\\Temp");
        stub::SetElevated(c.elevated);
        stub::SetTokenUser(c.user);
        stub::SetTempPath2W(c.tempPath2);
        if (c.windowsDir) stub::SetSystemWindowsDirectoryW(c.windowsDir);
        EXPECT_EQ(RunLauncher(Image(), L""), kExitOk) << c.name;
        const std::string runner = Runner();
        EXPECT_EQ(Quoted(runner, "CleanUp"), std::string(c.root) + "0.bat") << c.name;
        EXPECT_NE(runner.find(std::string("|") + c.root + "OVGSetup0\\|"), std::string::npos) << runner;
        EXPECT_TRUE(testfiles::Exists(std::string(c.root) + "OVGSetup0\\a\\x.txt")) << c.name;
        if (std::strcmp(c.root, "C:\\TEMP\\") != 0) {
            EXPECT_TRUE(Tree("C:\\TEMP").empty()) << c.name;
        }
        TearDown();
    }
}

// The free-space check asks about the drive the files go to: with rights,
// that of the system's temp folder, not the user's.
TEST_F(Protect, FreeSpaceIsCheckedOnTheDriveReallyUsed) {
    const std::string d = stub::MakeScratchDir();
    stub::SetDriveRoot('D', d.c_str());
    _mkdir("D:\\TEMP");
    stub::SetTempPath("D:\\TEMP\\");    // the user's folder, roomy
    stub::SetDiskFree('D', 1ull << 30);
    stub::SetDiskFree('C', 5 * 1048576ull);
    stub::SetElevated(true);
    EXPECT_EQ(RunLauncher(Image(), L""), kExitNoSpace);
    std::vector<std::string> boxes = LogLines("MessageBoxA|");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("drive C: to run setup!\n(10.0 MB required, only 5.0 MB available)"), std::string::npos)
        << boxes[0];
}

// An elevated launcher whose runner still asks for rights (740) gives the
// system's reason and never starts itself once more: a restart could not
// help, and would loop.
TEST_F(Protect, AnElevatedLauncherMeetingElevationRequiredRestartsNothing) {
    stub::SetElevated(true);
    stub::QueueCreateProcessError(ERROR_ELEVATION_REQUIRED);
    EXPECT_EQ(RunLauncher(Image(), L"/S"), kExitCannotStart);
    EXPECT_EQ(LogLines("CreateProcessW|").size(), 1u);
    EXPECT_TRUE(LogLines("ShellExecuteExW|").empty());
    std::vector<std::string> boxes = LogLines("MessageBoxA|");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("The setup program could not be started:\nThe requested operation requires elevation."),
              std::string::npos)
        << boxes[0];
    EXPECT_TRUE(Tree("C:\\WINDOWS\\Temp").empty());
    EXPECT_TRUE(Tree("C:\\TEMP").empty());
}

// The system temp folder cannot be had in a usable form: a run with rights
// ends in order rather than fall back to the user's folder.
TEST_F(Protect, NoSystemRootEndsInOrderNeverInTheUsersFolder) {
    stub::SetElevated(true);
    stub::SetSystemWindowsDirectoryW(L"\\\\server\\windows");
    EXPECT_EQ(RunLauncher(Image(), L""), kExitCannotWrite);
    EXPECT_TRUE(LogLines("CreateProcessW|").empty());
    EXPECT_TRUE(Tree("C:\\TEMP").empty());
}

// Someone takes a name between its test and its creation: the run moves on
// to the next candidate of the same sequence and leaves the other's alone.
TEST_F(Protect, ANameTakenBeforeCreationMovesTheElevatedChoiceOn) {
    stub::SetElevated(true);
    stub::PlantBeforeCreate("C:\\WINDOWS\\Temp\\OVGSetup0", nullptr);
    stub::PlantBeforeCreate("C:\\WINDOWS\\Temp\\0.bat", "planted");
    EXPECT_EQ(RunLauncher(Image(), L""), kExitOk);
    const std::string runner = Runner();
    const std::string script = Quoted(runner, "CleanUp");
    EXPECT_NE(script, "C:\\WINDOWS\\Temp\\0.bat");
    EXPECT_EQ(script.compare(0, 16, "C:\\WINDOWS\\Temp\\"), 0) << script;
    EXPECT_TRUE(testfiles::Exists(script));
    EXPECT_EQ(runner.find("|C:\\WINDOWS\\Temp\\OVGSetup0\\|"), std::string::npos) << runner;
    EXPECT_EQ(testfiles::Read("C:\\WINDOWS\\Temp\\0.bat"), "planted");
    EXPECT_TRUE(Tree("C:\\WINDOWS\\Temp\\OVGSetup0").empty());
}

// What the name leads to right after the creation is checked: a junction
// (a link here) or an object with a foreign owner put in its place ends the
// run in order, exit 3, and what was put there is left alone.
std::string g_elsewhere;
void FolderBecomesALink() {
    const std::string host = stub::HostPath("C:\\WINDOWS\\Temp\\OVGSetup0");
    rmdir(host.c_str());
    symlink(g_elsewhere.c_str(), host.c_str());
}
void ScriptBecomesALink() {
    const std::string host = stub::HostPath("C:\\WINDOWS\\Temp\\0.bat");
    unlink(host.c_str());
    symlink((g_elsewhere + "/victim.bat").c_str(), host.c_str());
}
void FolderGetsAnotherOwner() {
    stub::SetObjectSecurity("C:\\WINDOWS\\Temp\\OVGSetup0", "O:S-1-5-21-9-9-9-1002;A:0x1f01ff:S-1-1-0");
}
void ScriptGetsAnotherOwner() { stub::SetObjectSecurity("C:\\WINDOWS\\Temp\\0.bat", "O:S-1-5-21-9-9-9-1002"); }

TEST_F(Protect, AReparsePointOrAForeignOwnerFoundOnVerificationEndsInOrder) {
    struct Case {
        const char* name;
        bool elevated;
        const char* path;
        void (*action)();
        std::vector<std::string> left;   // in C:\WINDOWS\Temp afterwards
    } cases[] = {
        {"folder swapped for a junction", true, "C:\\WINDOWS\\Temp\\OVGSetup0", FolderBecomesALink, {"OVGSetup0"}},
        {"script swapped for a link", true, "C:\\WINDOWS\\Temp\\0.bat", ScriptBecomesALink, {"0.bat"}},
        {"folder owned by another user", true, "C:\\WINDOWS\\Temp\\OVGSetup0", FolderGetsAnotherOwner,
         {"OVGSetup0"}},
        {"script owned by another user", true, "C:\\WINDOWS\\Temp\\0.bat", ScriptGetsAnotherOwner, {"0.bat"}},
        {"not elevated: a junction in the user's folder", false, "C:\\TEMP\\OVGSetup0",
         [] {
             const std::string host = stub::HostPath("C:\\TEMP\\OVGSetup0");
             rmdir(host.c_str());
             symlink(g_elsewhere.c_str(), host.c_str());
         },
         {}},
    };
    for (const Case& c : cases) {
        SetUp();
        g_elsewhere = stub::MakeScratchDir();
        testfiles::Write("C:\\Downloads\\victim.txt", "x");
        {
            FILE* f = std::fopen((g_elsewhere + "/victim.bat").c_str(), "wb");
            std::fputs("keep", f);
            std::fclose(f);
        }
        stub::SetElevated(c.elevated);
        stub::AfterCreate(c.path, c.action);
        EXPECT_EQ(RunLauncher(Image(), L""), kExitCannotWrite) << c.name;
        EXPECT_TRUE(LogLines("CreateProcessW|").empty()) << c.name;
        EXPECT_EQ(LogLines("MessageBoxA|").size(), 1u) << c.name;
        if (c.elevated) {
            EXPECT_EQ(Tree("C:\\WINDOWS\\Temp"), c.left) << c.name;
        }
        // Nothing was written through the link.
        std::vector<std::string> target;
        ListTree(g_elsewhere, "", target);
        EXPECT_EQ(target, std::vector<std::string>{"victim.bat"}) << c.name;
        FILE* f = std::fopen((g_elsewhere + "/victim.bat").c_str(), "rb");
        char buffer[16] = {};
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, f), 4u) << c.name;
        std::fclose(f);
        EXPECT_STREQ(buffer, "keep") << c.name;
        EXPECT_EQ(stub::OpenHandleCount(), 0) << c.name;
        TearDown();
    }
}

// The extraction directory and the script get the protected descriptor;
// a run with rights that cannot build it (or cannot even read its token)
// ends in order, exit 3, rather than create them with inherited permissions.
TEST_F(Protect, WithRightsNothingIsCreatedWithoutTheProtectedDescriptor) {
    const std::string all = kAll + ":OICI:";
    struct Case {
        const char* name;
        bool elevated;
        bool tokenFails;
        bool descriptorFails;
        int exitCode;
        std::string descriptor;   // empty: none passed
        const char* root;
    } cases[] = {
        {"not elevated", false, false, false, kExitOk,
         "protected=1;" + all + kSystem + ";" + all + kAdmins + ";" + all + kUser, "C:\\TEMP\\"},
        {"elevated: not the user's other programs", true, false, false, kExitOk,
         "protected=1;" + all + kSystem + ";" + all + kAdmins, "C:\\WINDOWS\\Temp\\"},
        {"not elevated, no descriptor: the default as before", false, false, true, kExitOk, "", "C:\\TEMP\\"},
        {"elevated, no descriptor", true, false, true, kExitCannotWrite, "", nullptr},
        {"token unreadable: rights unknown", false, true, false, kExitCannotWrite, "", nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        stub::SetElevated(c.elevated);
        stub::SetTokenFails(c.tokenFails);
        stub::SetDescriptorFails(c.descriptorFails);
        EXPECT_EQ(RunLauncher(Image(), L""), c.exitCode) << c.name;
        std::vector<std::string> expected;
        if (!c.descriptor.empty())
            expected = {std::string("CreateDirectoryA|") + c.root + "OVGSetup0|" + c.descriptor,
                        std::string("CreateFileA|") + c.root + "0.bat|" + c.descriptor};
        // Nothing else gets a descriptor of its own: it inherits the extraction directory's.
        EXPECT_EQ(stub::SecurityLog(), expected) << c.name;
        if (c.exitCode != kExitOk) {
            EXPECT_TRUE(Tree("C:\\TEMP").empty()) << c.name;
            EXPECT_TRUE(Tree("C:\\WINDOWS\\Temp").empty()) << c.name;
            EXPECT_TRUE(LogLines("CreateProcessW|").empty()) << c.name;
            EXPECT_EQ(LogLines("MessageBoxA|").size(), 1u) << c.name;
        }
        TearDown();
    }
}

// Elevated, from a folder the user can change: the runner gets a copy of
// the launcher in the protected extraction directory, checked against the
// original; the script deletes it; the free-space check counts it.
TEST_F(Protect, AnElevatedRunFromTheUsersFolderHandsOverAVerifiedCopy) {
    stub::SetElevated(true);
    EXPECT_EQ(RunLauncher(Image(), L"/S"), kExitOk);
    const std::string copy = kCopy;
    const std::string runner = Runner();
    EXPECT_EQ(Quoted(runner, "ResourceFile"), copy) << runner;
    EXPECT_EQ(testfiles::Read(copy), launcherBytes_);
    EXPECT_EQ(testfiles::Read(kLauncher), launcherBytes_);
    // Deleted by the script with the unpacked files, before the folders go.
    EXPECT_EQ(testfiles::Read("C:\\WINDOWS\\Temp\\0.bat"),
              "cd \\\r\n"
              "C:\\WINDOWS\\Temp\\OVGSetup0\\wait4pid %1\r\n"
              "del C:\\WINDOWS\\Temp\\OVGSetup0\\a\\x.txt\r\n"
              "del " + copy + "\r\n"
              "rmdir C:\\WINDOWS\\Temp\\OVGSetup0\\a\r\n"
              "rmdir C:\\WINDOWS\\Temp\\OVGSetup0\r\n"
              "del C:\\WINDOWS\\Temp\\0.bat\r\n");
    EXPECT_EQ(stub::OpenHandleCount(), 0);
}

TEST_F(Protect, TheFreeSpaceCheckCountsTheCopy) {
    // The payload (8 MB) fits; with the 3 MB copy it does not.
    const std::string big(8 * 1048576, 'p');
    stub::AddResource("OVArc", "SETUPBASE", ArchiveBuilder().Add("big.bin", big).Build());
    const double needed = 8 * 1048576.0 + 1 + launcherBytes_.size();
    struct Case {
        bool elevated;
        ULONGLONG free;
        int exitCode;
    } cases[] = {
        {true, 11 * 1048576ull, kExitNoSpace},
        {true, static_cast<ULONGLONG>(needed), kExitOk},
        {false, 11 * 1048576ull, kExitOk},   // no copy without rights
    };
    for (const Case& c : cases) {
        SetUp();
        stub::AddResource("OVArc", "SETUPBASE", ArchiveBuilder().Add("big.bin", big).Build());
        stub::SetElevated(c.elevated);
        stub::SetDiskFree('C', c.free);
        EXPECT_EQ(RunLauncher(Image(), L""), c.exitCode) << c.free;
        if (c.exitCode == kExitNoSpace) {
            std::vector<std::string> boxes = LogLines("MessageBoxA|");
            ASSERT_EQ(boxes.size(), 1u);
            char required[64];
            std::snprintf(required, sizeof required, "(%.1f MB required", needed / 1048576.0);
            EXPECT_NE(boxes[0].find(required), std::string::npos) << boxes[0];
            EXPECT_TRUE(Tree("C:\\WINDOWS\\Temp").empty());
        }
        TearDown();
    }
}

// A payload entry may carry the copy's name: the copy moves on to another
// name and the entry stays as unpacked.
TEST_F(Protect, ThePayloadCannotClashWithTheCopysName) {
    stub::AddResource("OVArc", "OVIMAGE", ArchiveBuilder().Add("OrvaneSetup.resources.exe", "entry").Build());
    stub::SetElevated(true);
    EXPECT_EQ(RunLauncher(Image(), L""), kExitOk);
    const std::string copy = "C:\\WINDOWS\\Temp\\OVGSetup0\\OrvaneSetup.resources.2.exe";
    EXPECT_EQ(Quoted(Runner(), "ResourceFile"), copy);
    EXPECT_EQ(testfiles::Read(copy), launcherBytes_);
    EXPECT_EQ(testfiles::Read(kCopy), "entry");
}

// The copy cannot be made or does not match: exit 3, nothing left, no runner.
TEST_F(Protect, ACopyThatFailsOrDiffersEndsInOrder) {
    struct Case {
        const char* name;
        void (*arrange)();
    } cases[] = {
        {"disk full while copying", [] { stub::FailWritesAfter(1048576); }},
        {"the copy reads back other bytes than were written (after the resources)",
         [] {
             stub::AfterCreate(kCopy, [] { stub::CorruptReads(kCopy, 2500000); });
         }},
        // Read back, the copy's resources are compared with the image, its
        // other bytes with the original: each way must notice a difference.
        {"the copy reads back other bytes in its resources",
         [] {
             stub::AfterCreate(kCopy, [] { stub::CorruptReads(kCopy, 0x400 + 1000); });
         }},
        {"the copy reads back other bytes in its headers",
         [] {
             stub::AfterCreate(kCopy, [] { stub::CorruptReads(kCopy, 10); });
         }},
        {"original changed meanwhile: sizes differ",
         [] {
             stub::AfterCreate(kCopy, [] {
                 FILE* f = std::fopen(stub::HostPath(kLauncher).c_str(), "ab");
                 std::fputs("appended", f);
                 std::fclose(f);
             });
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        stub::SetElevated(true);
        c.arrange();
        EXPECT_EQ(RunLauncher(Image(), L""), kExitCannotWrite) << c.name;
        EXPECT_TRUE(Tree("C:\\WINDOWS\\Temp").empty()) << c.name;
        EXPECT_TRUE(LogLines("CreateProcessW|").empty()) << c.name;
        EXPECT_EQ(stub::OpenHandleCount(), 0) << c.name;
        TearDown();
    }
}

// The file at the launcher's path is not what this process was started
// from (swapped before the launcher opened it): its resources differ from
// the mapped ones, and it is never handed over. Bytes outside the resource
// section (a signature, say) are copied as they are.
TEST_F(Protect, AnOriginalSwappedBeforeItWasOpenedIsNeverHandedOver) {
    struct Case {
        const char* name;
        size_t at;   // the byte of the file that differs from the image
        int exitCode;
    } cases[] = {
        {"inside the resources", kRsrcAt + kRsrcSize / 2, kExitCannotWrite},
        {"last byte of the resources", kRsrcAt + kRsrcSize - 1, kExitCannotWrite},
        {"after the resources", kRsrcAt + kRsrcSize + 100, kExitOk},
    };
    for (const Case& c : cases) {
        SetUp();
        std::string swapped = launcherBytes_;
        swapped[c.at] ^= 0x5A;
        testfiles::Write(kLauncher, swapped);
        stub::SetElevated(true);
        EXPECT_EQ(RunLauncher(Image(), L""), c.exitCode) << c.name;
        if (c.exitCode == kExitOk) {
            EXPECT_EQ(testfiles::Read(Quoted(Runner(), "ResourceFile")), swapped) << c.name;
        } else {
            EXPECT_TRUE(LogLines("CreateProcessW|").empty()) << c.name;
            EXPECT_TRUE(Tree("C:\\WINDOWS\\Temp").empty()) << c.name;
        }
        TearDown();
    }
}

// Whether the original can be handed over: its file and its folder must be
// out of reach of everyone but SYSTEM, Administrators and TrustedInstaller.
TEST_F(Protect, ALauncherInAProtectedFolderIsHandedOverAsItIs) {
    const std::string ro = "A:" + kReadExecute + ":" + kUsers;
    const std::string sys = std::string("A:") + kAll + ":" + kSystem;
    const std::string adm = std::string("A:") + kAll + ":" + kAdmins;
    const std::string safeFile = std::string("O:") + kTrustedInstaller + ";" + sys + ";" + adm + ";" + ro;
    const std::string safeFolder = std::string("O:") + kAdmins + ";" + sys + ";" + adm + ";" + ro +
                                   ";AI:0x10000000:S-1-3-0";   // CREATOR OWNER, for what is made inside only
    // The drive's root as Windows sets it up: everyone may add folders there
    // (0x4, this folder only) and gets rights in them (inherit-only), but may
    // not delete or rename what others put there.
    const std::string safeRoot = std::string("O:") + kSystem + ";" + sys + ";" + adm + ";" + ro +
                                 ";A:0x4:S-1-5-11;AI:0x1301bf:S-1-5-11";
    struct Case {
        const char* name;
        bool elevated;
        std::string file;     // empty: the default (the user's own file)
        std::string folder;
        bool copied;
        std::string parent = "";   // C:\Program Files; empty: as protected as the folder
    } cases[] = {
        {"protected file and folder", true, safeFile, safeFolder, false},
        {"a folder above that the user can rename things in", true, safeFile, safeFolder, true,
         safeFolder + ";A:0x40:" + kUser},
        {"not elevated: never a copy", false, "", "", false},
        {"the user's own folder", true, safeFile, "", true},
        {"the file owned by the user", true, std::string("O:") + kUser + ";" + sys + ";" + adm, safeFolder, true},
        {"the user may write the file", true, safeFile + ";A:0x2:" + kUser, safeFolder, true},
        {"Users may delete what is in the folder", true, safeFile, safeFolder + ";A:0x40:" + kUsers, true},
        {"a null DACL on the file", true, std::string("O:") + kAdmins + ";NULL", safeFolder, true},
        {"a denying entry does not count as protection", true, safeFile + ";D:0x10000:" + kUsers +
                                                                   ";A:0x10000:" + kUsers,
         safeFolder, true},
    };
    for (const Case& c : cases) {
        SetUp();
        _mkdir("C:\\Program Files");
        _mkdir("C:\\Program Files\\Orvane");
        const char* launcher = "C:\\Program Files\\Orvane\\OrvaneSetup.exe";
        testfiles::Write(launcher, launcherBytes_);
        stub::SetModuleFileName(launcher);
        if (!c.file.empty()) stub::SetObjectSecurity(launcher, c.file.c_str());
        if (!c.folder.empty()) stub::SetObjectSecurity("C:\\Program Files\\Orvane", c.folder.c_str());
        stub::SetObjectSecurity("C:\\Program Files", (c.parent.empty() ? safeFolder : c.parent).c_str());
        stub::SetObjectSecurity("C:\\", safeRoot.c_str());
        stub::SetElevated(c.elevated);
        EXPECT_EQ(RunLauncher(Image(), L""), kExitOk) << c.name;
        const std::string handed = Quoted(Runner(), "ResourceFile");
        const std::string root = c.elevated ? "C:\\WINDOWS\\Temp\\" : "C:\\TEMP\\";
        EXPECT_EQ(handed, c.copied ? root + "OVGSetup0\\OrvaneSetup.resources.exe" : std::string(launcher)) << c.name;
        EXPECT_EQ(testfiles::Exists(root + "OVGSetup0\\OrvaneSetup.resources.exe"), c.copied) << c.name;
        TearDown();
    }
}

}  // namespace

#endif  // !_WIN32
