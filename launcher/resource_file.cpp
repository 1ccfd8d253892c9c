#include "launcher/resource_file.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/pump.h"
#include "launcher/state.h"

const char kResourceCopyName[] = "OrvaneSetup.resources";

namespace {
const DWORD kChunk = 1u << 20;
const int kCopyNameTries = 100;

uint64_t SizeOf(HANDLE file, bool& ok) {
    BY_HANDLE_FILE_INFORMATION info;
    ok = GetFileInformationByHandle(file, &info) != 0;
    return ok ? (static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow) : 0;
}

bool Rewind(HANDLE file) {
    LONG high = 0;
    return !(SetFilePointer(file, 0, &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

// Reads exactly `count` bytes (fewer only at the end of the file); false on a read error.
bool ReadChunk(HANDLE file, unsigned char* buffer, DWORD count, DWORD& got) {
    got = 0;
    while (got < count) {
        DWORD n = 0;
        if (!ReadFile(file, buffer + got, count - got, &n, nullptr)) return false;
        if (n == 0) break;
        got += n;
    }
    return true;
}

bool Seek(HANDLE file, uint64_t position) {
    LONG high = static_cast<LONG>(position >> 32);
    return !(SetFilePointer(file, static_cast<LONG>(position & 0xFFFFFFFFu), &high, FILE_BEGIN) ==
                 INVALID_SET_FILE_POINTER &&
             GetLastError() != NO_ERROR);
}

// Compares a chunk read back from the copy at file position `at` with the
// original's bytes: inside the resource section with the image (the
// original's there matched it while it was copied, and nobody can change the
// original while the launcher holds it), elsewhere with the original, read
// again into `scratch` (as large as the chunk).
bool ChunkMatchesOriginal(const ImageSection& rsrc, HANDLE original, uint64_t at, const unsigned char* chunk,
                          DWORD length, unsigned char* scratch) {
    const uint64_t sectionStart = rsrc.fileOffset;
    const uint64_t sectionEnd = sectionStart + rsrc.size;
    const uint64_t end = at + length;
    uint64_t position = at;
    while (position < end) {
        const bool inSection = position >= sectionStart && position < sectionEnd;
        const uint64_t stop = inSection ? (sectionEnd < end ? sectionEnd : end)
                                        : (position < sectionStart && sectionStart < end ? sectionStart : end);
        const DWORD count = static_cast<DWORD>(stop - position);
        const unsigned char* mine = chunk + (position - at);
        if (inSection) {
            if (std::memcmp(mine, rsrc.mapped + (position - sectionStart), count) != 0) return false;
        } else {
            DWORD got = 0;
            if (!Seek(original, position) || !ReadChunk(original, scratch, count, got) || got != count ||
                std::memcmp(mine, scratch, count) != 0)
                return false;
        }
        position = stop;
    }
    return true;
}
}  // namespace

ResourceFile::~ResourceFile() {
    if (original_) CloseHandle(original_);
}

void ResourceFile::Decide(const RunToken& token, const char* modulePath) {
    path_ = modulePath;
    if (!RunsWithRights(token)) return;
    needsCopy_ = true;
    // Read access for the copy, READ_CONTROL for the permissions; sharing
    // reading only: while this handle is open, the file can be neither
    // changed nor renamed nor deleted.
    original_ = CreateFileA(modulePath, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (original_ == INVALID_HANDLE_VALUE) {
        original_ = nullptr;
        return;
    }
    bool sized = false;
    size_ = SizeOf(original_, sized);
    if (!sized || !OnlyTrustedCanChange(original_, false)) return;
    // Every folder above it too, up to the drive's root: whoever may rename
    // or delete one of them (its own rights, or deleting what is in its
    // parent) can put another file under the same path.
    VqString folder(modulePath);
    for (;;) {
        const int slash = folder.ReverseFind('\\');
        if (slash < 2) return;
        const bool root = slash == 2;
        folder = folder.Left(root ? 3 : slash);   // "C:\\" keeps its backslash
        HANDLE handle = CreateFileA(folder, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return;
        const bool trusted = OnlyTrustedCanChange(handle, true);
        CloseHandle(handle);
        if (!trusted) return;
        if (root) break;
    }
    needsCopy_ = false;
    if (!needsCopy_) {
        CloseHandle(original_);
        original_ = nullptr;
    }
}

bool ResourceFile::Copy(const VqString& extractionDir, FileStream& script, CreatedRecord& created) {
    if (!needsCopy_) return true;
    if (!original_) return false;
    HANDLE copy = INVALID_HANDLE_VALUE;
    VqString copyPath;
    for (int n = 1; n <= kCopyNameTries && copy == INVALID_HANDLE_VALUE; ++n) {
        copyPath = extractionDir + kResourceCopyName;
        if (n > 1) {
            VqString number;
            number.Format(".%d", n);
            copyPath += number;
        }
        copyPath += ".exe";
        // Exclusive, and inheriting the extraction directory's protection.
        copy = CreateFileA(copyPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        // Only a name that a payload entry took moves the choice on.
        if (copy == INVALID_HANDLE_VALUE && _access(copyPath, 0) != 0) return false;
    }
    if (copy == INVALID_HANDLE_VALUE) return false;
    created.AddFile(copyPath);

    // What the runner reads from the file are the resources. Those of the
    // image this process runs were mapped when it started, before anyone
    // could swap the file: the original's must be the same bytes.
    ImageSection rsrc;
    bool ok = FindImageResources(moduleInstance, rsrc) && rsrc.fileOffset + static_cast<uint64_t>(rsrc.size) <= size_ &&
              VerifyCreated(copyPath, false, copy) && Rewind(original_);
    uint64_t position = 0;
    std::vector<unsigned char> buffer;
    std::vector<unsigned char> check;
    PaintPacer pacer;
    if (ok) {
        buffer.resize(kChunk);
        for (;;) {
            DWORD got = 0, written = 0;
            if (!ReadChunk(original_, buffer.data(), kChunk, got)) {
                ok = false;
                break;
            }
            if (got == 0) break;
            if (!ChunkMatchesImage(rsrc, position, buffer.data(), got)) {
                ok = false;
                break;
            }
            position += got;
            if (!WriteFile(copy, buffer.data(), got, &written, nullptr) || written != got) {
                ok = false;
                break;
            }
            pacer.Advance(got);
        }
    }
    // Read back: the copy must hold exactly the original's bytes, all of
    // them. Its resources (nearly all of the file) are compared with the
    // image, which spares reading them from the original a second time.
    bool sizedCopy = false, sizedOriginal = false;
    ok = ok && SizeOf(copy, sizedCopy) == size_ && SizeOf(original_, sizedOriginal) == size_ && sizedCopy &&
         sizedOriginal && Rewind(copy);
    if (ok) {
        check.resize(kChunk);
        uint64_t compared = 0;
        for (;;) {
            DWORD got = 0;
            if (!ReadChunk(copy, check.data(), kChunk, got) ||
                (got != 0 && !ChunkMatchesOriginal(rsrc, original_, compared, check.data(), got, buffer.data()))) {
                ok = false;
                break;
            }
            if (got == 0) break;
            compared += got;
            pacer.Advance(got);
        }
        ok = ok && compared == size_;
    }
    if (!CloseHandle(copy)) ok = false;
    if (!ok) return false;
    created.WriteNewestFileLine(script);
    path_ = copyPath;
    return true;
}
