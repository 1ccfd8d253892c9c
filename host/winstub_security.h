// Host stand-in: security identifiers, access-control lists, security
// descriptors and the process token (see winstub.h).
//
// Model. SIDs, ACLs and ACEs have the platform's binary layout, so a size the
// code computes for an ACL is checked as the platform checks it: an ACE that
// does not fit fails with ERROR_ALLOTTED_SPACE_EXCEEDED. Security descriptors
// are the absolute form. The process token answers with a scripted user
// (stub::SetTokenUser) and elevation (stub::SetElevated). Every descriptor
// passed to a CreateDirectoryA or CreateFileA that succeeds is written down, decoded, in
// stub::SecurityLog() as "<call>|<path>|<descriptor>", where <descriptor> is
// "default" (none passed) or "protected=<0|1>" followed by one
// ";<mask>:<OI><CI>:<SID>" per allowed ACE (e.g. ";0x1f01ff:OICI:S-1-5-18"),
// or "no-dacl".
//
// Descriptors read back. Every file and directory has an owner and a DACL,
// kept by its host identity (device and inode): what a successful
// CreateDirectoryA or CreateFileA was given (owner: the token's user), what a
// test set (stub::SetObjectSecurity), or else the default of a user's own
// file: owned by the token's user, full control for that user alone.
// GetKernelObjectSecurity hands them out for an open handle.
#ifndef ORVANE_HOST_WINSTUB_SECURITY_H
#define ORVANE_HOST_WINSTUB_SECURITY_H

#include "winstub_base.h"
#include "winstub_file.h"

#include <string>
#include <vector>

typedef DWORD ACCESS_MASK;
typedef void* PSID;
typedef struct _SID_IDENTIFIER_AUTHORITY { BYTE Value[6]; } SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;
typedef struct _SID {
    BYTE Revision; BYTE SubAuthorityCount; SID_IDENTIFIER_AUTHORITY IdentifierAuthority; DWORD SubAuthority[1];
} SID;
typedef struct _ACL { BYTE AclRevision; BYTE Sbz1; WORD AclSize; WORD AceCount; WORD Sbz2; } ACL, *PACL;
typedef struct _ACE_HEADER { BYTE AceType; BYTE AceFlags; WORD AceSize; } ACE_HEADER;
typedef struct _ACCESS_ALLOWED_ACE { ACE_HEADER Header; ACCESS_MASK Mask; DWORD SidStart; } ACCESS_ALLOWED_ACE;
typedef WORD SECURITY_DESCRIPTOR_CONTROL;
typedef struct _SECURITY_DESCRIPTOR {
    BYTE Revision; BYTE Sbz1; SECURITY_DESCRIPTOR_CONTROL Control; PSID Owner; PSID Group; PACL Sacl; PACL Dacl;
} SECURITY_DESCRIPTOR;
typedef void* PSECURITY_DESCRIPTOR;   // untyped, as the platform has it
typedef struct _SID_AND_ATTRIBUTES { PSID Sid; DWORD Attributes; } SID_AND_ATTRIBUTES;
typedef struct _TOKEN_USER { SID_AND_ATTRIBUTES User; } TOKEN_USER, *PTOKEN_USER;
typedef struct _TOKEN_ELEVATION { DWORD TokenIsElevated; } TOKEN_ELEVATION;
typedef enum _TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenElevation = 20 } TOKEN_INFORMATION_CLASS;
typedef HANDLE* PHANDLE;
typedef DWORD SECURITY_INFORMATION;

#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_LOCAL_SYSTEM_RID 18
#define SECURITY_BUILTIN_DOMAIN_RID 32
#define DOMAIN_ALIAS_RID_ADMINS 544
#define ACL_REVISION 2
#define ACCESS_ALLOWED_ACE_TYPE 0
#define OBJECT_INHERIT_ACE 0x01
#define CONTAINER_INHERIT_ACE 0x02
#define FILE_ALL_ACCESS 0x001F01FF
#define SECURITY_DESCRIPTOR_REVISION 1
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_PROTECTED 0x1000
#define TOKEN_QUERY 0x0008
#define ERROR_ALLOTTED_SPACE_EXCEEDED 1344
#define ERROR_FILE_EXISTS 80
#define ERROR_ALREADY_EXISTS 183
#define OWNER_SECURITY_INFORMATION 0x1
#define DACL_SECURITY_INFORMATION 0x4
#define ACCESS_DENIED_ACE_TYPE 1
#define SYSTEM_AUDIT_ACE_TYPE 2
#define SYSTEM_MANDATORY_LABEL_ACE_TYPE 0x11
#define INHERIT_ONLY_ACE 0x08

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD a0, DWORD a1, DWORD a2, DWORD a3,
                              DWORD a4, DWORD a5, DWORD a6, DWORD a7, PSID* sid);
PSID FreeSid(PSID sid);
DWORD GetLengthSid(PSID sid);
BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision);
BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid);
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted);
BOOL SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL mask,
                                  SECURITY_DESCRIPTOR_CONTROL bits);
HANDLE GetCurrentProcess(void);
BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);   // the token needs no CloseHandle here
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID out, DWORD size, LPDWORD needed);
BOOL EqualSid(PSID a, PSID b);
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace);
// The object's owner and DACL (as asked) in the caller's buffer; with too
// small a buffer, FALSE and the size needed. The descriptor is the absolute
// form, its pointers into the same buffer.
BOOL GetKernelObjectSecurity(HANDLE object, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR descriptor, DWORD size,
                             LPDWORD needed);
BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, BOOL* defaulted);
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL* present, PACL* dacl, BOOL* defaulted);

// A directory with security attributes: _mkdir's rules (stub::FailMkdir
// included), the descriptor written down. Fails with ERROR_ALREADY_EXISTS
// when the name exists.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);

namespace stub {
void SetTokenUser(const char* sid);   // "S-1-5-21-..." (default "S-1-5-21-1-2-3-1001")
void SetElevated(bool elevated);      // default false
void SetTokenFails(bool fails);       // OpenProcessToken answers FALSE
void SetDescriptorFails(bool fails);  // InitializeSecurityDescriptor answers FALSE
// The owner and DACL of an existing path (its last link not followed):
// "O:<SID>" then one entry per ";": "A:<mask>:<SID>" allows, "AI:..." allows
// for what is created inside only (inherit-only), "D:<mask>:<SID>" denies;
// "NULL" instead of the entries is a null DACL. E.g.
// "O:S-1-5-32-544;A:0x1f01ff:S-1-5-18;A:0x1200a9:S-1-5-32-545".
void SetObjectSecurity(const char* path, const char* description);
// After the next successful CreateDirectoryA or CreateFileA (creating) of
// exactly this path: action runs (a link put in its place, another owner).
void AfterCreate(const char* path, void (*action)());
std::vector<std::string>& SecurityLog();
// The next CreateDirectoryA or creating CreateFileA (not OPEN_EXISTING) of exactly this path first finds
// it made by someone else: a file with this content, or (content null) a
// directory. A race between a name's test and its creation, on demand.
void PlantBeforeCreate(const char* path, const char* content);
}

#endif
