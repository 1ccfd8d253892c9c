// FileStream on real files: on the host through the stand-in, on win32 under
// Wine in a folder of the real temporary directory. Its exceptions come by
// pointer and are deleted here (LeakSanitizer watches on the host).
#include "streams/FileStream.h"
#include "streams/Inflater.h"
#include "streams/MemoryReader.h"

#include "streams/tests/scratch.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The code of the exception f throws by pointer (deleted here), 0 when none.
int32_t ThrownCode(const std::function<void()>& f, std::string* message = nullptr) {
    // Only exceptions thrown as VqStreamException pointers are caught. Anything else, including a
    // by-value VqStreamException from the inflation classes, leaves this helper.
    try {
        f();
    } catch (VqStreamException* e) {
        int32_t code = e->GetCode();
        if (message) *message = e->GetMessageText() ? e->GetMessageText() : "<none>";
        delete e;
        return code;
    }
    return 0;
}

// Write access, no sharing, creating or truncating the file.
const uint32_t kLauncherFlags = FileStream::AccessWrite | FileStream::OpenCreate;   // 0x1001

class FileStreamTest : public ::testing::Test {
protected:
    void Put(const std::string& path, const std::string& text) {
        // The stream is destroyed at the end of Put, which closes the unshared handle before any
        // other open of the same path.
        FileStream s(path.c_str(), kLauncherFlags);
        s.Write(text.data(), static_cast<uint32_t>(text.size()));
    }
    std::string Get(const std::string& path) {
        FileStream s(path.c_str(), FileStream::AccessRead | FileStream::ShareReadWrite);
        std::string out;
        char buf[100];
        while (uint32_t n = s.Read(buf, sizeof buf)) out.append(buf, n);
        return out;
    }
    // Mode 0 of _access tests only whether the path exists.
    bool Exists(const std::string& path) { return _access(path.c_str(), 0) == 0; }

    ScratchDir dir;
};

