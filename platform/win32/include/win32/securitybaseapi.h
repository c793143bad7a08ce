#pragma once
// Access tokens and security identifiers. A thread has no token of its own; the process token
// lists Everyone, Users and, for root, Administrators as an enabled group. A non-root member of
// the group sudo, wheel or admin gets Administrators for deny only, like a non-elevated
// administrator on Windows.

#include "win32/types.h"

typedef HANDLE* PHANDLE;
typedef void* PSID;
typedef DWORD* PDWORD;

#define TOKEN_QUERY 0x0008u

#define SE_GROUP_MANDATORY 0x00000001u
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002u
#define SE_GROUP_ENABLED 0x00000004u
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010u

#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020u
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220u
#define DOMAIN_ALIAS_RID_USERS 0x00000221u
#define SECURITY_WORLD_RID 0x00000000u

#define ANYSIZE_ARRAY 1

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
typedef SID_IDENTIFIER_AUTHORITY* PSID_IDENTIFIER_AUTHORITY;

#define SECURITY_WORLD_SID_AUTHORITY \
    {                                \
        { 0, 0, 0, 0, 0, 1 }         \
    }
#define SECURITY_NT_AUTHORITY \
    {                         \
        { 0, 0, 0, 0, 0, 5 }  \
    }

struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[ANYSIZE_ARRAY];
};

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};

struct TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[ANYSIZE_ARRAY];
};

enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2 };

HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();

// Fails with ERROR_NO_TOKEN: threads never impersonate here.
BOOL OpenThreadToken(HANDLE thread, DWORD desiredAccess, BOOL openAsSelf, PHANDLE token);
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
// TokenGroups only. Without a buffer large enough: FALSE, ERROR_INSUFFICIENT_BUFFER and the size
// needed in returnLength. The group identifiers lie in the caller's buffer after the list.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD informationLength, PDWORD returnLength);

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount,
                              DWORD subAuthority0, DWORD subAuthority1, DWORD subAuthority2,
                              DWORD subAuthority3, DWORD subAuthority4, DWORD subAuthority5,
                              DWORD subAuthority6, DWORD subAuthority7, PSID* sid);
PSID FreeSid(PSID sid);
BOOL IsValidSid(PSID sid);
BOOL EqualSid(PSID sid1, PSID sid2);
