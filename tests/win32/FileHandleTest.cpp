#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

#include <windows.h>

namespace {

using testsupport::ReadFile;

// A folder with a file "file" (content "old"), a read-only file "readonly" and a folder "folder".
class Win32FileHandles : public testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFile(Host("file"), "old");
        testsupport::WriteFile(Host("readonly"), "old");
        chmod(Host("readonly").c_str(), 0444);
        std::filesystem::create_directories(Host("folder"));
    }

    std::string Host(const std::string& name) const { return m_dir.File(name); }
    std::string Dos(const std::string& name) const { return testsupport::DosName(Host(name)); }

    HANDLE Open(const std::string& name, DWORD access, DWORD disposition) const {
        return CreateFileA(Dos(name).c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }

    testsupport::TempDir m_dir;
};

struct OpenCase {
    const char* name;
    DWORD access;
    DWORD disposition;
    DWORD error;  // GetLastError afterwards, on success too
};

TEST_F(Win32FileHandles, CreateFileOpensAndCreatesAsWindowsDoes) {
    const std::vector<OpenCase> cases = {
        {"file", GENERIC_READ, OPEN_EXISTING, ERROR_SUCCESS},
        {"file", GENERIC_WRITE, OPEN_ALWAYS, ERROR_ALREADY_EXISTS},
        {"file", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ALREADY_EXISTS},
        {"file", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
        {"new", GENERIC_WRITE, CREATE_NEW, ERROR_SUCCESS},
        {"new2", GENERIC_WRITE, OPEN_ALWAYS, ERROR_SUCCESS},
        {"missing", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"no/such/file", GENERIC_WRITE, CREATE_NEW, ERROR_PATH_NOT_FOUND},
        // The read-only attribute holds for an administrator too; reading is allowed.
        {"readonly", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"readonly", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {"readonly", GENERIC_READ, OPEN_EXISTING, ERROR_SUCCESS},
        {"folder", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"file", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
    };
    for (const OpenCase& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " disposition " + std::to_string(test.disposition));
        SetLastError(12345);
        const HANDLE file = Open(test.name, test.access, test.disposition);
        EXPECT_EQ(GetLastError(), test.error);
        const bool opened = test.error == ERROR_SUCCESS || test.error == ERROR_ALREADY_EXISTS;
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, opened);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        }
    }
    EXPECT_EQ(ReadFile(Host("readonly")), "old");
    EXPECT_EQ(ReadFile(Host("file")), "");  // CREATE_ALWAYS emptied it
}

