// The archive walk over the launcher's own resources: a thin layer that finds
// each archive's bytes and hands them to UnpackArchive.
#include "launcher/archive.h"

#include <vector>

#include "launcher/log.h"
#include "launcher/state.h"
#include "ovarc/ovarc.h"
#include "win.h"

namespace {

struct Found {
    const unsigned char* data = nullptr;
    DWORD size = 0;
};

// The archive's locked bytes, or none when it is missing or cannot be locked.
Found FindArchive(const char* name) {
    Found found;
    // Looked up without a language: the archives are stored under one.
    HRSRC resource = FindResourceA(moduleInstance, name, ovarc::kResourceType);
    if (!resource) return found;
    HGLOBAL loaded = LoadResource(moduleInstance, resource);
    if (!loaded) return found;
    found.data = static_cast<const unsigned char*>(LockResource(loaded));
    // The real size bounds every read; 0 (size unknown) is malformed.
    if (found.data) found.size = SizeofResource(moduleInstance, resource);
    return found;
}

}  // namespace

uint64_t UnpackedPayloadBytes() {
    uint64_t total = 0;
    for (size_t index = 0; index < ovarc::kUnpackedCount; ++index) {
        const Found found = FindArchive(ovarc::kArchiveNames[index]);
        if (found.data) total += UnpackedArchiveBytes(found.data, found.size);
    }
    return total;
}

UnpackResult UnpackArchives(const VqString& extractionDir, FileStream& script, CreatedRecord& created) {
    Found archives[ovarc::kUnpackedCount];
    // All six land in one directory: a file of one that is a directory of
    // another is damage, found before anything is written.
    std::vector<ovarc::NameRef> names;
    for (uint32_t index = 0; index < ovarc::kUnpackedCount; ++index) {
        archives[index] = FindArchive(ovarc::kArchiveNames[index]);
        const Found& a = archives[index];
        if (a.data && ovarc::CheckArchive(a.data, a.size) == ovarc::Check::Ok)
            ovarc::CollectNames(a.data, a.size, index, &names);
    }
    std::vector<ovarc::Clash> clashes;
    ovarc::FindClashes(names, &clashes);
    if (ovarc::HasBlockingClash(clashes)) {
        launchlog::Write("payload", "damaged: a file of one archive is a folder of another");
        return UnpackResult::Damaged;
    }

    for (size_t index = 0; index < ovarc::kUnpackedCount; ++index) {
        const Found& a = archives[index];
        const char* name = ovarc::kArchiveNames[index];
        if (!a.data) continue;
        const UnpackResult result = UnpackArchive(a.data, a.size, extractionDir, script, created);
        if (result != UnpackResult::Ok) {
            // Which archive, and how: the reason an administrator reads in the log.
            launchlog::Writef("payload", "archive %s: %s", name, ovarc::Describe(result));
            return result;
        }
    }
    return UnpackResult::Ok;
}
