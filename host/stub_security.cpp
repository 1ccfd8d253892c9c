// Host stand-in: SIDs, ACLs, security descriptors, the process token, and the
// record of descriptors passed for new files and directories.
#include "stub_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>

namespace {
// The token handle is this variable's address; GetTokenInformation rejects any other.
char g_tokenObject;   // its address stands for the process token

// One ACE in text form: type byte, flag byte, access mask and SID string.
struct AceSpec {
    BYTE type;
    BYTE flags;
    DWORD mask;
    std::string sid;
};
struct ObjectSecurity {
    std::string owner;
    // True means the object has no DACL; aces is then ignored.
    bool nullDacl = false;
    std::vector<AceSpec> aces;
};
// What the tests script and what the code created; ResetSecurity puts back
// these defaults.
struct Security {
    // Used for the TokenUser answer, as the owner of new objects and in DefaultSecurity.
    std::string tokenUser = "S-1-5-21-1-2-3-1001";
    bool elevated = false;
    bool tokenFails = false;
    bool descriptorFails = false;
    std::vector<std::string> securityLog;
    std::vector<std::pair<std::string, std::string>> plants;   // path, content ("/" for a directory)
    std::map<std::pair<unsigned long long, unsigned long long>, ObjectSecurity> objects;   // by device, inode
    // One-shot actions by path, run after a successful create of that path.
    std::vector<std::pair<std::string, void (*)()>> afterCreate;
};
Security g;

// The SID layout: revision, count and a 6-byte authority make 8 bytes, plus 4 per sub-authority.
// S-1-5-21-1-2-3-1001 has 5 sub-authorities, so 28 bytes.
DWORD SidLength(const SID* sid) { return 8 + 4u * sid->SubAuthorityCount; }

std::string SidText(const SID* sid) {
    unsigned long long authority = 0;
    // The 6 authority bytes are read as one big-endian number.
    for (int i = 0; i < 6; ++i) authority = authority << 8 | sid->IdentifierAuthority.Value[i];
    std::string text = "S-" + std::to_string(sid->Revision) + "-" + std::to_string(authority);
    for (int i = 0; i < sid->SubAuthorityCount; ++i) text += "-" + std::to_string(sid->SubAuthority[i]);
    return text;
}

// "S-1-5-21-1-2-3-1001" into the platform's layout.
std::vector<BYTE> SidBytes(const std::string& text) {
    // Splits the decimal fields after "S-". The first field is the revision, the second the
    // authority and the rest the sub-authorities, so at least two fields are needed.
    std::vector<unsigned long long> parts;
    const char* p = text.c_str() + 2;   // after "S-"
    while (*p) {
        char* end;
        parts.push_back(std::strtoull(p, &end, 10));
        p = *end == '-' ? end + 1 : end;
    }
    // The default user gives 7 fields, so 5 sub-authorities and 8 + 20 = 28 bytes.
    std::vector<BYTE> bytes(8 + 4 * (parts.size() - 2), 0);
    bytes[0] = static_cast<BYTE>(parts[0]);
    bytes[1] = static_cast<BYTE>(parts.size() - 2);
    // The authority is written big-endian into 6 bytes.
    for (int i = 0; i < 6; ++i) bytes[2 + i] = static_cast<BYTE>(parts[1] >> (8 * (5 - i)));
    for (size_t i = 2; i < parts.size(); ++i) {
        DWORD v = static_cast<DWORD>(parts[i]);
        // Sub-authorities are copied in host byte order, as SidText reads them.
        std::memcpy(&bytes[8 + 4 * (i - 2)], &v, 4);
    }
    return bytes;
}

// The ACEs' total size, or -1 when the list does not hold together.
long UsedBytes(const ACL* acl) {
    // ACEs start right after the ACL header.
    long used = sizeof(ACL);
    const BYTE* base = reinterpret_cast<const BYTE*>(acl);
    for (int i = 0; i < acl->AceCount; ++i) {
        ACE_HEADER header;
        std::memcpy(&header, base + used, sizeof header);
        // Each ACE must be at least a header long and must end within AclSize.
        if (header.AceSize < sizeof(ACE_HEADER) || used + header.AceSize > acl->AclSize) return -1;
        used += header.AceSize;
    }
    return used;
}

// Used for an object with no recorded security: owned by the token user, with one allow-all ACE
// for that user.
ObjectSecurity DefaultSecurity() {
    ObjectSecurity o;
    o.owner = g.tokenUser;
    o.aces.push_back(AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, g.tokenUser});
    return o;
}

