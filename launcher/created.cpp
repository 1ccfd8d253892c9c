#include "launcher/created.h"

#include "launcher/names.h"
#include "launcher/retry.h"
#include "launcher/script.h"
#include "win.h"

namespace {
bool Gone(const char* path) { return _access(path, 0) != 0; }

// Deletes the path, or finds it gone already; false when it is still there.
bool RemoveFile(const char* path) { return DeleteFileA(path) || Gone(path); }
bool RemoveFolder(const char* path) { return RemoveDirectoryA(path) || Gone(path); }
}  // namespace

void CreatedRecord::WriteNewestFileLine(FileStream& script) const {
    if (!files_.empty()) WriteDeleteLine(script, files_.back());
}

void CreatedRecord::WriteClosingLines(FileStream& script) const {
    for (const VqString& dir : directories_) WriteRemoveDirLine(script, dir);
    // A temp folder this run made holds the script, and the interpreter cannot
    // remove it while it reads the script inside: the last line moves the
    // script out to a free name in the folder that did exist first.
    VqString parkPath;
    if (!tempFolders_.empty()) {
        VqString existing = tempFolders_.back();
        const int cut = existing.ReverseFind('\\');
        existing = existing.Left(cut + 1);   // with its backslash: "E:\\" or "E:\\Users\\"
        parkPath = MakeUniqueName(LiteralForPattern(existing) + "%d.bat");
    }
    // No free name there: the script goes as always and the created temp folders stay.
    const CreatedDirectories none;
    WriteDeleteSelfLine(script, scriptPath_, parkPath, parkPath.IsEmpty() ? none : tempFolders_);
}

bool CreatedRecord::RemoveAll() const {
    for (int attempt = 0; attempt < kRetryAttempts; ++attempt) {
        if (attempt > 0) Sleep(kRetryPauseMs);
        bool all = true;
        for (auto it = files_.rbegin(); it != files_.rend(); ++it)
            if (!RemoveFile(*it)) all = false;
        if (!scriptPath_.IsEmpty() && !RemoveFile(scriptPath_)) all = false;
        for (const VqString& dir : directories_)
            if (!RemoveFolder(dir)) all = false;
        for (const VqString& dir : tempFolders_)
            if (!RemoveFolder(dir)) all = false;
        if (all) return true;
    }
    return false;
}
