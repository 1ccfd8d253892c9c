#include "launcher/archive.h"

#include <stdlib.h>
#include <string.h>

#include "launcher/pump.h"
#include "ovarc/ovarc.h"
#include "win.h"

namespace {

const char kPathSeparator = '\\';
const char kRootDirectory[] = "\\";

// The file's Writer as the copier sees it: every piece goes on to the file
// unchanged, one Write each, and about every MiB the splash gets the paint
// messages that are waiting, so that a large entry does not leave it unpainted
// (or reported hung) while nothing else is handled.
class PaintingWriter final : public Writer {
public:
    explicit PaintingWriter(Writer* file) : file_(file) {}
    uint32_t Write(const void* buffer, uint32_t count) override {
        const uint32_t written = file_->Write(buffer, count);
        pacer_.Advance(count);
        return written;
    }

private:
    Writer* file_;
    PaintPacer pacer_;
};

// The current directory as a full path, or empty when it cannot be had.
VqString CurrentDirectory() {
    VqString out;
    if (char* cwd = _getcwd(nullptr, 0)) {
        out = cwd;
        free(cwd);
    }
    return out;
}

}  // namespace

int CreateDirectoryChain(const char* relativePath, CreatedDirectories* createdDirs) {
    const char* separator = strchr(relativePath, kPathSeparator);
    VqString component = separator ? VqString(relativePath, static_cast<int>(separator - relativePath))
                                   : VqString(relativePath);
    if (_chdir(component) != 0) {
        // Missing: create it. Only a directory this call created is recorded,
        // never one that another process made meanwhile.
        VqString parent = CurrentDirectory();
        bool created = _mkdir(component) == 0;
        bool entered = _chdir(component) == 0;
        if (created && createdDirs) {
            VqString full = entered ? CurrentDirectory() : VqString();
            // Should the platform not report the new directory, it is still
            // recorded, by the name it was made under, so it can be removed.
            if (full.IsEmpty()) full = parent + kPathSeparator + component;
            createdDirs->push_front(full);
        }
        if (!entered) return 1;
    }
    if (!separator || separator[1] == '\0') return 0;   // a trailing backslash ends the path too
    return CreateDirectoryChain(separator + 1, createdDirs);
}

int CreateDirectoryPath(const char* directoryPath, CreatedDirectories* createdDirs) {
    if (_access(directoryPath, 0) == 0) return 0;
    const int oldDrive = _getdrive();
    int result = 0;
    const bool hasColon = strchr(directoryPath, ':') != nullptr;
    if (hasColon) {
        if (directoryPath[1] != ':') {
            result = 1;
        } else {
            // Letter to drive number, A = 1; upper and lower case alike.
            int drive = (static_cast<unsigned char>(directoryPath[0]) - 64) & ~0x20;
            if (drive < 1 || drive > 26 || _chdrive(drive) != 0) result = 1;
        }
    }
    char* oldDirectory = _getcwd(nullptr, 0);
    if (result == 0) {
        const char* rest = directoryPath;
        if (hasColon) rest += 2;
        if (*rest == kPathSeparator) {
            if (_chdir(kRootDirectory) != 0) result = 1;
            ++rest;
        }
        if (result == 0) result = CreateDirectoryChain(rest, createdDirs);
    }
    if (oldDirectory) {
        _chdir(oldDirectory);
        free(oldDirectory);
    }
    _chdrive(oldDrive);
    return result;
}

UnpackResult UnpackEntry(const void* compressedData, uint32_t compressedSize, uint32_t uncompressedSize,
                         const char* entryPath, CreatedRecord* created) {
    const VqString filePath(entryPath);
    VqString directory(entryPath);
    const int lastSeparator = directory.ReverseFind(kPathSeparator);
    if (lastSeparator >= 0) {
        // Not looked at: a directory that could not be made fails the file's creation.
        CreateDirectoryPath(directory.Left(lastSeparator), created ? created->DirectoryList() : nullptr);
    }

    // Deleted by its owner while an exception unwinds, where the file stream
    // closes quietly; on the normal path below, where a failed close throws.
    struct FileOwner {
        FileStream* file;
        ~FileOwner() noexcept(false) { delete file; }
    } owner{new FileStream(filePath, FileStream::OpenCreate | FileStream::AccessWrite)};
    if (created) created->AddFile(filePath);
    PaintingWriter destination(owner.file);
    const ovarc::StreamOutcome outcome = ovarc::InflateStream(static_cast<const unsigned char*>(compressedData),
                                                              compressedSize, uncompressedSize, &destination);
    FileStream* file = owner.file;
    owner.file = nullptr;
    delete file;
    return outcome == ovarc::StreamOutcome::Good ? UnpackResult::Ok : UnpackResult::Damaged;
}

uint64_t UnpackedArchiveBytes(const unsigned char* data, uint32_t size) {
    if (ovarc::CheckArchive(data, size) != ovarc::Check::Ok) return 0;
    uint64_t total = 0;
    ovarc::Walk walk(data, size);
    ovarc::Entry entry;
    while (walk.Next(&entry)) total += entry.fields.uncompressedSize;
    return total;
}

UnpackResult UnpackArchive(const unsigned char* data, uint32_t size, const VqString& extractionDir,
                           FileStream& script, CreatedRecord& created) {
    // Judged whole before anything is written.
    const UnpackResult verdict = ovarc::JudgeDirectory(data, size);
    if (verdict != UnpackResult::Ok) return verdict;
    ovarc::Walk walk(data, size);
    ovarc::Entry entry;
    while (walk.Next(&entry)) {
        const ovarc::EntryFields& fields = entry.fields;
        const VqString target = extractionDir + VqString(entry.name, static_cast<int>(entry.nameLength));
        const UnpackResult result = UnpackEntry(data + fields.dataOffset, fields.compressedSize,
                                                fields.uncompressedSize, target, &created);
        // The file exists either way: the script names it.
        created.WriteNewestFileLine(script);
        if (result != UnpackResult::Ok) return result;
        PumpPaintMessages();
    }
    return UnpackResult::Ok;
}
