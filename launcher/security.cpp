#include "launcher/security.h"

#include <cstdlib>
#include <cstring>

namespace {
// The current user's SID (inside a TokenUser block the caller frees), and
// whether the token is elevated. False when the token cannot be read.
bool ReadToken(void*& userBlock, bool& elevated) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    bool ok = false;
    DWORD needed = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    if (needed >= sizeof(TOKEN_USER)) {
        userBlock = std::malloc(needed);
        if (userBlock && GetTokenInformation(token, TokenUser, userBlock, needed, &needed)) {
            TOKEN_ELEVATION elevation = {};
            DWORD size = 0;
            // Without the query (older systems) there is no split token: not elevated.
            elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                       elevation.TokenIsElevated != 0;
            ok = true;
        }
    }
    CloseHandle(token);
    if (!ok) {
        std::free(userBlock);
        userBlock = nullptr;
    }
    return ok;
}

// A SID of the NT authority: S-1-5-<rids...>; freed with FreeSid. Null when it cannot be made.
PSID NtSid(BYTE count, DWORD a0, DWORD a1 = 0, DWORD a2 = 0, DWORD a3 = 0, DWORD a4 = 0, DWORD a5 = 0) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&nt, count, a0, a1, a2, a3, a4, a5, 0, 0, &sid)) return nullptr;
    return sid;
}

bool SidIs(PSID sid, PSID other) { return sid && other && EqualSid(sid, other); }

// The owner of an open object is this run's: its user, Administrators or SYSTEM.
// Without an owner (a volume that keeps none): ownerless.
bool OwnedByThisRun(HANDLE object, bool& ownerless) {
    void* block = nullptr;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    ownerless = false;
    if (!ReadOwnerAndDacl(object, block, owner, dacl)) {
        ownerless = true;
        return false;
    }
    void* userBlock = nullptr;
    bool elevated = false;
    PSID system = NtSid(1, SECURITY_LOCAL_SYSTEM_RID);
    PSID administrators = NtSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
    const bool ours = SidIs(owner, system) || SidIs(owner, administrators) ||
                      (ReadToken(userBlock, elevated) && SidIs(owner, static_cast<TOKEN_USER*>(userBlock)->User.Sid));
    std::free(userBlock);
    if (administrators) FreeSid(administrators);
    if (system) FreeSid(system);
    std::free(block);
    return ours;
}
}  // namespace

RunToken ReadRunToken() {
    RunToken token;
    void* userBlock = nullptr;
    if (!ReadToken(userBlock, token.elevated)) return token;
    token.readable = true;
    PSID system = NtSid(1, SECURITY_LOCAL_SYSTEM_RID);
    token.system = SidIs(static_cast<TOKEN_USER*>(userBlock)->User.Sid, system);
    if (system) FreeSid(system);
    std::free(userBlock);
#ifdef ORVANE_BENCH_UNPRIVILEGED
    // The benchmark's build without the elevated-run protections
    // (bench/unprivileged_security.cpp): what a run without rights does.
    token.elevated = false;
    token.system = false;
#endif
    return token;
}

bool IsTrustedSid(PSID sid) {
    PSID trusted[3] = {
        NtSid(1, SECURITY_LOCAL_SYSTEM_RID),
        NtSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS),
        // NT SERVICE\TrustedInstaller, which owns the system's own files.
        NtSid(6, 80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u),
    };
    bool found = false;
    for (PSID t : trusted) {
        if (SidIs(sid, t)) found = true;
        if (t) FreeSid(t);
    }
    return found;
}