// The owner is always the token user; the descriptor's Owner is not read. A missing DACL flag or a
// null Dacl both mean no DACL. ACEs are walked by AceSize and read in the ACCESS_ALLOWED_ACE
// layout, which the access-denied ACE shares.
ObjectSecurity FromDescriptor(const SECURITY_DESCRIPTOR* sd) {
    ObjectSecurity o;
    o.owner = g.tokenUser;
    if (!(sd->Control & SE_DACL_PRESENT) || !sd->Dacl) {
        o.nullDacl = true;
        return o;
    }
    const BYTE* base = reinterpret_cast<const BYTE*>(sd->Dacl);
    size_t at = sizeof(ACL);
    for (int i = 0; i < sd->Dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE ace;
        std::memcpy(&ace, base + at, sizeof ace);
        const SID* sid = reinterpret_cast<const SID*>(base + at + offsetof(ACCESS_ALLOWED_ACE, SidStart));
        o.aces.push_back(AceSpec{ace.Header.AceType, ace.Header.AceFlags, ace.Mask, SidText(sid)});
        at += ace.Header.AceSize;
    }
    return o;
}

// A descriptor as the security log writes it down (winstub_security.h).
std::string DescribeDescriptor(const void* descriptor) {
    // A null descriptor is logged as "default".
    if (!descriptor) return "default";
    const SECURITY_DESCRIPTOR* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
    const ObjectSecurity o = FromDescriptor(sd);
    if (o.nullDacl) return "no-dacl";
    // Produces text such as "protected=1;0x1:CI:S-1-5-21-1-2-3-1001". An ACE that is not an
    // allowed ACE gets "?" before its mask.
    std::string text = std::string("protected=") + ((sd->Control & SE_DACL_PROTECTED) ? "1" : "0");
    for (const AceSpec& ace : o.aces) {
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%lx", static_cast<unsigned long>(ace.mask));
        text += std::string(";") + (ace.type == ACCESS_ALLOWED_ACE_TYPE ? "" : "?") + mask + ":" +
                ((ace.flags & OBJECT_INHERIT_ACE) ? "OI" : "") + ((ace.flags & CONTAINER_INHERIT_ACE) ? "CI" : "") +
                ":" + ace.sid;
    }
    return text;
}

// Only the first plant for the path is used and removed. "/" makes a directory; any other content
// is written to the host path as a file.
void Plant(const char* path) {
    for (auto it = g.plants.begin(); it != g.plants.end(); ++it) {
        if (it->first != path) continue;
        const std::string content = it->second;
        g.plants.erase(it);
        if (content == "/") {
            _mkdir(path);
        } else {
            std::string host = stub::HostPath(path);
            if (FILE* f = std::fopen(host.c_str(), "wb")) {
                std::fwrite(content.data(), 1, content.size(), f);
                std::fclose(f);
            }
        }
        return;
    }
}
}  // namespace

