#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"

#include <windows.h>

#include "win32/filestream.h"

using testsupport::DosName;

namespace {

std::string CurrentDosFolder() {
    char buffer[4096];
    EXPECT_NE(getcwd(buffer, sizeof buffer), nullptr);
    const std::string host = buffer;
    return host == "/" ? "Z:\\" : DosName(host);
}

std::string FullName(const std::string& name) {
    char buffer[512];
    const DWORD length = GetFullPathNameA(name.c_str(), sizeof buffer, buffer, nullptr);
    return length == 0 || length >= sizeof buffer ? "<failed>" : std::string(buffer, length);
}

class Win32Files : public testing::Test {
protected:
    void SetUp() override {
        m_host = m_dir.Path().string();
        m_dos = DosName(m_host);
    }

    void MakeFile(const std::string& name) const { std::ofstream(m_host + "/" + name) << "x"; }
    void MakeFolder(const std::string& name) const {
        ASSERT_EQ(mkdir((m_host + "/" + name).c_str(), 0755), 0);
    }

    testsupport::TempDir m_dir;
    std::string m_host;
    std::string m_dos;
};

}  // namespace

TEST(Win32FullPathName, DosFormsOfHostAndWindowsNames) {
    const std::string cwd = CurrentDosFolder();
    const std::string cwdSlash = cwd.back() == '\\' ? cwd : cwd + "\\";
    struct Case {
        std::string name;
        std::string full;
    };
    const std::vector<Case> cases = {
        {"Z:\\opt\\h", "Z:\\opt\\h"},
        {"\\opt\\h", "Z:\\opt\\h"},
        {"/opt/h", "Z:\\opt\\h"},
        {"Z:\\a\\.\\b\\..\\c", "Z:\\a\\c"},
        {"Z:\\a\\\\b", "Z:\\a\\b"},
        {"Z:\\..\\..\\x", "Z:\\x"},
        {"C:\\Lib\\modules.HVX", "C:\\Lib\\modules.HVX"},
        {"C:/x/y", "C:\\x\\y"},
        {"C:\\x\\", "C:\\x\\"},
        {"C:\\", "C:\\"},
        {"C:x", "C:\\x"},
        {"\\\\server\\share\\lib", "\\\\server\\share\\lib"},
        {"\\\\server\\share\\..\\..\\lib", "\\\\server\\share\\lib"},
        {"a\\b", cwdSlash + "a\\b"},
        {"a\\..\\..\\b\\", FullName(cwd + "\\..\\b") + "\\"},
        {"Z:b", cwdSlash + "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FullName(c.name), c.full);
    }
}

TEST(Win32FullPathName, BufferRulesAndFailures) {
    char buffer[8];
    LPSTR filePart = nullptr;
    EXPECT_EQ(GetFullPathNameA("Z:\\abc\\defg", sizeof buffer, buffer, &filePart), 12u);

    char large[32];
    EXPECT_EQ(GetFullPathNameA("Z:\\abc\\defg", sizeof large, large, &filePart), 11u);
    EXPECT_STREQ(large, "Z:\\abc\\defg");
    EXPECT_STREQ(filePart, "defg");
    EXPECT_EQ(GetFullPathNameA("Z:\\abc\\", sizeof large, large, &filePart), 7u);
    EXPECT_EQ(filePart, nullptr);

    SetLastError(0);
    EXPECT_EQ(GetFullPathNameA("", sizeof large, large, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(Win32Files, AttributesFollowTheOwnerWriteBitAndTheDotRule) {
    MakeFile("plain.txt");
    MakeFile(".hidden");
    MakeFile("locked.txt");
    ASSERT_EQ(chmod((m_host + "/locked.txt").c_str(), 0444), 0);
    MakeFolder("folder");
    struct Case {
        std::string name;
        DWORD attributes;
    };
    const std::vector<Case> cases = {
        {m_dos + "\\plain.txt", FILE_ATTRIBUTE_NORMAL}, {m_host + "/plain.txt", FILE_ATTRIBUTE_NORMAL},
        {m_dos + "\\.hidden", FILE_ATTRIBUTE_HIDDEN},   {m_dos + "\\locked.txt", FILE_ATTRIBUTE_READONLY},
        {m_dos + "\\folder", FILE_ATTRIBUTE_DIRECTORY}, {m_dos + "\\folder\\", FILE_ATTRIBUTE_DIRECTORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetFileAttributesA(c.name.c_str()), c.attributes);
    }
}

TEST_F(Win32Files, MissingNamesTellAFileFromAPath) {
    MakeFile("plain.txt");
    struct Case {
        std::string name;
        DWORD error;
    };
    const std::vector<Case> cases = {
        {m_dos + "\\missing.txt", ERROR_FILE_NOT_FOUND},
        {m_dos + "\\missing\\x.txt", ERROR_PATH_NOT_FOUND},
        {m_dos + "\\plain.txt\\x.txt", ERROR_PATH_NOT_FOUND},
        {"C:\\Windows", ERROR_PATH_NOT_FOUND},
        {"\\\\server\\share\\x", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesA(c.name.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), c.error);
        SetLastError(0);
        EXPECT_FALSE(DeleteFileA(c.name.c_str()));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(Win32Files, DeleteRefusesFoldersAndReadOnlyFiles) {
    MakeFile("plain.txt");
    MakeFile("locked.txt");
    ASSERT_EQ(chmod((m_host + "/locked.txt").c_str(), 0444), 0);
    MakeFolder("folder");
    for (const char* name : {"locked.txt", "folder"}) {
        SCOPED_TRACE(name);
        SetLastError(0);
        EXPECT_FALSE(DeleteFileA((m_dos + "\\" + name).c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(access((m_host + "/" + name).c_str(), F_OK), 0);
    }
    EXPECT_TRUE(DeleteFileA((m_dos + "\\plain.txt").c_str()));
    EXPECT_NE(access((m_host + "/plain.txt").c_str(), F_OK), 0);
}

TEST_F(Win32Files, FindMatchesWithWindowsWildcardsInCaseInsensitiveOrder) {
    for (const char* name : {"b.hvx", "A.HVF", "c.hv", "d.hvxx", "e.txt", "f.b.hvx", "g.hvx.txt", "README"}) {
        MakeFile(name);
    }
    MakeFolder("sub.hvd");
    struct Case {
        std::string pattern;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"*.hv?", {"A.HVF", "b.hvx", "c.hv", "f.b.hvx", "sub.hvd"}},
        {"*.HVX", {"b.hvx", "f.b.hvx"}},
        {"?.txt", {"e.txt"}},
        {"*.*",
         {".", "..", "A.HVF", "b.hvx", "c.hv", "d.hvxx", "e.txt", "f.b.hvx", "g.hvx.txt", "README",
          "sub.hvd"}},
        {"*",
         {".", "..", "A.HVF", "b.hvx", "c.hv", "d.hvxx", "e.txt", "f.b.hvx", "g.hvx.txt", "README",
          "sub.hvd"}},
        {"read*", {"README"}},
        {"*.hvx*", {"b.hvx", "d.hvxx", "f.b.hvx", "g.hvx.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        WIN32_FIND_DATAA entry;
        HANDLE search = FindFirstFileA((m_dos + "\\" + c.pattern).c_str(), &entry);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        std::vector<std::string> names;
        do {
            names.push_back(entry.cFileName);
            EXPECT_EQ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                      names.back() == "sub.hvd" || names.back() == "." || names.back() == "..");
        } while (FindNextFileA(search, &entry));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(search));
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(Win32Files, FindWithoutMatchOrFolderFails) {
    MakeFile("e.txt");
    // Without care this pattern takes exponential time on this name.
    MakeFile(std::string(200, 'a'));
    struct Case {
        std::string pattern;
        DWORD error;
    };
    const std::vector<Case> cases = {
        {m_dos + "\\*.hv?", ERROR_FILE_NOT_FOUND},
        {m_dos + "\\*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", ERROR_FILE_NOT_FOUND},
        {m_dos + "\\missing\\*.hv?", ERROR_PATH_NOT_FOUND},
        {"C:\\*.hv?", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        WIN32_FIND_DATAA entry;
        SetLastError(0);
        EXPECT_EQ(FindFirstFileA(c.pattern.c_str(), &entry), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(Win32Files, TemporaryNamesComeFromTmpAndAreCreatedOnce) {
    ASSERT_EQ(setenv("TMP", m_host.c_str(), 1), 0);
    char folder[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    ASSERT_EQ(length, m_dos.size() + 1);
    EXPECT_EQ(std::string(folder), m_dos + "\\");

    char first[MAX_PATH];
    char second[MAX_PATH];
    ASSERT_NE(GetTempFileNameA(folder, "module", 0, first), 0u);
    ASSERT_NE(GetTempFileNameA(folder, "module", 0, second), 0u);
    EXPECT_STRNE(first, second);
    for (const std::string& name : std::vector<std::string>{first, second}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind(m_dos + "\\mod", 0), 0u);
        EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
        EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", m_dos.size() + 4), name.size() - 4);
        EXPECT_EQ(GetFileAttributesA(name.c_str()), FILE_ATTRIBUTE_NORMAL);
    }

    char named[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA(folder, "ab", 0x1F2, named), 0x1F2u);
    EXPECT_EQ(std::string(named), m_dos + "\\ab1F2.TMP");
    EXPECT_EQ(GetFileAttributesA(named), INVALID_FILE_ATTRIBUTES);

    SetLastError(0);
    EXPECT_EQ(GetTempFileNameA((m_dos + "\\missing").c_str(), "mod", 0, named), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Win32Files, StreamsOpenDosAndHostNames) {
    MakeFile("plain.txt");
    for (const std::string& name : {m_dos + "\\plain.txt", m_host + "/plain.txt"}) {
        SCOPED_TRACE(name);
        FILE* file = OpenFileStreamA(name.c_str(), "r");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fgetc(file), 'x');
        std::fclose(file);
    }
    errno = 0;
    EXPECT_EQ(OpenFileStreamA("C:\\plain.txt", "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Win32ModuleName, NamesTheRunningProgramInDosForm) {
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::string text(name, length);
    EXPECT_EQ(text.rfind("Z:\\", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - std::string("win32_file_test").size()), "win32_file_test");
    EXPECT_EQ(GetFileAttributesA(name), FILE_ATTRIBUTE_NORMAL);
}