TEST_F(FileStreamTest, OpenFlagsChooseAccessAndCreation) {
    const uint32_t W = FileStream::AccessWrite, R = FileStream::AccessRead, RW = FileStream::AccessReadWrite;
    const uint32_t C = FileStream::OpenCreate, K = FileStream::OpenKeepContents;
    struct Case { uint32_t flags; bool existing; bool opens; const char* after; };
    const Case cases[] = {
        {W | C, true, true, ""},                 // the launcher's flags truncate
        {W | C, false, true, ""},
        {W | C | 0x0100 | 0x8000, true, true, ""},   // bits outside the fields are ignored
        {W | C | K, true, true, "old"},
        {W | C | K, false, true, ""},
        {RW, true, true, "old"},
        {R, false, false, nullptr},
        {R | K, false, false, nullptr},          // keep means nothing without create
        {3 | C, false, false, nullptr},          // undefined access value
        {W | C | 0x50, false, false, nullptr},   // undefined share values
        {W | C | 0x60, false, false, nullptr},
        {W | C | 0x70, true, false, "old"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each case gets its own file, f0, f1 and so on, so an earlier case cannot leave contents
        // or a handle on a later one.
        std::string path = dir / ("f" + std::to_string(i++));
        if (c.existing) Put(path, "old");
        {
            // The inner scope closes s before Get opens the same path, since most of these flags
            // share nothing.
            FileStream s;
            EXPECT_EQ(s.Open(path.c_str(), c.flags), c.opens) << std::hex << c.flags;
            if (c.opens) {
                // Even when the contents are kept, a newly opened file is positioned at its start.
                EXPECT_EQ(s.GetPosition(), 0u) << std::hex << c.flags;
            }
        }
        if (c.after) {
            EXPECT_EQ(Get(path), c.after) << std::hex << c.flags;
        } else {
            EXPECT_FALSE(Exists(path)) << std::hex << c.flags;
        }
    }
}

TEST_F(FileStreamTest, PathConstructorThrows7WithThePathAsPassed) {
    ASSERT_EQ(_mkdir((dir / "sub").c_str()), 0);
    const std::string path = dir / "sub\\..\\missing.txt";
    std::string message;
    // The constructor throws 7 because AccessRead has no OpenCreate, and the file does not exist.
    EXPECT_EQ(ThrownCode([&] { FileStream s(path.c_str(), FileStream::AccessRead); }, &message), 7);
    // The message is the path exactly as passed, with its "sub\..\" part not resolved.
    EXPECT_EQ(message, path);
    EXPECT_FALSE(Exists(dir / "missing.txt"));
}

TEST_F(FileStreamTest, OpeningAgainstTheSharingOfAnOpenStreamThrows7) {
    const std::string path = dir / "held.txt";
    // held is opened with no sharing, so any further open of this path fails while it lives.
    FileStream held(path.c_str(), kLauncherFlags);   // no sharing
    std::string message;
    EXPECT_EQ(ThrownCode([&] { FileStream s(path.c_str(), FileStream::AccessRead | FileStream::ShareReadWrite); },
                         &message),
              7);
    EXPECT_EQ(message, path);

    // reader shares only reading. A second open for reading succeeds, because its ShareReadWrite
    // also allows reader's own read and write access. A second open for writing fails with 7.
    FileStream reader((dir / "shared.txt").c_str(),
                      FileStream::AccessReadWrite | FileStream::ShareRead | FileStream::OpenCreate);
    EXPECT_EQ(ThrownCode([&] {
                  FileStream s((dir / "shared.txt").c_str(), FileStream::AccessRead | FileStream::ShareReadWrite);
              }),
              0);
    EXPECT_EQ(ThrownCode([&] { FileStream s((dir / "shared.txt").c_str(), FileStream::AccessWrite | FileStream::ShareReadWrite); }),
              7);
}

TEST_F(FileStreamTest, ReadsAndWritesExactlyWhatIsAsked) {
    FileStream s((dir / "rw").c_str(), FileStream::AccessReadWrite | FileStream::OpenCreate);
    EXPECT_EQ(s.Write("hello", 5), 5u);
    EXPECT_EQ(s.Write("ignored", 0), 0u);
    EXPECT_EQ(s.GetSize(), 5u);
    // Origin 0 is the start of the file.
    EXPECT_EQ(s.Seek(0, 0), 0u);
    char buf[10] = {};
    EXPECT_EQ(s.Read(buf, 0), 0u);
    EXPECT_EQ(s.Read(buf, sizeof buf), 5u);   // a short read is no failure
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(s.Read(buf, sizeof buf), 0u);   // the end
    EXPECT_EQ(s.GetPosition(), 5u);
}

TEST_F(FileStreamTest, GetSizeKeepsThePosition) {
    FileStream s((dir / "size").c_str(), FileStream::AccessReadWrite | FileStream::OpenCreate);
    const std::string thousand(1000, 'z');
    s.Write(thousand.data(), 1000);
    EXPECT_EQ(s.Seek(10, 0), 10u);
    EXPECT_EQ(s.GetSize(), 1000u);
    EXPECT_EQ(s.GetPosition(), 10u);
}

TEST_F(FileStreamTest, FailedPositioningThrows4AndKeepsThePosition) {
    FileStream s((dir / "seek").c_str(), FileStream::AccessReadWrite | FileStream::OpenCreate);
    s.Write("0123456789", 10);
    // Origin 2 counts from the end: 10 - 3 = 7. Origin 1 counts from the current position: 7 - 2 =
    // 5.
    EXPECT_EQ(s.Seek(-3, 2), 7u);
    EXPECT_EQ(s.Seek(-2, 1), 5u);
    // A position before the start, -1 from the start or 5 - 6 from the current position, is
    // refused, and so is origin 3. The position stays at 5 throughout.
    EXPECT_EQ(ThrownCode([&] { s.Seek(-1, 0); }), 4);
    EXPECT_EQ(ThrownCode([&] { s.Seek(-6, 1); }), 4);
    EXPECT_EQ(ThrownCode([&] { s.Seek(0, 3); }), 4);   // no such origin
    EXPECT_EQ(s.GetPosition(), 5u);
    char c = 0;
    EXPECT_EQ(s.Read(&c, 1), 1u);   // still usable
    EXPECT_EQ(c, '5');
}

TEST_F(FileStreamTest, LockReportsAndUnlockThrows6) {
    const std::string path = dir / "locks";
    const uint32_t shared = FileStream::AccessReadWrite | FileStream::ShareReadWrite;
    // Two streams on one file, both allowing reading and writing by others, so each can lock
    // against the other.
    FileStream a(path.c_str(), shared | FileStream::OpenCreate);
    FileStream b(path.c_str(), shared);
    a.Write("0123456789", 10);
    // The third argument, 12345, has no effect on the lock.
    EXPECT_EQ(a.Lock(0, 5, 12345), 0);
    // Locking a range twice fails even through the same stream that holds it.
    EXPECT_EQ(a.Lock(0, 5, 0), -1);   // already locked: reported, not thrown
    // Bytes 4 and 5 overlap a's range 0 to 4, so b is refused. Bytes 5 to 9 are free.
    EXPECT_EQ(b.Lock(4, 2, 0), -1);
    EXPECT_EQ(b.Lock(5, 5, 0), 0);
    // A range can be unlocked only through the stream that locked it, and only as the exact range
    // that was locked.
    EXPECT_EQ(ThrownCode([&] { a.Unlock(5, 5); }), 6);   // b's range
    EXPECT_EQ(ThrownCode([&] { a.Unlock(20, 1); }), 6);  // never locked
    EXPECT_NE(a.Unlock(0, 5), 0);
    EXPECT_EQ(ThrownCode([&] { a.Unlock(0, 5); }), 6);
    // Once a has unlocked bytes 0 to 4, b can take them.
    EXPECT_EQ(b.Lock(0, 5, 0), 0);
}

TEST_F(FileStreamTest, ReadAndWriteOutsideTheAccessThrow1And2) {
    const std::string path = dir / "access";
    Put(path, "abc");
    char buf[4];
    {
        // Without OpenCreate the existing "abc" is kept, so the write below replaces it from
        // position 0.
        FileStream w(path.c_str(), FileStream::AccessWrite | FileStream::ShareReadWrite);
        EXPECT_EQ(ThrownCode([&] { w.Read(buf, sizeof buf); }), 1);
        // A failed ReadFile leaves the position at 0, so "xyz" overwrites "abc".
        EXPECT_EQ(w.Write("xyz", 3), 3u);   // the handle stays usable
    }
    FileStream r(path.c_str(), FileStream::AccessRead);
    EXPECT_EQ(ThrownCode([&] { r.Write("q", 1); }), 2);
    EXPECT_EQ(r.Read(buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "xyz");
}

TEST_F(FileStreamTest, WrappedHandleOutlivesTheStreamButNotItsClose) {
    const std::string path = dir / "wrapped";
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A wrapped handle is not owned, so deleting the stream leaves h open.
    auto* s = new FileStream(h);
    EXPECT_EQ(s->Write("via stream", 10), 10u);
    delete s;
    DWORD done = 0;
    // The stream's write left the file position at 10, so "+" is appended after "via stream".
    EXPECT_TRUE(WriteFile(h, "+", 1, &done, nullptr));   // still open
    {
        FileStream closer(h);
        // Close ignores ownsHandle_ and closes the wrapped handle too. It then clears handle_, so
        // the second Close finds nothing to close.
        closer.Close();                                  // an explicit Close does close it
        closer.Close();                                  // and a second one does nothing
    }
    // h was closed by closer, so closing it here fails.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(Get(path), "via stream+");
}

TEST_F(FileStreamTest, CloseIsHarmlessTwiceAndReports8WhenTheSystemFails) {
    FileStream none;
    // A stream that never held a handle closes without doing anything.
    EXPECT_EQ(ThrownCode([&] { none.Close(); }), 0);

    auto* s = new FileStream((dir / "c").c_str(), kLauncherFlags);
    EXPECT_EQ(ThrownCode([&] { s->Close(); }), 0);
    EXPECT_EQ(ThrownCode([&] { s->Close(); }), 0);
    delete s;

    HANDLE h = CreateFileA((dir / "stale").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The handle is closed before it is wrapped, so the stream's CloseHandle fails and Close
    // throws 8.
    ASSERT_TRUE(CloseHandle(h));
    FileStream stale(h);
    EXPECT_EQ(ThrownCode([&] { stale.Close(); }), 8);
    // Close cleared handle_ before throwing, so nothing is left to fail.
    EXPECT_EQ(ThrownCode([&] { stale.Close(); }), 0);   // the stream let go of it anyway
}

TEST_F(FileStreamTest, OpenOnAnOwningStreamClosesTheOldFile) {
    const std::string first = dir / "first", second = dir / "second";
    FileStream s(first.c_str(), kLauncherFlags);   // unshared
    // Reopening an owning stream closes first, the unshared file, so another stream can open it
    // below.
    ASSERT_TRUE(s.Open(second.c_str(), kLauncherFlags));
    EXPECT_EQ(ThrownCode([&] { FileStream again(first.c_str(), kLauncherFlags); }), 0);
    // The open fails because the folder does not exist. second was already closed before the
    // attempt, so it is free to reopen.
    EXPECT_FALSE(s.Open((dir / "nowhere\\x").c_str(), kLauncherFlags));
    EXPECT_EQ(ThrownCode([&] { FileStream again(second.c_str(), kLauncherFlags); }), 0);
}

TEST_F(FileStreamTest, UnpacksAnEntryThroughMemoryReaderAndCopier) {
    std::string text;
    // 300 lines of varied numbers, long enough that the copier writes many 100-byte pieces.
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\r\n";
    std::vector<unsigned char> packed(compressBound(static_cast<uLong>(text.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    ASSERT_EQ(compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
                        static_cast<uLong>(text.size()), 9),
              Z_OK);

    auto* source = new MemoryReader(packed.data(), static_cast<uint32_t>(packedSize));
    auto* file = new FileStream((dir / "entry.txt").c_str(), kLauncherFlags);
    auto* copier = new InflatingCopier;
    Writer* destination = file;
    // Count 0 means no limit. The result is the total of all pieces written, which must equal the
    // uncompressed size.
    EXPECT_EQ(copier->Copy(destination, source, 0), text.size());
    EXPECT_TRUE(copier->ReachedStreamEnd());
    delete copier;
    // The file is unshared, so it must be closed before Get can open it.
    delete file;
    delete source;
    EXPECT_EQ(Get(dir / "entry.txt"), text);
}

#ifndef _WIN32

TEST_F(FileStreamTest, DiskFullThrows2AndShortWriteThrows3) {
    FileStream s((dir / "full").c_str(), kLauncherFlags);
    // The expected results are code 2 when WriteFile itself fails, then code 3 when it succeeds
    // but reports fewer bytes than asked.
    stub::FailWritesAfter(4);
    EXPECT_EQ(ThrownCode([&] { s.Write("abcdef", 6); }), 2);
    stub::FailWritesAfter(4, true);
    EXPECT_EQ(ThrownCode([&] { s.Write("abcdef", 6); }), 3);
}

TEST_F(FileStreamTest, DestructorReports8UnlessAnotherExceptionIsUnderWay) {
    auto* s = new FileStream((dir / "gone").c_str(), kLauncherFlags);
    stub::ResetFiles();   // the handle disappears behind the stream's back
    // Close fails inside the destructor, which throws 8 out of delete. ThrownCode catches it and
    // deletes the exception.
    EXPECT_EQ(ThrownCode([&] { delete s; }), 8);   // and the object is freed all the same (LeakSanitizer)

    stub::SetDriveRoot('C', stub::MakeScratchDir().c_str());
    bool caught = false;
    try {
        FileStream t("C:\\also-gone", kLauncherFlags);
        stub::ResetFiles();
        // While 42 propagates, uncaught_exceptions is non-zero, so t's destructor closes without
        // throwing and catch (int) is reached instead of the program ending.
        throw 42;   // unwinding destroys t, whose close fails: no second exception
    } catch (int) {
        caught = true;
    }
    EXPECT_TRUE(caught);
}

TEST_F(FileStreamTest, NoHandleIsLeftBehind) {
    // The failed open throws 7, which ThrownCode deletes, and leaves no handle open.
    ThrownCode([&] { FileStream s((dir / "missing").c_str(), FileStream::AccessRead); });
    {
        FileStream a((dir / "one").c_str(), kLauncherFlags);
        a.Open((dir / "two").c_str(), kLauncherFlags);
        // Open closed "one" before opening "two", so only one handle remains. The destructor
        // closes it at the end of the scope.
        EXPECT_EQ(stub::OpenHandleCount(), 1);
    }
    EXPECT_EQ(stub::OpenHandleCount(), 0);
}

#endif

}  // namespace
