// The file-system calls under the stream library and the launcher's directory
// creation. The first group runs on both builds, so the host stand-in is held
// to what Windows (Wine) really does; the second group checks the stand-in's
// path mapping and test controls and runs on the host only.
#include "win.h"

#include "streams/tests/scratch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Cwd() {
    char buf[MAX_PATH];
    return _getcwd(buf, sizeof buf) ? buf : "<failed>";
}

// Opens with normal attributes, no security attributes and no template; callers test the result
// against INVALID_HANDLE_VALUE.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// An ASSERT failure here ends only this helper, not the test that called it.
void WriteText(HANDLE h, const char* text) {
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, text, static_cast<DWORD>(std::strlen(text)), &done, nullptr));
    ASSERT_EQ(done, std::strlen(text));
}

// Reads 64 bytes at a time until a read returns nothing. "<cannot open>" tells a missing file
// apart from an empty one.
std::string ReadAll(const std::string& path) {
    HANDLE h = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return "<cannot open>";
    std::string out;
    char buf[64];
    DWORD done = 0;
    while (ReadFile(h, buf, sizeof buf, &done, nullptr) && done) out.append(buf, done);
    CloseHandle(h);
    return out;
}

class FileCalls : public ::testing::Test {
protected:
    // Declared before base, so it is built first and base can take its path.
    ScratchDir dir;
    // Drops the last character of dir.Path(), which is expected to be the trailing backslash.
    std::string base = dir.Path().substr(0, dir.Path().size() - 1);   // without the backslash
};

