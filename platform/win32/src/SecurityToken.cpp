/*
 * Provides a small part of the Windows security API over the process's Linux identity.
 * OpenProcessToken builds a Token from the groups ProcessGroups finds at that moment, records it
 * in g_tokens and hands out its address. GetTokenInformation answers only TokenGroups for such a
 * handle, and CloseHandle frees the token after file handles and the two pseudo handles have been
 * ruled out. The SID functions build, free and compare SIDs in the Windows layout, and g_mutex
 * guards the token set.
 */
#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "FileHandle.h"
#include "win32/errhandlingapi.h"
#include "win32/handleapi.h"
#include "win32/securitybaseapi.h"

namespace {

// Pseudo handles, as Windows gives them: they need no closing.
const HANDLE CURRENT_PROCESS = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const HANDLE CURRENT_THREAD = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

constexpr BYTE SID_REVISION = 1;
// The largest sub-authority count that IsValidSid accepts.
constexpr BYTE MAX_SUB_AUTHORITIES = 15;

// One group of a token: its SID's authority and sub-authorities, plus the attributes
// GetTokenInformation reports with it.
struct GroupEntry {
    SID_IDENTIFIER_AUTHORITY authority;
    std::vector<DWORD> subAuthorities;
    DWORD attributes;
};

// A token holds the groups as they were when it was opened.
struct Token {
    std::vector<GroupEntry> groups;
};

std::mutex g_mutex;
// Every token handle given out and not yet closed. A handle is dereferenced only once it is found
// here.
std::set<const Token*> g_tokens;

constexpr DWORD ENABLED_GROUP = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

// Whether the process is in one of the groups that may administer a Linux host.
bool InAdministratorGroup() {
    // The first call asks only for the count. If the list changes size before the second call, the
    // list is dropped and only the effective group is checked.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0 && getgroups(count, groups.data()) != count) {
        groups.clear();
    }
    // The effective group may be missing from the supplementary list, so it is added for the
    // check.
    groups.push_back(getegid());
    for (const char* name : {"sudo", "wheel", "admin"}) {
        // A group name that does not exist on this host is skipped.
        const group* entry = getgrnam(name);
        if (entry == nullptr) {
            continue;
        }
        for (const gid_t member : groups) {
            if (member == entry->gr_gid) {
                return true;
            }
        }
    }
    return false;
}

std::vector<GroupEntry> ProcessGroups() {
    // Everyone and the built-in Users group are in every token, enabled.
    std::vector<GroupEntry> groups{
        {SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}, ENABLED_GROUP},
        {SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}, ENABLED_GROUP},
    };
    // Root gets the Administrators group enabled. A member of sudo, wheel or admin gets it marked
    // for deny checks only, so it is listed but does not count as held.
    if (geteuid() == 0) {
        groups.push_back({SECURITY_NT_AUTHORITY,
                          {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS},
                          SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED});
    } else if (InAdministratorGroup()) {
        groups.push_back({SECURITY_NT_AUTHORITY,
                          {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS},
                          SE_GROUP_USE_FOR_DENY_ONLY});
    }
    return groups;
}

const Token* FindToken(HANDLE handle) {
    // The handle is only compared until the set confirms it, and callers hold g_mutex.
    const auto* token = static_cast<const Token*>(handle);
    return g_tokens.count(token) != 0 ? token : nullptr;
}

size_t SidSize(BYTE subAuthorityCount) {
    // The fixed header up to the sub-authority array, plus one DWORD per sub-authority.
    return offsetof(SID, SubAuthority) + subAuthorityCount * sizeof(DWORD);
}

}  // namespace

HANDLE GetCurrentProcess() {
    return CURRENT_PROCESS;
}

HANDLE GetCurrentThread() {
    return CURRENT_THREAD;
}

