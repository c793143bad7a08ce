/*
 * Tests the emulated Windows security token. Root's process token must list the built-in
 * Administrators group as mandatory and enabled. Other users must hold it for deny only when they
 * are in the host's sudo group, and not at all otherwise. SID comparison must depend on both the
 * authority and the sub-authorities. The identity tests run in a child process that changes its
 * groups and identity, so the parent stays as it is, and the child's exit status encodes what it
 * found.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <vector>

#include "ChildRun.h"
#include "TestSupport.h"

namespace {

constexpr uid_t NOBODY = 65534;

// The attributes of the Administrators group in the process token; -1 when it is not listed.
long AdministratorsAttributes() {
    HANDLE token = nullptr;
    // No thread token may exist: the call must fail with ERROR_NO_TOKEN, so the process token is
    // the one that applies.
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) || GetLastError() != ERROR_NO_TOKEN) {
        return -2;
    }
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return -3;
    }
    DWORD size = 0;
    // The first call has no buffer; it must fail with ERROR_INSUFFICIENT_BUFFER and report the
    // size the block needs.
    if (GetTokenInformation(token, TokenGroups, nullptr, 0, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return -4;
    }
    std::vector<BYTE> block(size);
    if (!GetTokenInformation(token, TokenGroups, block.data(), size, &size)) {
        return -5;
    }
    // Administrators is the NT authority with the sub-authorities for the built-in domain and the
    // admins alias.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                             &administrators);
    long attributes = -1;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(block.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        // Every identifier lies inside the caller's block.
        const auto* sid = static_cast<const BYTE*>(groups->Groups[i].Sid);
        // A group identifier outside the returned block, or one that is not valid, stops the
        // search with -6.
        if (sid < block.data() || sid >= block.data() + block.size() || !IsValidSid(groups->Groups[i].Sid)) {
            attributes = -6;
            break;
        }
        // If Administrators appears more than once, the last entry's attributes are kept.
        if (EqualSid(groups->Groups[i].Sid, administrators)) {
            attributes = static_cast<long>(groups->Groups[i].Attributes);
        }
    }
    FreeSid(administrators);
    CloseHandle(token);
    return attributes;
}

// Results map to 0 for not listed, 1 for deny-only, 99 for any other attributes, 100 when the
// identity could not be changed, and -1 when the child did not finish.
long AdministratorsAttributesAs(const std::vector<gid_t>& groups) {
    testsupport::TempDir dir;
    const testsupport::ChildOutcome outcome = testsupport::RunInChild(dir, "", [&] {
        // setgroups and setegid need root, so both run before seteuid gives it up.
        if (setgroups(groups.size(), groups.data()) != 0 || setegid(NOBODY) != 0 || seteuid(NOBODY) != 0) {
            return 100;
        }
        const long attributes = AdministratorsAttributes();
        return attributes == -1 ? 0 : attributes == static_cast<long>(SE_GROUP_USE_FOR_DENY_ONLY) ? 1 : 99;
    });
    return outcome.finished ? outcome.status : -1;
}

TEST(SecurityToken, RootHoldsAdministratorsEnabled) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "runs as root";
    }
    EXPECT_EQ(AdministratorsAttributes(),
              static_cast<long>(SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED));
}

TEST(SecurityToken, OtherUsersHoldItForDenyOnlyWhenInAnAdministratorGroup) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to take other identities";
    }
    EXPECT_EQ(AdministratorsAttributesAs({}), 0);  // not listed at all
    // The sudo case runs only when the host has such a group.
    if (const group* sudo = getgrnam("sudo")) {
        EXPECT_EQ(AdministratorsAttributesAs({sudo->gr_gid}), 1);
    }
}

TEST(SecurityToken, IdentifiersCompareByAuthorityAndSubAuthorities) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID admins = nullptr;
    PSID users = nullptr;
    PSID worldAdmins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 544, 0, 0, 0, 0, 0, 0, &admins));
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 545, 0, 0, 0, 0, 0, 0, &users));
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 2, 32, 544, 0, 0, 0, 0, 0, 0, &worldAdmins));
    EXPECT_TRUE(IsValidSid(admins));
    EXPECT_TRUE(EqualSid(admins, admins));
    EXPECT_FALSE(EqualSid(admins, users));
    // Identical sub-authorities under the world authority still make a different SID.
    EXPECT_FALSE(EqualSid(admins, worldAdmins));
    EXPECT_FALSE(IsValidSid(nullptr));
    // A null pointer is not a valid SID and compares unequal to any SID.
    EXPECT_FALSE(EqualSid(admins, nullptr));
    FreeSid(admins);
    FreeSid(users);
    FreeSid(worldAdmins);
}

}  // namespace