namespace stub {
void SetTokenUser(const char* sid) { g.tokenUser = sid; }
void SetElevated(bool elevated) { g.elevated = elevated; }
void SetTokenFails(bool fails) { g.tokenFails = fails; }
void SetDescriptorFails(bool fails) { g.descriptorFails = fails; }
// Parses ';'-separated parts: "O:sid" sets the owner, "NULL" marks no DACL, and "kind:mask:sid"
// adds an ACE. Kind "D" means denied, "AI" means allowed with inherit-only and object-inherit, and
// any other kind means allowed. The mask goes through strtoul base 0, so hex and decimal both
// work. A path that does not exist is ignored.
void SetObjectSecurity(const char* path, const char* description) {
    unsigned long long dev = 0, ino = 0;
    if (!IdentityOfPath(path, dev, ino)) return;
    ObjectSecurity o;
    std::string text = description;
    size_t pos = 0;
    // Using <= lets the last part be processed even without a trailing ';'; empty parts are
    // skipped.
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(pos, end - pos);
        pos = end + 1;
        if (part.compare(0, 2, "O:") == 0) {
            o.owner = part.substr(2);
        } else if (part == "NULL") {
            o.nullDacl = true;
        } else if (!part.empty()) {
            const size_t c1 = part.find(':'), c2 = part.find(':', c1 + 1);
            const std::string kind = part.substr(0, c1);
            AceSpec ace{kind == "D" ? BYTE(ACCESS_DENIED_ACE_TYPE) : BYTE(ACCESS_ALLOWED_ACE_TYPE),
                        kind == "AI" ? BYTE(INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE) : BYTE(0),
                        static_cast<DWORD>(std::strtoul(part.substr(c1 + 1, c2 - c1 - 1).c_str(), nullptr, 0)),
                        part.substr(c2 + 1)};
            o.aces.push_back(ace);
        }
    }
    // Keyed by device and inode, replacing any earlier record for the same file.
    g.objects[{dev, ino}] = o;
}
void AfterCreate(const char* path, void (*action)()) { g.afterCreate.emplace_back(path, action); }
// The action is removed before it is called, so if it creates the same path again it does not run
// twice.
void RunAfterCreate(const char* path) {
    for (auto it = g.afterCreate.begin(); it != g.afterCreate.end(); ++it) {
        if (it->first != path) continue;
        void (*action)() = it->second;
        g.afterCreate.erase(it);
        action();
        return;
    }
}
std::vector<std::string>& SecurityLog() { return g.securityLog; }
// A null content means a directory, stored as "/".
void PlantBeforeCreate(const char* path, const char* content) { g.plants.emplace_back(path, content ? content : "/"); }
void BeforeCreate(const char* path) { Plant(path); }
// Null attributes log nothing. A null descriptor logs "default" but stores nothing, so the object
// later reads as DefaultSecurity. The path must already exist for its identity to be found.
void RecordSecurity(const char* call, const char* path, LPSECURITY_ATTRIBUTES security) {
    if (!security) return;
    g.securityLog.push_back(std::string(call) + "|" + path + "|" + DescribeDescriptor(security->lpSecurityDescriptor));
    unsigned long long dev = 0, ino = 0;
    if (security->lpSecurityDescriptor && IdentityOfPath(path, dev, ino))
        g.objects[{dev, ino}] = FromDescriptor(static_cast<const SECURITY_DESCRIPTOR*>(security->lpSecurityDescriptor));
}
void ResetSecurity() { g = Security(); }
}  // namespace stub

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD a0, DWORD a1, DWORD a2, DWORD a3,
                              DWORD a4, DWORD a5, DWORD a6, DWORD a7, PSID* sid) {
    // Accepts 1 to 8 sub-authorities. The SID is allocated zeroed at exactly its length and is
    // released with FreeSid; only the first count values are used.
    if (!authority || !sid || count < 1 || count > 8) return FALSE;
    SID* out = static_cast<SID*>(std::calloc(1, 8 + 4u * count));
    if (!out) return FALSE;
    out->Revision = 1;
    out->SubAuthorityCount = count;
    out->IdentifierAuthority = *authority;
    const DWORD values[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
    std::memcpy(out->SubAuthority, values, 4u * count);
    *sid = out;
    return TRUE;
}

PSID FreeSid(PSID sid) {
    std::free(sid);
    return nullptr;
}

DWORD GetLengthSid(PSID sid) { return SidLength(static_cast<const SID*>(sid)); }

BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) {
    // A length below the header or above 0xFFFC is rejected; otherwise it is rounded down to a
    // multiple of 4, so 30 becomes 28. The ACE count starts at zero.
    if (!acl || length < sizeof(ACL) || length > 0xFFFC || revision != ACL_REVISION) return FALSE;
    std::memset(acl, 0, sizeof(ACL));
    acl->AclRevision = static_cast<BYTE>(revision);
    acl->AclSize = static_cast<WORD>(length & ~3u);
    return TRUE;
}

BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid) {
    if (!acl || !sid || revision != ACL_REVISION) return FALSE;
    // The new ACE goes right after the existing ones, found through UsedBytes. The ACE is 8 bytes
    // of header and mask plus the SID, so a 28-byte SID makes a 36-byte ACE.
    const long used = UsedBytes(acl);
    const DWORD sidLength = GetLengthSid(sid);
    const DWORD aceSize = offsetof(ACCESS_ALLOWED_ACE, SidStart) + sidLength;
    if (used < 0 || used + static_cast<long>(aceSize) > acl->AclSize) {
        SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
        return FALSE;
    }
    BYTE* at = reinterpret_cast<BYTE*>(acl) + used;
    ACCESS_ALLOWED_ACE ace = {};
    ace.Header.AceType = ACCESS_ALLOWED_ACE_TYPE;
    ace.Header.AceFlags = static_cast<BYTE>(flags);
    ace.Header.AceSize = static_cast<WORD>(aceSize);
    ace.Mask = mask;
    // Only the header and mask come from the struct; the SID bytes are written where SidStart
    // begins.
    std::memcpy(at, &ace, offsetof(ACCESS_ALLOWED_ACE, SidStart));
    std::memcpy(at + offsetof(ACCESS_ALLOWED_ACE, SidStart), sid, sidLength);
    ++acl->AceCount;
    return TRUE;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    // The scripted failure applies here, before the descriptor is touched.
    if (g.descriptorFails || !descriptor || revision != SECURITY_DESCRIPTOR_REVISION) return FALSE;
    std::memset(descriptor, 0, sizeof(SECURITY_DESCRIPTOR));
    static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Revision = static_cast<BYTE>(revision);
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL) {
    SECURITY_DESCRIPTOR* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    // The descriptor must have been initialised, as the revision check shows. present FALSE clears
    // both the pointer and the flag.
    if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION) return FALSE;
    sd->Dacl = present ? dacl : nullptr;
    sd->Control = static_cast<WORD>(present ? (sd->Control | SE_DACL_PRESENT) : (sd->Control & ~SE_DACL_PRESENT));
    return TRUE;
}

BOOL SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL mask,
                                  SECURITY_DESCRIPTOR_CONTROL bits) {
    SECURITY_DESCRIPTOR* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION) return FALSE;
    // Only bits inside the mask change; for example, mask and bits both SE_DACL_PROTECTED set only
    // that flag.
    sd->Control = static_cast<WORD>((sd->Control & ~mask) | (bits & mask));
    return TRUE;
}

HANDLE GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

BOOL OpenProcessToken(HANDLE, DWORD, PHANDLE token) {
    if (g.tokenFails) return FALSE;
    *token = &g_tokenObject;
    return TRUE;
}

