// The file that the runner's ResourceFile= names. The runner reads the two
// archives left packed from it, with the launcher's rights. Run elevated from
// a folder the user can change (Downloads), the launcher's own file could be
// renamed and replaced by any unelevated program of the user (a running image
// can be renamed; once the launcher has ended it can be replaced outright),
// and the runner would install an attacker's archives with full rights. Such
// a run hands over a copy instead, made in the protected extraction directory
// and checked byte for byte against the original; the clean-up script deletes
// it with the unpacked files.
#ifndef ORVANE_LAUNCHER_RESOURCE_FILE_H
#define ORVANE_LAUNCHER_RESOURCE_FILE_H

#include <stdint.h>

#include "launcher/created.h"
#include "launcher/image_section.h"
#include "launcher/security.h"
#include "strings/VqString.h"

// The copy's name in the extraction directory. A payload entry of that name
// (possible: any Windows name is a valid entry name) moves it on to
// "OrvaneSetup.resources.2.exe" and so on; the copy is created exclusively
// after the unpacking, so it never shares a name with an entry.
extern const char kResourceCopyName[];

class ResourceFile {
public:
    ResourceFile() = default;
    ~ResourceFile();
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;

    // Decides for this run. modulePath: the launcher's own path as ANSI. A run
    // without rights hands over the original. A run with rights opens the
    // original now (sharing only reading, so nobody can change, rename or
    // delete it while the launcher holds it) and copies it unless the file,
    // its folder and every folder above it up to the drive's root can be
    // changed (written, deleted, renamed, re-permissioned) by SYSTEM,
    // Administrators and TrustedInstaller alone. A file that cannot be opened or whose
    // descriptor cannot be read is copied too (the copy then fails in order).
    void Decide(const RunToken& token, const char* modulePath);

    bool NeedsCopy() const { return needsCopy_; }
    // What the copy adds on the temp drive: the original's size, or 0.
    uint64_t CopyBytes() const { return needsCopy_ ? size_ : 0; }

    // Copies the original into extractionDir (ends in a backslash) under a
    // free name (kResourceCopyName), records it in created as soon as it
    // exists, checks that it is ours (no reparse point, our owner), then
    // checks both sizes and reads the copy back to compare every byte (its
    // resources with the image, the rest with the original); adds the copy's
    // "del" line to the script (CreatedRecord::WriteNewestFileLine). The original's resource section must also be
    // byte for byte the one of the image this process runs (moduleInstance):
    // a file swapped before the launcher opened it is never handed over.
    // False when any of that fails.
    bool Copy(const VqString& extractionDir, FileStream& script, CreatedRecord& created);

    // What ResourceFile= names: the copy when one was made, else modulePath.
    const VqString& Path() const { return path_; }

private:
    bool needsCopy_ = false;
    HANDLE original_ = nullptr;
    uint64_t size_ = 0;
    VqString path_;
};

#endif
