// The protection of what the launcher creates in the temp folder. Run elevated,
// or as SYSTEM under a deployment tool (whose temp folder lets every user add
// files inside new subfolders), the launcher must not write where less
// privileged programs can: a DLL planted beside the runner, or a line added to
// the clean-up script, would run with the launcher's rights.
#ifndef ORVANE_LAUNCHER_SECURITY_H
#define ORVANE_LAUNCHER_SECURITY_H

#include "win.h"

// A protected security descriptor: no entries inherited from the parent;
// full access for SYSTEM and Administrators, and for the current user only
// when the launcher is not elevated; inherited by everything created inside.
class ProtectedDescriptor {
public:
    ProtectedDescriptor();
    ~ProtectedDescriptor();
    ProtectedDescriptor(const ProtectedDescriptor&) = delete;
    ProtectedDescriptor& operator=(const ProtectedDescriptor&) = delete;

    // For CreateDirectoryA / CreateFileA; null when the descriptor could not be
    // built (then the platform's default applies, as it always did).
    LPSECURITY_ATTRIBUTES Attributes();

private:
    bool Build();

    PSID system_ = nullptr;
    PSID administrators_ = nullptr;
    void* userToken_ = nullptr;   // TokenUser information; holds the user's SID
    PACL acl_ = nullptr;
    SECURITY_DESCRIPTOR descriptor_;
    SECURITY_ATTRIBUTES attributes_;
    bool built_ = false;
};

#endif