// Follows the size-query pattern: needed is written before the size check, so a first call with
// size 0 learns the size.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID out, DWORD size, LPDWORD needed) {
    if (token != &g_tokenObject) return FALSE;
    if (kind == TokenElevation) {
        *needed = sizeof(TOKEN_ELEVATION);
        if (size < sizeof(TOKEN_ELEVATION)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        static_cast<TOKEN_ELEVATION*>(out)->TokenIsElevated = g.elevated ? 1 : 0;
        return TRUE;
    }
    if (kind == TokenUser) {
        // The SID bytes follow the TOKEN_USER in the same buffer and User.Sid points into it, so
        // the buffer must stay where it is while the SID is used.
        const std::vector<BYTE> sid = SidBytes(g.tokenUser);
        *needed = static_cast<DWORD>(sizeof(TOKEN_USER) + sid.size());
        if (size < *needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        BYTE* bytes = static_cast<BYTE*>(out);
        std::memcpy(bytes + sizeof(TOKEN_USER), sid.data(), sid.size());
        TOKEN_USER* user = static_cast<TOKEN_USER*>(out);
        user->User.Sid = bytes + sizeof(TOKEN_USER);
        user->User.Attributes = 0;
        return TRUE;
    }
    return FALSE;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
    // The plant runs first, so a planted file or directory makes mkdir fail with
    // ERROR_ALREADY_EXISTS. Security is recorded, and the after-create action run, only on
    // success.
    Plant(path);
    if (_mkdir(path) != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    stub::RecordSecurity("CreateDirectoryA", path, security);
    stub::RunAfterCreate(path);
    return TRUE;
}

BOOL EqualSid(PSID a, PSID b) {
    if (!a || !b) return FALSE;
    // The two SIDs are compared byte for byte over their common length, after checking that the
    // lengths match.
    const DWORD n = GetLengthSid(a);
    return n == GetLengthSid(b) && std::memcmp(a, b, n) == 0;
}

BOOL GetAce(PACL acl, DWORD index, LPVOID* ace) {
    if (!acl || !ace || index >= acl->AceCount) return FALSE;
    // Steps from ACE to ACE by each header's AceSize.
    BYTE* at = reinterpret_cast<BYTE*>(acl) + sizeof(ACL);
    for (DWORD i = 0; i < index; ++i) {
        ACE_HEADER header;
        std::memcpy(&header, at, sizeof header);
        at += header.AceSize;
    }
    *ace = at;
    return TRUE;
}

BOOL GetKernelObjectSecurity(HANDLE object, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR descriptor, DWORD size,
                             LPDWORD needed) {
    unsigned long long dev = 0, ino = 0;
    // The handle is resolved through the file model; the recorded security for that file is used,
    // or DefaultSecurity if there is none.
    if (!stub::IdentityOf(object, dev, ino)) {
        SetLastError(6);   // ERROR_INVALID_HANDLE
        return FALSE;
    }
    auto found = g.objects.find({dev, ino});
    const ObjectSecurity o = found != g.objects.end() ? found->second : DefaultSecurity();
    // Laid out as: descriptor, owner SID, ACL.
    const std::vector<BYTE> owner = (what & OWNER_SECURITY_INFORMATION) ? SidBytes(o.owner) : std::vector<BYTE>();
    std::vector<std::vector<BYTE>> sids;
    DWORD aclSize = sizeof(ACL);
    if ((what & DACL_SECURITY_INFORMATION) && !o.nullDacl) {
        for (const AceSpec& a : o.aces) {
            sids.push_back(SidBytes(a.sid));
            aclSize += static_cast<DWORD>(offsetof(ACCESS_ALLOWED_ACE, SidStart) + sids.back().size());
        }
    }
    // Parts are aligned to 8 bytes: the descriptor, then the owner SID rounded up (28 becomes 32),
    // then the ACL. Only the requested parts are counted.
    const DWORD sdSize = static_cast<DWORD>((sizeof(SECURITY_DESCRIPTOR) + 7) & ~size_t(7));
    const DWORD total = sdSize + static_cast<DWORD>((owner.size() + 7) & ~size_t(7)) + aclSize;
    *needed = total;
    if (!descriptor || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    BYTE* base = static_cast<BYTE*>(descriptor);
    // Zeroed so that parts that were not requested stay null.
    std::memset(base, 0, total);
    SECURITY_DESCRIPTOR* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    sd->Revision = SECURITY_DESCRIPTOR_REVISION;
    BYTE* at = base + sdSize;
    if (!owner.empty()) {
        std::memcpy(at, owner.data(), owner.size());
        sd->Owner = at;
        at += (owner.size() + 7) & ~size_t(7);
    }
    if (what & DACL_SECURITY_INFORMATION) {
        // For no DACL, the present flag is set with a null Dacl, which FromDescriptor reads back
        // as no DACL.
        sd->Control |= SE_DACL_PRESENT;
        if (!o.nullDacl) {
            PACL acl = reinterpret_cast<PACL>(at);
            InitializeAcl(acl, aclSize, ACL_REVISION);
            for (size_t i = 0; i < o.aces.size(); ++i) {
                // Every ACE is added as allowed; a different type is then patched into the last
                // ACE's header through GetAce.
                AddAccessAllowedAceEx(acl, ACL_REVISION, o.aces[i].flags, o.aces[i].mask, sids[i].data());
                if (o.aces[i].type != ACCESS_ALLOWED_ACE_TYPE) {
                    LPVOID last = nullptr;
                    GetAce(acl, acl->AceCount - 1, &last);
                    static_cast<ACE_HEADER*>(last)->AceType = o.aces[i].type;
                }
            }
            sd->Dacl = acl;
        }
    }
    return TRUE;
}

BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, BOOL* defaulted) {
    if (!descriptor || !owner) return FALSE;
    *owner = static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Owner;
    if (defaulted) *defaulted = FALSE;
    return TRUE;
}

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL* present, PACL* dacl, BOOL* defaulted) {
    if (!descriptor || !present || !dacl) return FALSE;
    const SECURITY_DESCRIPTOR* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
    *present = (sd->Control & SE_DACL_PRESENT) ? TRUE : FALSE;
    *dacl = sd->Dacl;
    if (defaulted) *defaulted = FALSE;
    return TRUE;
}
