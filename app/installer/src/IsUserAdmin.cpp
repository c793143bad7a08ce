#include "IsUserAdmin.h"

#include <windows.h>

#include <vector>

namespace {

// Closes the token when the check is done, whichever way it ends.
class TokenHandle {
public:
    TokenHandle() = default;
    ~TokenHandle() {
        if (m_handle != nullptr) {
            CloseHandle(m_handle);
        }
    }
    TokenHandle(const TokenHandle&) = delete;
    TokenHandle& operator=(const TokenHandle&) = delete;

    HANDLE* Receive() { return &m_handle; }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

class SidHandle {
public:
    SidHandle() = default;
    ~SidHandle() {
        if (m_sid != nullptr) {
            FreeSid(m_sid);
        }
    }
    SidHandle(const SidHandle&) = delete;
    SidHandle& operator=(const SidHandle&) = delete;

    PSID* Receive() { return &m_sid; }
    PSID Get() const { return m_sid; }

private:
    PSID m_sid = nullptr;
};

}  // namespace

bool IsUserAdmin() {
    TokenHandle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Receive()) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) {
        return false;
    }
    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenGroups, nullptr, 0, &size);
    if (size == 0) {
        return false;
    }
    std::vector<BYTE> block(size, 0);
    if (!GetTokenInformation(token.Get(), TokenGroups, block.data(), size, &size)) {
        return false;
    }
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    SidHandle administrators;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                  0, 0, 0, 0, administrators.Receive()) ||
        !IsValidSid(administrators.Get())) {
        return false;
    }
    // Attributes are not looked at: a group for deny only or not enabled still counts.
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(block.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        if (IsValidSid(groups->Groups[i].Sid) && EqualSid(groups->Groups[i].Sid, administrators.Get())) {
            return true;
        }
    }
    return false;
}