bool ReadOwnerAndDacl(HANDLE object, void*& block, PSID& owner, PACL& dacl) {
    block = nullptr;
    owner = nullptr;
    dacl = nullptr;
    DWORD needed = 0;
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    GetKernelObjectSecurity(object, what, nullptr, 0, &needed);
    if (needed == 0) return false;
    block = std::malloc(needed);
    BOOL present = FALSE, defaulted = FALSE;
    if (!block || !GetKernelObjectSecurity(object, what, block, needed, &needed) ||
        !GetSecurityDescriptorOwner(block, &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(block, &present, &dacl, &defaulted) || !owner) {
        std::free(block);
        block = nullptr;
        return false;
    }
    if (!present) dacl = nullptr;
    return true;
}

bool VerifyCreated(const char* path, bool directory, HANDLE created, bool withRights) {
    // No data access: this open takes part in no sharing check, so it also
    // works beside the handle the creation gave (which shares nothing).
    HANDLE object = CreateFileA(path, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (object == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(object, &info) != 0 &&
              !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
              ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directory;
    if (ok && created) {
        BY_HANDLE_FILE_INFORMATION mine;
        ok = GetFileInformationByHandle(created, &mine) != 0 &&
             mine.dwVolumeSerialNumber == info.dwVolumeSerialNumber && mine.nFileIndexHigh == info.nFileIndexHigh &&
             mine.nFileIndexLow == info.nFileIndexLow;
    }
    bool ownerless = false;
    if (ok) ok = OwnedByThisRun(object, ownerless) || (ownerless && !withRights);
    CloseHandle(object);
    return ok;
}

ProtectedDescriptor::ProtectedDescriptor() {
    std::memset(&descriptor_, 0, sizeof descriptor_);
    std::memset(&attributes_, 0, sizeof attributes_);
    built_ = Build();
}

ProtectedDescriptor::~ProtectedDescriptor() {
    std::free(acl_);
    std::free(userToken_);
    if (administrators_) FreeSid(administrators_);
    if (system_) FreeSid(system_);
}

bool ProtectedDescriptor::Build() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system_)) return false;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators_))
        return false;
    bool elevated = false;
    if (!ReadToken(userToken_, elevated)) return false;
    PSID user = static_cast<TOKEN_USER*>(userToken_)->User.Sid;

    PSID sids[3] = {system_, administrators_, user};
    // Elevated, the user's own unelevated programs are exactly who must not get in.
    const int count = elevated ? 2 : 3;
    DWORD size = sizeof(ACL);
    for (int i = 0; i < count; ++i) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sids[i]);
    acl_ = static_cast<PACL>(std::calloc(1, size));
    if (!acl_ || !InitializeAcl(acl_, size, ACL_REVISION)) return false;
    for (int i = 0; i < count; ++i) {
        if (!AddAccessAllowedAceEx(acl_, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                                   sids[i]))
            return false;
    }
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl_, FALSE) ||
        // Protected: nothing inherited from the temp folder, whose entries may let everyone in.
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    return true;
}

LPSECURITY_ATTRIBUTES ProtectedDescriptor::Attributes() { return built_ ? &attributes_ : nullptr; }

namespace {
// Rights that let someone change a file's bytes or put another file in its
// place: write, append, delete, new permissions or a new owner. For a folder:
// delete what is in it, delete or re-permission the folder itself.
const DWORD kFileChanging = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                            GENERIC_ALL;
const DWORD kFolderChanging = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

}  // namespace

bool OnlyTrustedCanChange(HANDLE object, bool isFolder) {
    void* block = nullptr;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    if (!ReadOwnerAndDacl(object, block, owner, dacl)) return false;
    // The owner may always rewrite the permissions.
    bool trusted = IsTrustedSid(owner) && dacl != nullptr;
    const DWORD changing = isFolder ? kFolderChanging : kFileChanging;
    for (DWORD i = 0; trusted && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            trusted = false;
            break;
        }
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;   // applies to what is created inside only
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE ||
            header->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE)
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            // An allowing kind this check does not read (object, callback): assume the worst.
            trusted = false;
            break;
        }
        const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & changing) && !IsTrustedSid(const_cast<DWORD*>(&allowed->SidStart))) trusted = false;
    }
    std::free(block);
    return trusted;
}