TEST_F(Win32FileHandles, WrittenBytesReachTheFileAndAHandleClosesOnce) {
    const HANDLE file = Open("written", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file, "line\r\n", 6, &written, nullptr));
    EXPECT_EQ(written, 6u);
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_EQ(ReadFile(Host("written")), "line\r\n");
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(::WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    const HANDLE reading = Open("written", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(reading, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(::WriteFile(reading, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(reading));
}

TEST_F(Win32FileHandles, AnExclusiveLockKeepsOtherHandlesOutUntilReleased) {
    const HANDLE first = Open("file", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    const HANDLE second = Open("file", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    OVERLAPPED whole = {};
    EXPECT_TRUE(LockFileEx(first, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
    EXPECT_FALSE(LockFileEx(second, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                            MAXDWORD, &whole));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_TRUE(UnlockFileEx(first, 0, MAXDWORD, MAXDWORD, &whole));
    EXPECT_TRUE(LockFileEx(second, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                           &whole));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(first));
}

struct MoveCase {
    const char* target;
    DWORD flags;
    bool lockTarget;
    DWORD error;
};

TEST_F(Win32FileHandles, MoveFileReplacesInOneStepOrLeavesBothFiles) {
    const std::vector<MoveCase> cases = {
        {"target", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, false, ERROR_SUCCESS},
        {"file", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, false, ERROR_SUCCESS},
        {"file", 0, false, ERROR_ALREADY_EXISTS},
        {"readonly", MOVEFILE_REPLACE_EXISTING, false, ERROR_ACCESS_DENIED},
        {"file", MOVEFILE_REPLACE_EXISTING, true, ERROR_SHARING_VIOLATION},
        {"folder", MOVEFILE_REPLACE_EXISTING, false, ERROR_ACCESS_DENIED},
    };
    for (const MoveCase& test : cases) {
        SCOPED_TRACE(std::string(test.target) + (test.lockTarget ? " locked" : ""));
        testsupport::WriteFile(Host("source"), "new");
        testsupport::WriteFile(Host("file"), "old");
        const std::string before = ReadFile(Host(test.target));
        HANDLE holder = INVALID_HANDLE_VALUE;
        OVERLAPPED whole = {};
        if (test.lockTarget) {
            holder = Open(test.target, GENERIC_READ, OPEN_EXISTING);
            ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
        }
        const BOOL moved = MoveFileExA(Dos("source").c_str(), Dos(test.target).c_str(), test.flags);
        if (test.error == ERROR_SUCCESS) {
            EXPECT_TRUE(moved);
            EXPECT_EQ(ReadFile(Host(test.target)), "new");
            EXPECT_FALSE(std::filesystem::exists(Host("source")));
        } else {
            EXPECT_FALSE(moved);
            EXPECT_EQ(GetLastError(), test.error);
            EXPECT_EQ(ReadFile(Host("source")), "new");
            EXPECT_EQ(ReadFile(Host(test.target)), before);
        }
        if (holder != INVALID_HANDLE_VALUE) {
            CloseHandle(holder);
        }
    }
    EXPECT_FALSE(MoveFileExA(Dos("missing").c_str(), Dos("file").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

struct ReplaceCase {
    const char* target;
    bool lockTarget;
    DWORD error;
};

TEST_F(Win32FileHandles, ReplaceFileGivesTheNewFileTheOldOnesPlaceAndPermissions) {
    const std::vector<ReplaceCase> cases = {
        {"file", false, ERROR_SUCCESS},
        {"missing", false, ERROR_FILE_NOT_FOUND},  // the caller moves the file there instead
        {"readonly", false, ERROR_ACCESS_DENIED},
        {"file", true, ERROR_SHARING_VIOLATION},
        {"folder", false, ERROR_ACCESS_DENIED},
    };
    for (const ReplaceCase& test : cases) {
        SCOPED_TRACE(std::string(test.target) + (test.lockTarget ? " locked" : ""));
        testsupport::WriteFile(Host("source"), "new");
        chmod(Host("source").c_str(), 0600);
        testsupport::WriteFile(Host("file"), "old");
        chmod(Host("file").c_str(), 0664);
        const bool existed = std::filesystem::exists(Host(test.target));
        const std::string before = existed ? ReadFile(Host(test.target)) : "";
        HANDLE holder = INVALID_HANDLE_VALUE;
        OVERLAPPED whole = {};
        if (test.lockTarget) {
            holder = Open(test.target, GENERIC_READ, OPEN_EXISTING);
            ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
        }
        const BOOL replaced = ReplaceFileA(Dos(test.target).c_str(), Dos("source").c_str(), nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
        if (test.error == ERROR_SUCCESS) {
            EXPECT_TRUE(replaced);
            EXPECT_EQ(ReadFile(Host(test.target)), "new");
            EXPECT_FALSE(std::filesystem::exists(Host("source")));
            struct stat status {};
            ASSERT_EQ(stat(Host(test.target).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0664u);
        } else {
            EXPECT_FALSE(replaced);
            EXPECT_EQ(GetLastError(), test.error);
            EXPECT_EQ(ReadFile(Host("source")), "new");
            EXPECT_EQ(std::filesystem::exists(Host(test.target)), existed);
            if (existed && test.target != std::string("folder")) {
                EXPECT_EQ(ReadFile(Host(test.target)), before);
            }
        }
        if (holder != INVALID_HANDLE_VALUE) {
            CloseHandle(holder);
        }
    }
}

TEST_F(Win32FileHandles, TheFinalNameOfAHandleFollowsLinks) {
    ASSERT_EQ(symlink(Host("file").c_str(), Host("link").c_str()), 0);
    const HANDLE file = Open("link", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string expected = "\\\\?\\" + Dos("file");
    char small[8];
    EXPECT_EQ(GetFinalPathNameByHandleA(file, small, sizeof small, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS),
              expected.size() + 1);
    std::vector<char> name(expected.size() + 1);
    EXPECT_EQ(GetFinalPathNameByHandleA(file, name.data(), static_cast<DWORD>(name.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS),
              expected.size());
    EXPECT_EQ(std::string(name.data()), expected);
    CloseHandle(file);
}

struct LinkItselfCase {
    const char* name;
    DWORD disposition;
    DWORD error;       // GetLastError afterwards
    DWORD attributes;  // of the handle, when one is given
    DWORD links;
};

// With FILE_FLAG_OPEN_REPARSE_POINT a symbolic link is opened itself and shows as a reparse point,
// even when it leads nowhere: nothing is made through it. A hard link is a file with two names.
TEST_F(Win32FileHandles, ALinkIsOpenedItselfWhenAskedAndAFileTellsItsNames) {
    ASSERT_EQ(symlink(Host("file").c_str(), Host("link").c_str()), 0);
    ASSERT_EQ(symlink(Host("nowhere").c_str(), Host("dangling").c_str()), 0);
    ASSERT_EQ(link(Host("file").c_str(), Host("second").c_str()), 0);
    const std::vector<LinkItselfCase> cases = {
        {"readonly", OPEN_EXISTING, ERROR_SUCCESS, FILE_ATTRIBUTE_READONLY, 1},
        {"second", OPEN_ALWAYS, ERROR_ALREADY_EXISTS, FILE_ATTRIBUTE_NORMAL, 2},
        {"link", OPEN_EXISTING, ERROR_SUCCESS, FILE_ATTRIBUTE_REPARSE_POINT, 1},
        {"link", OPEN_ALWAYS, ERROR_ALREADY_EXISTS, FILE_ATTRIBUTE_REPARSE_POINT, 1},
        {"dangling", OPEN_ALWAYS, ERROR_ALREADY_EXISTS, FILE_ATTRIBUTE_REPARSE_POINT, 1},
        {"dangling", CREATE_NEW, ERROR_FILE_EXISTS, 0, 0},
        {"link", CREATE_NEW, ERROR_FILE_EXISTS, 0, 0},
        {"new", OPEN_ALWAYS, ERROR_SUCCESS, FILE_ATTRIBUTE_NORMAL, 1},
    };
    for (const LinkItselfCase& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " disposition " + std::to_string(test.disposition));
        const HANDLE file = CreateFileA(Dos(test.name).c_str(), GENERIC_READ, 0, nullptr, test.disposition,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        EXPECT_EQ(GetLastError(), test.error);
        if (test.links == 0) {
            EXPECT_EQ(file, INVALID_HANDLE_VALUE);
            continue;
        }
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION information = {};
        EXPECT_TRUE(GetFileInformationByHandle(file, &information));
        EXPECT_EQ(information.dwFileAttributes, test.attributes);
        EXPECT_EQ(information.nNumberOfLinks, test.links);
        CloseHandle(file);
    }
    EXPECT_FALSE(std::filesystem::exists(Host("nowhere"))) << "a file was made through the link";
    EXPECT_EQ(ReadFile(Host("file")), "old");
}

// Two names of one file give one identity: its volume and index; another file gives another.
TEST_F(Win32FileHandles, FileInformationGivesTheFileItsIdentityAndSize) {
    ASSERT_EQ(link(Host("file").c_str(), Host("second").c_str()), 0);
    std::vector<BY_HANDLE_FILE_INFORMATION> information(3);
    const char* names[] = {"file", "second", "readonly"};
    for (size_t i = 0; i < 3; ++i) {
        const HANDLE file = Open(names[i], GENERIC_READ, OPEN_EXISTING);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(GetFileInformationByHandle(file, &information[i]));
        CloseHandle(file);
    }
    const auto identity = [](const BY_HANDLE_FILE_INFORMATION& info) {
        return std::vector<DWORD>{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    };
    EXPECT_EQ(identity(information[0]), identity(information[1]));
    EXPECT_NE(identity(information[0]), identity(information[2]));
    EXPECT_EQ(information[0].nFileSizeLow, 3u);
    EXPECT_EQ(information[0].nFileSizeHigh, 0u);
    EXPECT_FALSE(GetFileInformationByHandle(INVALID_HANDLE_VALUE, &information[0]));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The descriptor of a file, as a caller fetches it: the size first, then the descriptor.
std::vector<char> SecurityOf(const std::string& name) {
    DWORD needed = 0;
    EXPECT_FALSE(GetFileSecurityA(name.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<char> security(needed);
    EXPECT_TRUE(GetFileSecurityA(name.c_str(), DACL_SECURITY_INFORMATION, security.data(), needed, &needed));
    return security;
}

struct SecurityCase {
    mode_t mode;     // of the described file
    bool ownGroup;   // whether the described file has the creator's group
    mode_t created;  // of the file created with its descriptor
};

// A file created with another file's descriptor grants no one more than that file: everyone its
// rights, the group its rights when it is the same group, the creator read and write.
TEST_F(Win32FileHandles, AFileCreatedWithAnotherOnesSecurityGrantsNoMore) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file another group";
    }
    const std::vector<SecurityCase> cases = {
        {0644, true, 0644},  {0640, true, 0640},  {0600, true, 0600}, {0604, true, 0604},
        {0660, false, 0600}, {0666, false, 0606}, {0400, true, 0600},
    };
    const mode_t oldMask = umask(0);
    for (const SecurityCase& test : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << test.mode << (test.ownGroup ? "" : " other group"));
        testsupport::WriteFile(Host("described"), "old");
        ASSERT_EQ(chown(Host("described").c_str(), geteuid(), test.ownGroup ? getegid() : 65534), 0);
        ASSERT_EQ(chmod(Host("described").c_str(), test.mode), 0);
        std::vector<char> security = SecurityOf(Dos("described"));
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.data(), FALSE};
        const HANDLE file = CreateFileA(Dos("created").c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        struct stat status {};
        ASSERT_EQ(stat(Host("created").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, test.created) << std::oct << (status.st_mode & 07777);
        // An existing file keeps its own rights.
        ASSERT_EQ(chmod(Host("file").c_str(), 0600), 0);
        struct stat before {};
        ASSERT_EQ(stat(Host("file").c_str(), &before), 0);
        const HANDLE existing = CreateFileA(Dos("file").c_str(), GENERIC_WRITE, 0, &attributes, OPEN_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(existing, INVALID_HANDLE_VALUE);
        CloseHandle(existing);
        ASSERT_EQ(stat(Host("file").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode, before.st_mode);
        ASSERT_TRUE(DeleteFileA(Dos("created").c_str()));
    }
    umask(oldMask);
}

TEST_F(Win32FileHandles, FileSecurityOfAMissingFileAndABadDescriptorFail) {
    DWORD needed = 0;
    EXPECT_FALSE(GetFileSecurityA(Dos("missing").c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    char garbage[64] = {};
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, garbage, FALSE};
    EXPECT_EQ(CreateFileA(Dos("new").c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);
    EXPECT_FALSE(std::filesystem::exists(Host("new")));
}

TEST_F(Win32FileHandles, AHandleReadsFromAndCutsAtTheChosenPosition) {
    const HANDLE file = Open("file", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
    char buffer[32] = {};
    ASSERT_TRUE(::ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "hello world");
    ASSERT_TRUE(::ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 0u);  // the end
    EXPECT_EQ(SetFilePointer(file, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, 2), INVALID_SET_FILE_POINTER);  // FILE_END is not modelled
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(file);
    EXPECT_EQ(ReadFile(Host("file")), "hello");
    const HANDLE readOnly = Open("file", GENERIC_READ, OPEN_EXISTING);
    EXPECT_FALSE(SetEndOfFile(readOnly));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(readOnly);
}

}  // namespace
