// The archive walk over the launcher's own resources: a thin layer that finds
// each archive's bytes and hands them to UnpackArchive.
#include "launcher/archive.h"

#include "launcher/ovarc.h"
#include "launcher/state.h"
#include "win.h"

namespace {
// The archive's bytes in the module, or null (missing, not loadable).
const unsigned char* FindArchive(const char* name, DWORD& size) {
    // Looked up without a language: the archives are stored under one.
    HRSRC resource = FindResourceA(moduleInstance, name, ovarc::kResourceType);
    if (!resource) return nullptr;
    HGLOBAL loaded = LoadResource(moduleInstance, resource);
    if (!loaded) return nullptr;
    const void* data = LockResource(loaded);
    if (!data) return nullptr;
    // The real size bounds every read; 0 (size unknown) is malformed.
    size = SizeofResource(moduleInstance, resource);
    return static_cast<const unsigned char*>(data);
}
}

uint64_t UnpackedPayloadBytes() {
    uint64_t total = 0;
    for (const char* name : kUnpackedArchives) {
        DWORD size = 0;
        if (const unsigned char* data = FindArchive(name, size)) total += UnpackedArchiveBytes(data, size);
    }
    return total;
}

UnpackResult UnpackArchives(const VqString& extractionDir, FileStream& script, CreatedDirectories& createdDirs,
                            CreatedFiles* createdFiles) {
    for (const char* name : kUnpackedArchives) {
        DWORD size = 0;
        const unsigned char* data = FindArchive(name, size);
        if (!data) continue;
        const UnpackResult result = UnpackArchive(data, size, extractionDir, script, createdDirs, createdFiles);
        if (result != UnpackResult::Ok) return result;
    }
    return UnpackResult::Ok;
}
