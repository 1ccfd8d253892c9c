// The archive walk over the launcher's own resources: a thin layer that finds
// each archive's bytes and hands them to UnpackArchive.
#include "launcher/archive.h"

#include "launcher/ovarc.h"
#include "launcher/state.h"
#include "win.h"

UnpackResult UnpackArchives(const VqString& extractionDir, FileStream& script, CreatedDirectories& createdDirs,
                            CreatedFiles* createdFiles) {
    for (const char* name : kUnpackedArchives) {
        // Looked up without a language: the archives are stored under one.
        HRSRC resource = FindResourceA(moduleInstance, name, ovarc::kResourceType);
        if (!resource) continue;
        HGLOBAL loaded = LoadResource(moduleInstance, resource);
        if (!loaded) continue;
        const void* data = LockResource(loaded);
        if (!data) continue;
        // The real size bounds every read; 0 (size unknown) is malformed.
        const DWORD size = SizeofResource(moduleInstance, resource);
        const UnpackResult result = UnpackArchive(static_cast<const unsigned char*>(data), size, extractionDir,
                                                  script, createdDirs, createdFiles);
        if (result != UnpackResult::Ok) return result;
    }
    return UnpackResult::Ok;
}
