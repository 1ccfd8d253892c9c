/*
 * Wraps a Win32 file handle as an InOutStream. Open turns the flag fields into CreateFileA
 * arguments, and each Read, Write, Seek and lock call goes straight to one Win32 call; a failure
 * becomes a thrown pointer to a new VqStreamException. ownsHandle_ decides whether the destructor
 * closes handle_. Close and Open clear both fields, so a later Close or destructor finds nothing
 * to release.
 */
#include "streams/FileStream.h"

#include <exception>

FileStream::FileStream() : handle_(nullptr), ownsHandle_(0) {}

FileStream::FileStream(HANDLE handle) : handle_(handle), ownsHandle_(0) {}

FileStream::FileStream(const char* path, uint32_t flags) : handle_(nullptr), ownsHandle_(0) {
    if (!Open(path, flags)) throw new VqStreamException(7, path);
}

// Close may throw code 8 here, which is why the destructor is declared noexcept(false).
FileStream::~FileStream() noexcept(false) {
    if (!handle_ || !ownsHandle_) return;
    if (std::uncaught_exceptions() == 0) {
        Close();
    } else {
        // Unwinding already: a second exception would end the program, and
        // the handle is gone either way.
        CloseHandle(handle_);
        handle_ = nullptr;
        ownsHandle_ = 0;
    }
}

void FileStream::Fail(int32_t code) { throw new VqStreamException(code); }

bool FileStream::Open(const char* path, uint32_t flags) {
    if (handle_ && ownsHandle_) CloseHandle(handle_);   // never leak a handle of our own
    // From here on every early return leaves the stream with no handle, so a false result always
    // means an empty stream.
    handle_ = nullptr;
    ownsHandle_ = 0;

    DWORD access;
    switch (flags & AccessMask) {
    case AccessRead: access = GENERIC_READ; break;
    case AccessWrite: access = GENERIC_WRITE; break;
    case AccessReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    default: return false;
    }
    DWORD share;
    switch (flags & ShareMask) {
    // ShareDefault is the zero value, so flags that name no share value open the file unshared,
    // the same as ShareNone.
    case ShareDefault:
    case ShareNone: share = 0; break;
    case ShareRead: share = FILE_SHARE_READ; break;
    case ShareWrite: share = FILE_SHARE_WRITE; break;
    case ShareReadWrite: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: return false;
    }
    // Example: kLauncherFlags 0x1001 gives GENERIC_WRITE, share 0 and CREATE_ALWAYS, which creates
    // or truncates the file.
    DWORD disposition = OPEN_EXISTING;
    if (flags & OpenCreate) disposition = (flags & OpenKeepContents) ? OPEN_ALWAYS : CREATE_ALWAYS;

    HANDLE h = CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = h;
    ownsHandle_ = 1;
    return true;
}

void FileStream::Close() {
    bool failed = false;
    // Both fields are cleared before Fail throws, so a second Close or the destructor does not try
    // the same handle again.
    if (handle_) failed = !CloseHandle(handle_);
    handle_ = nullptr;
    ownsHandle_ = 0;
    if (failed) Fail(8);
}

uint32_t FileStream::Read(void* buffer, uint32_t count) {
    // ReadFile is skipped for an empty request. A short count from ReadFile is returned as it is,
    // and 0 means end of file.
    if (count == 0) return 0;
    DWORD done = 0;
    if (!ReadFile(handle_, buffer, count, &done, nullptr)) Fail(1);
    return done;
}

uint32_t FileStream::Write(const void* buffer, uint32_t count) {
    if (count == 0) return 0;
    DWORD done = 0;
    if (!WriteFile(handle_, buffer, count, &done, nullptr)) Fail(2);
    // A write that reports success but moved fewer bytes still throws, keeping the Writer rule
    // that all count bytes are taken.
    if (done != count) Fail(3);
    return done;
}

uint32_t FileStream::GetPosition() {
    DWORD position = SetFilePointer(handle_, 0, nullptr, FILE_CURRENT);
    if (position == INVALID_SET_FILE_POINTER) Fail(4);
    return position;
}

uint32_t FileStream::Seek(int32_t distance, uint32_t origin) {
    // origin is passed unchanged, so 0, 1 and 2 are FILE_BEGIN, FILE_CURRENT and FILE_END. With a
    // null high part, only a 32-bit distance is used.
    DWORD position = SetFilePointer(handle_, distance, nullptr, origin);
    if (position == INVALID_SET_FILE_POINTER) Fail(4);
    return position;
}

uint32_t FileStream::GetSize() {
    // Seeking to the end yields the size. Going back to the saved position restores it, and a
    // return that lands anywhere else throws 4.
    uint32_t position = Seek(0, FILE_CURRENT);
    uint32_t size = Seek(0, FILE_END);
    if (Seek(static_cast<int32_t>(position), FILE_BEGIN) != position) Fail(4);
    return size;
}

int32_t FileStream::Lock(uint32_t position, uint32_t length, uint32_t) {
    // A lock that fails, for example on a range already locked, is reported as -1 and not thrown.
    // The third argument is ignored.
    return LockFile(handle_, position, 0, length, 0) ? 0 : -1;
}

int32_t FileStream::Unlock(uint32_t position, uint32_t length) {
    BOOL result = UnlockFile(handle_, position, 0, length, 0);
    if (!result) Fail(6);
    return result;
}