BOOL OpenThreadToken(HANDLE thread, DWORD, BOOL, PHANDLE token) {
    // A wrong thread handle reports ERROR_INVALID_HANDLE ahead of a null token pointer.
    if (token == nullptr || thread != CURRENT_THREAD) {
        SetLastError(thread != CURRENT_THREAD ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // No thread here has a token of its own, so even a valid call fails with ERROR_NO_TOKEN, the
    // error Windows gives a thread that is not impersonating.
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
}

BOOL OpenProcessToken(HANDLE process, DWORD, PHANDLE token) {
    if (token == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process != CURRENT_PROCESS) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The groups are read before the lock is taken. The token keeps them even if the process's
    // groups change later.
    auto* opened = new Token{ProcessGroups()};
    std::lock_guard<std::mutex> lock(g_mutex);
    g_tokens.insert(opened);
    *token = opened;
    return TRUE;
}

BOOL GetTokenInformation(HANDLE handle, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD informationLength, PDWORD returnLength) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const Token* token = FindToken(handle);
    if (token == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // returnLength must be given, because the needed size is reported through it even when the
    // call fails.
    if (informationClass != TokenGroups || returnLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The list first, then the identifiers it points at, in one block as Windows lays it out.
    const size_t count = token->groups.size();
    // For two groups with one and two sub-authorities, size is the list header, two
    // SID_AND_ATTRIBUTES entries, then SidSize(1) plus SidSize(2).
    size_t size = offsetof(TOKEN_GROUPS, Groups) + count * sizeof(SID_AND_ATTRIBUTES);
    const size_t listSize = size;
    for (const GroupEntry& group : token->groups) {
        size += SidSize(static_cast<BYTE>(group.subAuthorities.size()));
    }
    *returnLength = static_cast<DWORD>(size);
    // The needed size is set before this check, so a call with a null buffer learns how much to
    // allocate.
    if (information == nullptr || informationLength < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* block = static_cast<BYTE*>(information);
    auto* list = static_cast<TOKEN_GROUPS*>(information);
    list->GroupCount = static_cast<DWORD>(count);
    size_t at = listSize;
    for (size_t i = 0; i < count; ++i) {
        const GroupEntry& group = token->groups[i];
        // The SIDs follow the list back to back, and each Sid pointer aims into the same caller
        // buffer, so the whole answer lives in one allocation.
        auto* sid = reinterpret_cast<SID*>(block + at);
        sid->Revision = SID_REVISION;
        sid->SubAuthorityCount = static_cast<BYTE>(group.subAuthorities.size());
        sid->IdentifierAuthority = group.authority;
        std::memcpy(reinterpret_cast<BYTE*>(sid) + offsetof(SID, SubAuthority), group.subAuthorities.data(),
                    group.subAuthorities.size() * sizeof(DWORD));
        list->Groups[i].Sid = sid;
        list->Groups[i].Attributes = group.attributes;
        at += SidSize(sid->SubAuthorityCount);
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE object) {
    BOOL closed = FALSE;
    // File handles are tried first. CloseFileHandle tells whether it owned the handle and puts its
    // result in closed.
    if (win32compat::CloseFileHandle(object, closed)) {
        return closed;
    }
    // Pseudo handles need no closing, and closing one always succeeds.
    if (object == CURRENT_PROCESS || object == CURRENT_THREAD) {
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    const Token* token = FindToken(object);
    if (token == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    g_tokens.erase(token);
    delete token;
    return TRUE;
}

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount,
                              DWORD subAuthority0, DWORD subAuthority1, DWORD subAuthority2,
                              DWORD subAuthority3, DWORD subAuthority4, DWORD subAuthority5,
                              DWORD subAuthority6, DWORD subAuthority7, PSID* sid) {
    // Up to eight sub-authorities fit the fixed arguments, and only the first subAuthorityCount of
    // them are copied.
    if (authority == nullptr || sid == nullptr || subAuthorityCount > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD values[8] = {subAuthority0, subAuthority1, subAuthority2, subAuthority3,
                             subAuthority4, subAuthority5, subAuthority6, subAuthority7};
    // calloc zeroes the block, and the result is released with FreeSid, which calls free.
    auto* made = static_cast<SID*>(std::calloc(1, SidSize(subAuthorityCount)));
    if (made == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    made->Revision = SID_REVISION;
    made->SubAuthorityCount = subAuthorityCount;
    made->IdentifierAuthority = *authority;
    std::memcpy(reinterpret_cast<BYTE*>(made) + offsetof(SID, SubAuthority), values,
                subAuthorityCount * sizeof(DWORD));
    *sid = made;
    return TRUE;
}

PSID FreeSid(PSID sid) {
    // Always gives null, as Windows does on success.
    std::free(sid);
    return nullptr;
}

BOOL IsValidSid(PSID sid) {
    const auto* checked = static_cast<const SID*>(sid);
    // Only the header is checked: revision 1 and at most 15 sub-authorities. The sub-authority
    // values themselves are not examined.
    return checked != nullptr && checked->Revision == SID_REVISION &&
           checked->SubAuthorityCount <= MAX_SUB_AUTHORITIES;
}

BOOL EqualSid(PSID sid1, PSID sid2) {
    if (!IsValidSid(sid1) || !IsValidSid(sid2)) {
        return FALSE;
    }
    const auto* a = static_cast<const SID*>(sid1);
    const auto* b = static_cast<const SID*>(sid2);
    // With equal counts the whole SID, header included, is compared byte for byte, so the revision
    // and the authority must match too.
    return a->SubAuthorityCount == b->SubAuthorityCount &&
           std::memcmp(a, b, SidSize(a->SubAuthorityCount)) == 0;
}
