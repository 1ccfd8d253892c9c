// A stream over a Win32 file handle: read, write, position, lock. No buffering:
// every Read and Write is one system call of the size asked for. Failures are
// thrown as a pointer to a new VqStreamException, which the handler deletes:
//   1 read failed, 2 write failed, 3 short write, 4 positioning failed,
//   6 unlock failed, 7 open failed in the path constructor (message: the path),
//   8 close failed.
#ifndef ORVANE_STREAMS_FILESTREAM_H
#define ORVANE_STREAMS_FILESTREAM_H

#include "win.h"
#include "streams/Stream.h"

class FileStream : public InOutStream {
public:
    // Open flags: one access value, one share value, and the two creation bits.
    // Without OpenCreate the file must exist; OpenCreate alone creates it or
    // truncates it; OpenCreate | OpenKeepContents creates it or keeps it as is.
    enum : uint32_t {
        AccessRead = 0x0000,
        AccessWrite = 0x0001,
        AccessReadWrite = 0x0002,
        AccessMask = 0x0003,
        ShareDefault = 0x0000,
        ShareNone = 0x0010,
        ShareRead = 0x0020,
        ShareWrite = 0x0030,
        ShareReadWrite = 0x0040,
        ShareMask = 0x0070,
        OpenCreate = 0x1000,
        OpenKeepContents = 0x2000,
    };

    FileStream();                                   // holds no handle
    explicit FileStream(HANDLE handle);             // wraps the caller's handle, left open on destruction
    FileStream(const char* path, uint32_t flags);   // opens, or throws code 7
    // Closes a handle the stream opened itself; a failure is thrown as code 8,
    // except while another exception is propagating.
    virtual ~FileStream() noexcept(false);

    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens or creates the file as the flags say; false on failure, never
    // throws. Undefined flag values (access 3, share 0x50, 0x60, 0x70) are
    // refused. A handle the stream opened before is closed first, a wrapped
    // one is only let go.
    bool Open(const char* path, uint32_t flags);
    // Closes the handle, wrapped or owned, if there is one; the stream holds
    // none afterwards, even when closing fails (code 8).
    void Close();

    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    uint32_t GetSize() override;
    uint32_t GetPosition() override;
    uint32_t Seek(int32_t distance, uint32_t origin) override;
    int32_t Lock(uint32_t position, uint32_t length, uint32_t reserved) override;
    int32_t Unlock(uint32_t position, uint32_t length) override;

private:
    [[noreturn]] static void Fail(int32_t code);

    HANDLE handle_;
    int32_t ownsHandle_;
};

#endif
