// Paths, attributes, searches, deletion and temporary files of the Windows layer. The same tests
// are built for Windows against the real kernel32 and run under Wine, a second implementation of
// the API; where the layer knowingly differs from Windows a case is marked as the layer's own.

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"

#include <windows.h>

#ifndef _WIN32
#include "win32/filestream.h"
#endif

using testsupport::DosName;
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr bool kLayer = false;
// Windows marks every new file for archiving; the layer has no archive bit.
constexpr DWORD kArchive = FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kPlainFile = FILE_ATTRIBUTE_ARCHIVE;
constexpr char kProgramName[] = "win32_file_test.exe";
#else
constexpr bool kLayer = true;
constexpr DWORD kArchive = 0;
constexpr DWORD kPlainFile = FILE_ATTRIBUTE_NORMAL;
constexpr char kProgramName[] = "win32_file_test";
#endif

std::string CurrentDosFolder() {
    const std::string host = fs::current_path().string();
    return host == "/" ? "Z:\\" : DosName(host);
}

// An environment variable set for one test and given back its old value (or removed) after it,
// so that later tests of the same program find their temporary folder.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        const char* old = std::getenv(name);
        m_hadValue = old != nullptr;
        m_old = m_hadValue ? old : "";
        Set(value);
    }
    ~ScopedVariable() { Set(m_hadValue ? m_old : ""); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // An empty value removes the variable.
    void Set(const std::string& value) const {
#ifdef _WIN32
        EXPECT_EQ(_putenv_s(m_name, value.c_str()), 0);
#else
        EXPECT_EQ(value.empty() ? unsetenv(m_name) : setenv(m_name, value.c_str(), 1), 0);
#endif
    }

    const char* m_name;
    std::string m_old;
    bool m_hadValue = false;
};

// Windows documents the extension as .TMP but gives .tmp, and Wine writes the number in small
// letters: temporary names compare without case, as Windows compares names.
std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// No write permission for anyone: read-only to both the layer and Windows.
void MakeReadOnly(const std::string& name) {
    fs::permissions(name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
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
    void MakeFolder(const std::string& name) const { ASSERT_TRUE(fs::create_directory(m_host + "/" + name)); }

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
    if (kLayer) {
        // Windows documents no error code for an empty name, and Wine sets none.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    }
}

TEST_F(Win32Files, AttributesFollowTheOwnerWriteBitAndTheDotRule) {
    MakeFile("plain.txt");
    MakeFile(".hidden");
    MakeFile("locked.txt");
    MakeReadOnly(m_host + "/locked.txt");
    MakeFolder("folder");
    struct Case {
        std::string name;
        DWORD attributes;
    };
    const std::vector<Case> cases = {
        {m_dos + "\\plain.txt", kPlainFile},
        {m_host + "/plain.txt", kPlainFile},
        {m_dos + "\\.hidden", FILE_ATTRIBUTE_HIDDEN | kArchive},
        {m_dos + "\\locked.txt", FILE_ATTRIBUTE_READONLY | kArchive},
        {m_dos + "\\folder", FILE_ATTRIBUTE_DIRECTORY},
        {m_dos + "\\folder\\", FILE_ATTRIBUTE_DIRECTORY},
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
        bool layerOnly = false;  // the layer has drive Z: only and no network shares
    };
    const std::vector<Case> cases = {
        {m_dos + "\\missing.txt", ERROR_FILE_NOT_FOUND},
        {m_dos + "\\missing\\x.txt", ERROR_PATH_NOT_FOUND},
        {m_dos + "\\plain.txt\\x.txt", ERROR_PATH_NOT_FOUND},
        {"C:\\Windows", ERROR_PATH_NOT_FOUND, true},
        {"\\\\server\\share\\x", ERROR_PATH_NOT_FOUND, true},
    };
    for (const Case& c : cases) {
        if (c.layerOnly && !kLayer) {
            continue;
        }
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
    MakeReadOnly(m_host + "/locked.txt");
    MakeFolder("folder");
    for (const char* name : {"locked.txt", "folder"}) {
        SCOPED_TRACE(name);
        SetLastError(0);
        EXPECT_FALSE(DeleteFileA((m_dos + "\\" + name).c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_TRUE(fs::exists(m_host + "/" + name));
    }
    EXPECT_TRUE(DeleteFileA((m_dos + "\\plain.txt").c_str()));
    EXPECT_FALSE(fs::exists(m_host + "/plain.txt"));
}

TEST_F(Win32Files, FindMatchesWithWindowsWildcardsInCaseInsensitiveOrder) {
    for (const char* name : {"b.hvx", "A.HVF", "c.hv", "d.hvxx", "e.txt", "f.b.hvx", "g.hvx.txt", "README"}) {
        MakeFile(name);
    }
    MakeFolder("sub.hvd");
    // Windows matches a pattern against the 8.3 short name too where the volume keeps such names
    // (d.hvxx has one ending in .HVX), and so does Wine; the layer is a volume without them. Wine
    // also lets no final '?' match nothing, where Windows finds c.hv for *.hv?.
    struct Case {
        std::string pattern;
        std::vector<std::string> names;
        bool layerOnly = false;
    };
    const std::vector<Case> cases = {
        {"*.hv?", {"A.HVF", "b.hvx", "c.hv", "f.b.hvx", "sub.hvd"}, true},
        {"*.HVX", {"b.hvx", "f.b.hvx"}, true},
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
        if (c.layerOnly && !kLayer) {
            continue;
        }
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
        bool layerOnly = false;  // the layer has drive Z: only
    };
    const std::vector<Case> cases = {
        {m_dos + "\\*.hv?", ERROR_FILE_NOT_FOUND},
        {m_dos + "\\*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", ERROR_FILE_NOT_FOUND},
        {m_dos + "\\missing\\*.hv?", ERROR_PATH_NOT_FOUND},
        {"C:\\*.hv?", ERROR_PATH_NOT_FOUND, true},
    };
    for (const Case& c : cases) {
        if (c.layerOnly && !kLayer) {
            continue;
        }
        SCOPED_TRACE(c.pattern);
        WIN32_FIND_DATAA entry;
        SetLastError(0);
        EXPECT_EQ(FindFirstFileA(c.pattern.c_str(), &entry), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(Win32Files, TemporaryNamesComeFromTmpAndAreCreatedOnce) {
    const ScopedVariable tmp("TMP", m_host);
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
        EXPECT_EQ(Upper(name.substr(name.size() - 4)), ".TMP");
        EXPECT_EQ(Upper(name).find_first_not_of("0123456789ABCDEF", m_dos.size() + 4), name.size() - 4);
        EXPECT_EQ(GetFileAttributesA(name.c_str()), kPlainFile);
    }

    char named[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA(folder, "ab", 0x1F2, named), 0x1F2u);
    EXPECT_EQ(Upper(named), Upper(m_dos + "\\ab1F2.TMP"));
    EXPECT_EQ(GetFileAttributesA(named), INVALID_FILE_ATTRIBUTES);

    SetLastError(0);
    EXPECT_EQ(GetTempFileNameA((m_dos + "\\missing").c_str(), "mod", 0, named), 0u);
    // "The directory name is invalid.", as Windows reports a temporary folder that does not exist.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

// Not part of the Windows API: the layer's own helper, plain fopen on Windows.
#ifndef _WIN32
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
#endif

TEST(Win32ModuleName, NamesTheRunningProgramInDosForm) {
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::string text(name, length);
    EXPECT_EQ(text.rfind("Z:\\", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - std::string(kProgramName).size()), kProgramName);
    EXPECT_EQ(GetFileAttributesA(name), kPlainFile);
}
