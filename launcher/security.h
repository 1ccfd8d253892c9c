// The protection of what the launcher creates in the temp folder. Run elevated,
// or as SYSTEM under a deployment tool (whose temp folder lets every user add
// files inside new subfolders), the launcher must not write where less
// privileged programs can: a DLL planted beside the runner, or a line added to
// the clean-up script, would run with the launcher's rights.
#ifndef ORVANE_LAUNCHER_SECURITY_H
#define ORVANE_LAUNCHER_SECURITY_H

#include "win.h"

// What the process token says about this run.
struct RunToken {
    bool readable = false;   // false: nothing below is known
    bool elevated = false;   // an elevated token (false where the system has no such query)
    bool system = false;     // the token's user is LocalSystem
};
RunToken ReadRunToken();

// Whether the launcher must keep its files out of reach of the user's own
// unelevated programs: elevated, or SYSTEM.
inline bool RunsWithRights(const RunToken& token) { return token.elevated || token.system; }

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
    // built. An elevated run must then not go on (see HandOver); a run without
    // rights gets the platform's default, as it always did.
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

// Opens path without following a reparse point (a junction or link planted
// in its place) and checks that it is what this run just created: a
// directory or a file as asked, no reparse point, owned by the launcher's own
// user, Administrators or SYSTEM. With `created` (a handle this run holds on
// the file it created), the path must also name that very file. A volume
// that keeps no owners (FAT) passes the owner check only for a run without
// rights (withRights false): it protects nothing from anyone anyway.
bool VerifyCreated(const char* path, bool directory, HANDLE created = nullptr, bool withRights = true);

// Whether a SID is one of those that may change what an elevated run relies
// on: SYSTEM, Administrators or TrustedInstaller.
bool IsTrustedSid(PSID sid);

// The owner and the DACL of an open object, read from its descriptor. The
// block (which owner and dacl point into) is the caller's to free; false when
// the descriptor cannot be read. dacl is null for a null DACL (everyone).
bool ReadOwnerAndDacl(HANDLE object, void*& block, PSID& owner, PACL& dacl);

// Whether only SYSTEM, Administrators and TrustedInstaller can write, delete
// or re-permission the open object (a file, or with isFolder its folder:
// then also delete what is in it): its owner is one of them, and no allowing
// entry of its DACL gives such a right to anyone else (the user's own SID
// counts as anyone). A null DACL or an unreadable descriptor: false.
bool OnlyTrustedCanChange(HANDLE object, bool isFolder);

#endif