TEST_F(FileCalls, DirectoriesAreMadeAndEnteredAndReportedWithoutTrailingBackslash) {
    // Making the same directory a second time fails with EEXIST, and making a directory whose
    // parent does not exist fails with ENOENT.
    EXPECT_EQ(_mkdir((base + "\\a").c_str()), 0);
    errno = 0;
    EXPECT_EQ(_mkdir((base + "\\a").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    errno = 0;
    EXPECT_EQ(_mkdir((base + "\\x\\y").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    ASSERT_EQ(_chdir((base + "\\a\\").c_str()), 0);   // a trailing backslash is accepted
    EXPECT_EQ(Cwd(), base + "\\a");
    // _getdrive numbers drives from 1, so a path on C gives 3 ('C' - 'A' + 1).
    EXPECT_EQ(_getdrive(), std::toupper(static_cast<unsigned char>(base[0])) - 'A' + 1);

    EXPECT_EQ(_mkdir("b"), 0);   // relative to the current directory
    ASSERT_EQ(_chdir("b"), 0);
    EXPECT_EQ(Cwd(), base + "\\a\\b");
    // From base\a\b, going up twice leads back to base; dot parts in the next path are skipped,
    // and "b\.." cancels out, leaving base\a.
    ASSERT_EQ(_chdir("..\\.."), 0);
    EXPECT_EQ(Cwd(), base);
    ASSERT_EQ(_chdir(".\\a\\.\\b\\.."), 0);
    EXPECT_EQ(Cwd(), base + "\\a");

    // A failed chdir must leave the current directory unchanged.
    EXPECT_EQ(_chdir("missing"), -1);
    EXPECT_EQ(Cwd(), base + "\\a");

    ASSERT_EQ(_chdir("\\"), 0);   // the root of the current drive
    // The first three characters of base, the drive root with its backslash, for example "C:\".
    EXPECT_EQ(Cwd(), base.substr(0, 3));
    // Switching to the drive that is already current changes nothing.
    EXPECT_EQ(_chdrive(_getdrive()), 0);
    EXPECT_EQ(Cwd(), base.substr(0, 3));
}

TEST_F(FileCalls, AFileIsNoDirectoryToEnterOrMakeAndNoDirectoryOpensAsAFile) {
    HANDLE h = Open(dir / "f", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // A plain file can be neither entered nor made as a directory, a file name given with a
    // trailing backslash does not open, and a directory does not open as a file.
    EXPECT_EQ(_chdir((dir / "f").c_str()), -1);
    EXPECT_EQ(_mkdir((dir / "f").c_str()), -1);
    EXPECT_EQ(Open(dir / "f\\", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(base, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
}

TEST_F(FileCalls, NamesAreFoundWhateverTheirCase) {
    ASSERT_EQ(_mkdir((dir / "Mixed").c_str()), 0);
    EXPECT_EQ(_access((dir / "MIXED").c_str(), 0), 0);
    ASSERT_EQ(_chdir((dir / "mixed").c_str()), 0);
    // Cwd keeps the case used in the chdir, not the case stored when the directory was made.
    EXPECT_EQ(Cwd(), dir / "mixed");   // as typed, not as stored
    std::string lower = dir / "Mixed";
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    ASSERT_EQ(_chdir(lower.c_str()), 0);
    EXPECT_EQ(Cwd(), lower);   // the drive letter as typed, too
    // A relative name opens in the current directory, and a second path in different case finds
    // the same file.
    HANDLE h = Open("Data.TXT", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    WriteText(h, "same file");
    CloseHandle(h);
    EXPECT_EQ(ReadAll(dir / "MIXED\\data.txt"), "same file");
}

TEST_F(FileCalls, CurrentDirectoryIsDeliveredIntoABufferOrANewOne) {
    ASSERT_EQ(_chdir(base.c_str()), 0);
    std::string expect = base;
    std::string buf(expect.size() + 1, 'x');
    // A buffer with one byte more than the path is enough for the path and its NUL.
    EXPECT_EQ(_getcwd(&buf[0], static_cast<int>(buf.size())), &buf[0]);
    EXPECT_STREQ(buf.c_str(), expect.c_str());
    errno = 0;
    EXPECT_EQ(_getcwd(&buf[0], static_cast<int>(expect.size())), nullptr);   // no room for the NUL
    EXPECT_EQ(errno, ERANGE);

    // With a null buffer _getcwd allocates a new one of its own, which the caller frees with
    // std::free.
    char* fresh = _getcwd(nullptr, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(std::string(fresh), expect);
    std::free(fresh);
}

TEST_F(FileCalls, AccessTellsWhetherAPathExists) {
    HANDLE h = Open(dir / "f", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // Modes 0, 2, 4 and 6 all succeed for an existing file and an existing directory, and all fail
    // with ENOENT for a missing path.
    for (int mode : {0, 2, 4, 6}) {
        EXPECT_EQ(_access((dir / "f").c_str(), mode), 0) << mode;
        EXPECT_EQ(_access(base.c_str(), mode), 0) << mode;
        errno = 0;
        EXPECT_EQ(_access((dir / "nothing").c_str(), mode), -1) << mode;
        EXPECT_EQ(errno, ENOENT) << mode;
    }
}

TEST_F(FileCalls, CreationDispositionsCreateTruncateOrKeep) {
    struct Case { DWORD disposition; bool existing; bool opens; const char* after; };
    // after is the content expected afterwards; nullptr means the file must not exist, and ""
    // means it exists but is empty.
    const Case cases[] = {
        {CREATE_ALWAYS, false, true, ""},       {CREATE_ALWAYS, true, true, ""},
        {OPEN_EXISTING, false, false, nullptr}, {OPEN_EXISTING, true, true, "old"},
        {OPEN_ALWAYS, false, true, ""},         {OPEN_ALWAYS, true, true, "old"},
        {CREATE_NEW, false, true, ""},          {CREATE_NEW, true, false, "old"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each case works on its own file, d0 to d7, so no case sees what an earlier one left
        // behind.
        std::string path = dir / ("d" + std::to_string(i++));
        if (c.existing) {
            HANDLE h = Open(path, GENERIC_WRITE, 0, CREATE_NEW);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            WriteText(h, "old");
            CloseHandle(h);
        }
        HANDLE h = Open(path, GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << "disposition " << c.disposition << " existing " << c.existing;
        if (h != INVALID_HANDLE_VALUE) {
            // Every successful open starts at position 0, even when it keeps old contents.
            EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0u);
            CloseHandle(h);
        }
        if (c.after) EXPECT_EQ(ReadAll(path), c.after) << "disposition " << c.disposition;
        else EXPECT_EQ(_access(path.c_str(), 0), -1);
    }
}

TEST_F(FileCalls, SecondOpenMustBeAllowedByTheFirstShareModeAndAllowIt) {
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    struct Case { DWORD access1, share1, access2, share2; bool opens; };
    // The second open succeeds only when its access fits the first handle's share mode and the
    // first handle's access fits its own share mode.
    const Case cases[] = {
        {W, 0, R, SR | SW, false},          // the first allows nobody
        {R, SR, R, SR, true},               // readers sharing reading
        {R, SR, W, SR | SW, false},         // the first does not share writing
        {W, SR, R, SR, false},              // the second does not allow the first's writing
        {W, SR, R, SR | SW, true},
        {R | W, SR | SW, R | W, SR | SW, true},
        {R, SR | SW, W, SW, false},         // the second does not allow the first's reading
    };
    for (const Case& c : cases) {
        std::string path = dir / "shared";
        HANDLE first = Open(path, c.access1, c.share1, OPEN_ALWAYS);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(path, c.access2, c.share2, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens)
            << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
        if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
        // Both handles are closed before the next case reopens the same file.
        CloseHandle(first);
    }
}

TEST_F(FileCalls, RefusedCreateAlwaysLeavesTheContentsAlone) {
    std::string path = dir / "kept";
    HANDLE first = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    WriteText(first, "contents");
    // The refused open must fail before truncating, so the contents written through the first
    // handle survive.
    EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    CloseHandle(first);
    EXPECT_EQ(ReadAll(path), "contents");
}

TEST_F(FileCalls, LockedRangesExcludeOverlapsFromEveryHandleAndUnlockExactly) {
    std::string path = dir / "locks";
    HANDLE a = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
    HANDLE b = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    WriteText(a, "0123456789abcdefghij");

    // Locks take an offset and a length, each split into low and high 32 bits; this one covers
    // bytes 10 to 14.
    EXPECT_TRUE(LockFile(a, 10, 0, 5, 0));
    EXPECT_FALSE(LockFile(a, 10, 0, 5, 0));    // the same range again, same handle
    // Bytes 12 to 21 overlap 10 to 14; bytes 15 to 19 only touch that range, so they can be
    // locked.
    EXPECT_FALSE(LockFile(b, 12, 0, 10, 0));   // overlapping, another handle
    EXPECT_TRUE(LockFile(b, 15, 0, 5, 0));     // adjacent
    EXPECT_TRUE(LockFile(a, 100, 0, 10, 0));   // past the end is allowed

    // Unlocking needs the exact offset and length of a lock taken through the same handle.
    EXPECT_FALSE(UnlockFile(a, 10, 0, 4, 0));   // not the range that was locked
    EXPECT_FALSE(UnlockFile(a, 15, 0, 5, 0));   // b's range
    EXPECT_FALSE(UnlockFile(a, 0, 0, 5, 0));    // never locked
    EXPECT_TRUE(UnlockFile(a, 10, 0, 5, 0));
    EXPECT_FALSE(UnlockFile(a, 10, 0, 5, 0));   // already released

    CloseHandle(b);                             // closing releases b's range
    EXPECT_TRUE(LockFile(a, 15, 0, 5, 0));
    CloseHandle(a);
}

TEST_F(FileCalls, FilePointerMovesWithin32BitsAndNeverBeforeTheStart) {
    HANDLE h = Open(dir / "seek", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    WriteText(h, "0123456789");
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 10u);
    // From the end at 10, going back 3 reaches 7; going back 8 more would reach -1, so that call
    // fails.
    EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_CURRENT), 7u);
    EXPECT_EQ(SetFilePointer(h, -8, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 7u);   // unchanged by the failure
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    // 20 past the end at 10 gives position 30.
    EXPECT_EQ(SetFilePointer(h, 20, nullptr, FILE_END), 30u);     // past the end is allowed
    LONG high = 0;
    EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
    EXPECT_EQ(high, 0);

    char buf[8];
    // done starts at 99 so the test can tell that the read really set it to 0.
    DWORD done = 99;
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 10u);
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));   // at the end: success, nothing read
    EXPECT_EQ(done, 0u);
    CloseHandle(h);
}

TEST_F(FileCalls, HandlesDoOnlyWhatTheyWereOpenedForAndCloseOnce) {
    HANDLE w = Open(dir / "rw", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    char buf[4] = {'a', 'b', 'c', 'd'};
    DWORD done = 0;
    // Reading through a write-only handle and writing through a read-only handle both fail, and a
    // handle that is already closed cannot be closed again.
    EXPECT_FALSE(ReadFile(w, buf, sizeof buf, &done, nullptr));
    WriteText(w, "abcd");
    HANDLE r = Open(dir / "rw", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(r, buf, sizeof buf, &done, nullptr));
    EXPECT_TRUE(CloseHandle(r));
    EXPECT_TRUE(CloseHandle(w));
    EXPECT_FALSE(CloseHandle(w));
}

#ifndef _WIN32

}  // namespace
#include <sys/stat.h>
namespace {

// ---- the stand-in's own model and controls (host only) ----

class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        stub::ResetFiles();
        stub::ResetBase();
        c = stub::MakeScratchDir();
        d = stub::MakeScratchDir();
        stub::SetDriveRoot('C', c.c_str());
        stub::SetDriveRoot('d', (d + "/").c_str());   // lower case and a trailing slash are fine
    }
    // Resets again so that no handles or drive roots outlast the test.
    void TearDown() override {
        stub::ResetFiles();
        stub::ResetBase();
    }
    // Host paths of the two drive roots.
    std::string c, d;
};

TEST_F(StandIn, WindowsPathsMapOntoTheDriveRoots) {
    // After these calls C's current directory is \a, D's is \x, and D is the current drive.
    ASSERT_EQ(_mkdir("C:\\a"), 0);
    ASSERT_EQ(_chdir("C:\\a"), 0);
    ASSERT_EQ(_mkdir("D:\\x"), 0);
    ASSERT_EQ(_chdir("D:\\x"), 0);   // D now current, C keeps \a
    struct Case { const char* windows; std::string host; };
    const Case cases[] = {
        {"C:\\a\\b", c + "/a/b"},
        {"c:/a/b", c + "/a/b"},
        {"C:\\", c},
        {"C:b", c + "/a/b"},               // relative to C's own current directory
        {"\\y", d + "/y"},                 // rooted on the current drive
        {"y\\z", d + "/x/y/z"},            // relative to the current directory
        {"..\\..\\..\\q", d + "/q"},       // ".." stops at the root
        {"D:.\\y\\..\\z", d + "/x/z"},
        {"E:\\a", ""},                     // a drive without a root does not exist
        {"\\\\server\\share\\a", ""},
        {"C:\\a:b", ""},
        {"C:\\a?", ""},
        {"1:\\a", ""},
        {"", ""},
    };
    // An empty string from HostPath means the path cannot be mapped; a null path gives the same
    // empty string.
    for (const Case& k : cases) EXPECT_EQ(stub::HostPath(k.windows), k.host) << k.windows;
    EXPECT_EQ(stub::HostPath(nullptr), "");
}

TEST_F(StandIn, FullPathsLongerThanMaxPathFail) {
    // "C:\" plus 256 characters makes 259, which still leaves room for the NUL within MAX_PATH;
    // one more character fails both the mapping and CreateFileA.
    std::string ok = "C:\\" + std::string(MAX_PATH - 4, 'n');   // 259 characters in all
    std::string tooLong = ok + "n";
    EXPECT_NE(stub::HostPath(ok.c_str()), "");
    EXPECT_EQ(stub::HostPath(tooLong.c_str()), "");
    EXPECT_EQ(Open(tooLong, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
}

TEST_F(StandIn, EachDriveKeepsItsOwnCurrentDirectory) {
    ASSERT_EQ(_mkdir("C:\\a"), 0);
    ASSERT_EQ(_mkdir("D:\\x"), 0);
    // Setup leaves C current, drive 3, so the relative "a" below resolves on C.
    EXPECT_EQ(_getdrive(), 3);
    ASSERT_EQ(_chdir("a"), 0);
    ASSERT_EQ(_chdir("d:\\x"), 0);
    EXPECT_EQ(_getdrive(), 4);
    EXPECT_EQ(Cwd(), "d:\\x");   // spelt as it was entered
    char buf[MAX_PATH];
    // _getdcwd gives C's own current directory even while D is current, and fails for a drive
    // without a root.
    ASSERT_NE(_getdcwd(3, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "C:\\a");
    EXPECT_EQ(_getdcwd(5, buf, sizeof buf), nullptr);

    ASSERT_EQ(_chdrive(3), 0);
    EXPECT_EQ(Cwd(), "C:\\a");
    // Failed drive switches, including drive 0, leave the current drive as it was, and so does a
    // chdir to a drive without a root.
    EXPECT_EQ(_chdrive(5), -1);   // E has no root
    EXPECT_EQ(_chdrive(0), -1);
    EXPECT_EQ(_getdrive(), 3);
    EXPECT_EQ(_chdir("E:\\"), -1);
    EXPECT_EQ(_getdrive(), 3);

    // Removing the root makes the drive unknown to later calls.
    stub::SetDriveRoot('D', nullptr);   // the drive goes away
    EXPECT_EQ(_chdrive(4), -1);
    EXPECT_EQ(_access("D:\\x", 0), -1);
}

TEST_F(StandIn, TempPathIsScriptedAndReportedAsWindowsDoes) {
    char buf[MAX_PATH];
    // By default the temp path is "C:\TEMP\", and the return value is its 8 characters without the
    // NUL.
    EXPECT_EQ(GetTempPathA(sizeof buf, buf), 8u);
    EXPECT_STREQ(buf, "C:\\TEMP\\");

    stub::SetTempPath("D:\\T\\");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetTempPathA(5, buf), 6u);   // too small: the size needed, NUL included
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(GetTempPathA(6, buf), 5u);
    EXPECT_STREQ(buf, "D:\\T\\");

    std::string longPath = "C:\\" + std::string(300, 'l') + "\\";
    stub::SetTempPath(longPath.c_str());
    // The returned size is still the size needed: 3 + 300 + 1 characters plus the NUL gives 305.
    EXPECT_EQ(GetTempPathA(MAX_PATH, buf), longPath.size() + 1);

    stub::SetTempPath(nullptr);
    // With no temp path scripted, the call fails and returns 0.
    EXPECT_EQ(GetTempPathA(sizeof buf, buf), 0u);
}

TEST_F(StandIn, FreeSpaceIsScriptedPerDriveAndMissingDrivesFail) {
    // The three values come back as the caller's free space, the total free space and the total
    // size, in that order of arguments.
    stub::SetDiskFree('C', 5000, 7000, 100000);
    // Clusters of 2 sectors of 512 bytes make 1024 bytes each, so the total of 100000 bytes is 97
    // whole clusters.
    stub::SetDiskGeometry('C', 2, 512);
    ULARGE_INTEGER caller, total, totalFree;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:", &caller, &total, &totalFree));
    EXPECT_EQ(caller.QuadPart, 5000u);
    EXPECT_EQ(total.QuadPart, 100000u);
    EXPECT_EQ(totalFree.QuadPart, 7000u);
    ASSERT_TRUE(GetDiskFreeSpaceExA("c:\\any\\dir", &caller, nullptr, nullptr));
    EXPECT_EQ(caller.QuadPart, 5000u);

    DWORD spc = 0, bps = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &freeClusters, &clusters));
    EXPECT_EQ(spc, 2u);
    EXPECT_EQ(bps, 512u);
    EXPECT_EQ(freeClusters, 6u);   // 7000 / 1024, rounded down
    EXPECT_EQ(clusters, 97u);

    stub::SetDiskFree('D', 10485759);
    // With one-byte clusters, the number of free clusters equals the number of free bytes.
    stub::SetDiskGeometry('D', 1, 1);
    ASSERT_TRUE(GetDiskFreeSpaceA("D:", &spc, &bps, &freeClusters, &clusters));
    EXPECT_EQ(freeClusters, 10485759u);
    // A null path means the current drive, which is still C after setup.
    ASSERT_TRUE(GetDiskFreeSpaceExA(nullptr, &caller, nullptr, nullptr));   // the current drive, C
    EXPECT_EQ(caller.QuadPart, 5000u);

    EXPECT_FALSE(GetDiskFreeSpaceExA("E:", &caller, &total, &totalFree));
    EXPECT_FALSE(GetDiskFreeSpaceA("E:\\", &spc, &bps, &freeClusters, &clusters));
}

TEST_F(StandIn, ExtendedFreeSpaceIsFoundInKernel32UnlessTakenAway) {
    typedef BOOL (*FreeSpaceEx)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    FARPROC p = GetProcAddress(kernel, "GetDiskFreeSpaceExA");
    ASSERT_NE(p, nullptr);
    stub::SetDiskFree('C', 123456789);
    ULARGE_INTEGER caller;
    caller.QuadPart = 0;
    // Casting through a plain function pointer type turns the FARPROC into the right signature
    // before the call.
    EXPECT_TRUE(reinterpret_cast<FreeSpaceEx>(reinterpret_cast<void (*)(void)>(p))("C:", &caller, nullptr, nullptr));
    EXPECT_EQ(caller.QuadPart, 123456789u);

    // An unknown name or a null module gives null; hiding one export does not hide the others.
    EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "GetDiskFreeSpaceExA"), nullptr);
    stub::SetProcAvailable("GetDiskFreeSpaceExA", false);
    EXPECT_EQ(GetProcAddress(kernel, "GetDiskFreeSpaceExA"), nullptr);
    EXPECT_NE(GetProcAddress(kernel, "GetDiskFreeSpaceA"), nullptr);
}

TEST_F(StandIn, DiskFullFailsOrShortensTheWriteThatCrossesTheLimit) {
    for (bool shortWrite : {false, true}) {
        HANDLE h = Open("C:\\full", GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // Each pass re-arms the limit at 6 bytes on a freshly truncated file. The write that
        // crosses the limit stores only 2 bytes, and writes after it store none; shortWrite
        // decides whether those writes report success or failure.
        stub::FailWritesAfter(6, shortWrite);
        DWORD done = 0;
        EXPECT_TRUE(WriteFile(h, "abcd", 4, &done, nullptr));
        EXPECT_EQ(WriteFile(h, "efgh", 4, &done, nullptr) != FALSE, shortWrite);
        EXPECT_EQ(done, 2u);
        EXPECT_EQ(WriteFile(h, "ijkl", 4, &done, nullptr) != FALSE, shortWrite);
        EXPECT_EQ(done, 0u);
        CloseHandle(h);
        EXPECT_EQ(ReadAll("C:\\full"), "abcdef");
    }
}

TEST_F(StandIn, CreationFailsUnderScriptedPrefixes) {
    ASSERT_EQ(_mkdir("C:\\ok"), 0);
    // Prefixes are matched without regard to case against the fully resolved path, so the relative
    // "badly" is refused once C:\ok is current.
    stub::FailCreate("c:\\OK\\bad");
    stub::FailMkdir("C:\\ok\\nodir");
    EXPECT_EQ(Open("C:\\ok\\bad.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    ASSERT_EQ(_chdir("C:\\ok"), 0);
    EXPECT_EQ(Open("badly", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);   // after resolution
    HANDLE h = Open("good", GENERIC_WRITE, 0, CREATE_ALWAYS);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // A refused mkdir leaves nothing behind.
    EXPECT_EQ(_mkdir("nodir"), -1);
    EXPECT_EQ(_access("nodir", 0), -1);
    EXPECT_EQ(_mkdir("bad"), 0);   // only files are refused under that prefix
}

// ResetFiles closes the handle that was left open, making it invalid, and removes the scratch root
// of C from the host. It also sets the current drive back to C at its root, which then no longer
// exists.
TEST_F(StandIn, ResetClosesLeftoversAndRemovesScratchDirectories) {
    HANDLE h = Open("C:\\left", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(stub::OpenHandleCount(), 1);
    stub::ResetFiles();
    EXPECT_EQ(stub::OpenHandleCount(), 0);
    EXPECT_FALSE(CloseHandle(h));
    struct stat st;
    EXPECT_NE(stat(c.c_str(), &st), 0);
    EXPECT_EQ(_getdrive(), 3);
    EXPECT_EQ(Cwd(), "C:\\");
    EXPECT_EQ(_access("C:\\", 0), -1);
}

#endif

}  // namespace
