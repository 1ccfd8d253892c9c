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
}  // namespace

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
