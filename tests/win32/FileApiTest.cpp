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
constexpr char kProgramName[] = "win32_file_test.exe";
#else
constexpr bool kLayer = true;
constexpr char kProgramName[] = "win32_file_test";
#endif

// Every file shows as marked for archiving, as Windows marks a file it writes; a folder does not.
constexpr DWORD kPlainFile = FILE_ATTRIBUTE_ARCHIVE;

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
        bool layerOnly = false;  // where the documentation decides against Wine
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
        // The drive alone is its current folder, as a folder.
        {"Z:", cwdSlash},
        {"z:", cwdSlash},
        // The root of a network name keeps its separator once ".." reaches it.
        {"\\\\server\\share\\..\\..", "\\\\server\\share\\"},
        {"\\\\server\\share\\a\\..", "\\\\server\\share\\"},
        {"\\\\server\\share", "\\\\server\\share"},
        // Documented: separators after the first two are collapsed (Wine keeps them).
        {"\\\\server\\\\share\\x", "\\\\server\\share\\x", true},
        // A device path keeps its prefix, which ".." never climbs above.
        {"\\\\.\\Z:\\x", "\\\\.\\Z:\\x"},
        {"\\\\.\\Z:\\x\\..\\..\\..", "\\\\.\\"},
        {"//?/Z:/x/../y", "\\\\?\\Z:\\y"},
        // The last component loses all its final periods and spaces, every other one a final period.
        {"Z:\\x\\name.", "Z:\\x\\name"},
        {"Z:\\x\\name. . ", "Z:\\x\\name"},
        {"Z:\\x\\.hidden.", "Z:\\x\\.hidden"},
        {"Z:\\x\\a.\\b", "Z:\\x\\a\\b"},
        {"Z:\\x\\a..\\b", "Z:\\x\\a.\\b"},
        {"Z:\\x\\a \\b", "Z:\\x\\a \\b"},
        {"Z:\\x\\name.\\", "Z:\\x\\name\\"},
        {"Z:\\x\\name \\", "Z:\\x\\name \\"},
        {"Z:\\x\\...", "Z:\\x\\"},
        {"Z:\\x\\.. ", "Z:\\x\\"},
        {"\\\\server\\share\\a.\\b.", "\\\\server\\share\\a\\b"},
        // Documented: a component of three or more periods is a valid name (Wine makes it "..").
        {"Z:\\x\\...\\y", "Z:\\x\\...\\y", true},
        // Legacy device names, also with an extension, in any folder, after the last separator only.
        {"con", "\\\\.\\con"},
        {"NUL.txt", "\\\\.\\NUL"},
        {"Z:\\x\\aux .tar.gz", "\\\\.\\aux"},
        {"x\\lpt1:", "\\\\.\\lpt1"},
        {"Z:\\x\\com9  ", "\\\\.\\com9"},
        {"CONOUT$", "\\\\.\\CONOUT$"},
        {"Z:\\x\\COM10", "Z:\\x\\COM10"},
        {"Z:\\x\\nulx", "Z:\\x\\nulx"},
        {"Z:\\x\\nul.txt\\", "Z:\\x\\nul.txt\\"},
        {"Z:\\x\\con\\y", "Z:\\x\\con\\y"},
        {"\\\\server\\share\\nul", "\\\\server\\share\\nul"},
    };
    for (const Case& c : cases) {
        if (c.layerOnly && !kLayer) {
            continue;
        }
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
    // A device has no file name.
    EXPECT_EQ(GetFullPathNameA("Z:\\abc\\nul.txt", sizeof large, large, &filePart), 7u);
    EXPECT_EQ(filePart, nullptr);

    SetLastError(0);
    EXPECT_EQ(GetFullPathNameA("", sizeof large, large, nullptr), 0u);
    if (kLayer) {
        // Documented: a failed call leaves its reason for GetLastError. Wine sets none here.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    }
}

TEST_F(Win32Files, AttributesFollowTheOwnerWriteBitAndTheDotRule) {
    MakeFile("plain.txt");
    MakeFile(".hidden");
    MakeFile("locked.txt");
    MakeReadOnly(m_host + "/locked.txt");
    MakeFolder("folder");
    MakeFolder(".cache");
    struct Case {
        std::string name;
        DWORD attributes;
    };
    const std::vector<Case> cases = {
        {m_dos + "\\plain.txt", kPlainFile},
        {m_host + "/plain.txt", kPlainFile},
        {m_dos + "\\.hidden", FILE_ATTRIBUTE_HIDDEN | kPlainFile},
        {m_dos + "\\locked.txt", FILE_ATTRIBUTE_READONLY | kPlainFile},
        {m_dos + "\\folder", FILE_ATTRIBUTE_DIRECTORY},
        {m_dos + "\\folder\\", FILE_ATTRIBUTE_DIRECTORY},
        {m_dos + "\\.cache", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
        // The device namespace holds the drive; "\\?\" hands the name on as it is.
        {"\\\\.\\" + m_dos + "\\plain.txt", kPlainFile},
        {"\\\\?\\" + m_dos + "\\plain.txt", kPlainFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetFileAttributesA(c.name.c_str()), c.attributes);
    }
}

// Windows finds a name whatever the case of its letters, and after taking the final periods and
// spaces off its last component; it takes the name as written first where the folder holds it.
TEST_F(Win32Files, NamesAreFoundWithoutLetterCaseOrFinalPeriodsAndSpaces) {
    MakeFolder("Folder");
    MakeFolder("Folder/Sub");
    MakeFile("Folder/Sub/inner.txt");
    MakeFile("Mixed.Case");
    MakeFile("Ab");
    struct Case {
        std::string name;
        DWORD attributes;  // INVALID_FILE_ATTRIBUTES: not found, with `error`
        DWORD error = ERROR_SUCCESS;
    };
    const std::vector<Case> cases = {
        {"MIXED.CASE", kPlainFile},
        {"mixed.case. .", kPlainFile},
        {"Mixed.Case  ", kPlainFile},
        {"folder", FILE_ATTRIBUTE_DIRECTORY},
        {"FOLDER\\", FILE_ATTRIBUTE_DIRECTORY},
        {"fOLDER\\sub\\INNER.TXT", kPlainFile},
        {"Folder.\\Sub\\inner.txt", kPlainFile},
        {"ab", kPlainFile},
        // Only the last component loses a final space.
        {"Folder \\Sub\\inner.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"Mixed.Cas", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        // Handed on as written: no component loses anything.
        {"\\\\?\\" + m_dos + "\\Mixed.Case.", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"\\\\?\\" + m_dos + "\\\\Mixed.Case", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        const std::string name = c.name.rfind("\\\\", 0) == 0 ? c.name : m_dos + "\\" + c.name;
        SCOPED_TRACE(name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetFileAttributesA(name.c_str()), c.attributes);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The whole name in capitals, drive and temporary folder included.
    EXPECT_EQ(GetFileAttributesA(Upper(m_dos + "\\Folder\\Sub\\inner.txt").c_str()), kPlainFile);

    if (kLayer) {
        // The host holds names apart that differ in case only, which Windows cannot make. Written
        // as the folder holds it, a name means that file, not its namesake in other letters.
        MakeFile("aB");
        MakeFolder("Sub");
        MakeFolder("sUB");
        MakeFile("sUB/inner.txt");
        EXPECT_EQ(GetFileAttributesA((m_dos + "\\sUB\\INNER.TXT").c_str()), kPlainFile);
        EXPECT_TRUE(DeleteFileA((m_dos + "\\aB").c_str()));
        EXPECT_TRUE(fs::exists(m_host + "/Ab"));
        EXPECT_FALSE(fs::exists(m_host + "/aB"));
        // Written as neither, it means the first of them in byte order.
        MakeFile("aB");
        EXPECT_TRUE(DeleteFileA((m_dos + "\\AB").c_str()));
        EXPECT_FALSE(fs::exists(m_host + "/Ab"));
        EXPECT_TRUE(fs::exists(m_host + "/aB"));
    }
    for (const char* name : {"MIXED.CASE.", "FOLDER\\SUB\\INNER.TXT "}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(DeleteFileA((m_dos + "\\" + name).c_str()));
    }
    EXPECT_FALSE(fs::exists(m_host + "/Mixed.Case"));
    EXPECT_FALSE(fs::exists(m_host + "/Folder/Sub/inner.txt"));
}

// Letters outside ASCII compare without case too. The host names are UTF-8, which the Windows
// build does not take its narrow names in: the layer's own case.
#ifndef _WIN32
TEST_F(Win32Files, LatinLettersCompareWithoutCase) {
    MakeFile("\xC3\xA9t\xC3\xA9.txt");         // été.txt
    MakeFile("\xC5\x81\xC3\xB3\x64\xC5\xBA");  // Łódź
    MakeFile("\xC3\xBF");                      // ÿ
    MakeFile("\xC5\x93uvre");                  // œuvre
    MakeFile("x\xE9");
    struct Case {
        const char* name;
        bool found;
    };
    const std::vector<Case> cases = {
        {"\xC3\x89T\xC3\x89.TXT", true},         // ÉTÉ.TXT
        {"\xC5\x82\xC3\x93\x44\xC5\xB9", true},  // łÓDŹ
        {"\xC5\xB8", true},                      // Ÿ
        {"\xC5\x92UVRE", true},                  // ŒUVRE
        {"\xC3\x89t\xC3\xA8.txt", false},        // Étè.txt: another letter
        // A byte that begins no UTF-8 character is no letter: only the same byte matches it.
        {"X\xE9", true},
        {"X\xC9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetFileAttributesA((m_dos + "\\" + c.name).c_str()) != INVALID_FILE_ATTRIBUTES, c.found);
    }
}
#endif

TEST_F(Win32Files, MissingNamesTellAFileFromAPath) {
    MakeFile("plain.txt");
    struct Case {
        std::string name;
        DWORD attributesError;
        DWORD deleteError;
        bool layerOnly = false;  // the layer has drive Z: only and no network shares
    };
    const std::vector<Case> cases = {
        {m_dos + "\\missing.txt", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {m_dos + "\\missing\\x.txt", ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {m_dos + "\\plain.txt\\x.txt", ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {m_dos + "\\missing.txt\\", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        // A file named as a folder: no path to look it up, no valid name to delete.
        {m_dos + "\\plain.txt\\", ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME},
        {"", ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {"C:\\Windows", ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND, true},
        {"\\\\server\\share\\x", ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND, true},
    };
    for (const Case& c : cases) {
        if (c.layerOnly && !kLayer) {
            continue;
        }
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesA(c.name.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), c.attributesError);
        SetLastError(0);
        EXPECT_FALSE(DeleteFileA(c.name.c_str()));
        EXPECT_EQ(GetLastError(), c.deleteError);
    }
    EXPECT_TRUE(fs::exists(m_host + "/plain.txt"));
}

TEST_F(Win32Files, DeleteRefusesFoldersAndReadOnlyFiles) {
    MakeFile("plain.txt");
    MakeFile("locked.txt");
    MakeReadOnly(m_host + "/locked.txt");
    MakeFolder("folder");
    for (const char* name : {"locked.txt", "folder", "folder\\"}) {
        SCOPED_TRACE(name);
        SetLastError(0);
        EXPECT_FALSE(DeleteFileA((m_dos + "\\" + name).c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_TRUE(fs::exists(m_host + "/locked.txt"));
    EXPECT_TRUE(fs::exists(m_host + "/folder"));
    EXPECT_TRUE(DeleteFileA((m_dos + "\\plain.txt").c_str()));
    EXPECT_FALSE(fs::exists(m_host + "/plain.txt"));
}

TEST_F(Win32Files, FindMatchesWithWindowsWildcardsInCaseInsensitiveOrder) {
    for (const char* name : {"b.hvx", "A.HVF", "c.hv", "d.hvxx", "e.txt", "f.b.hvx", "g.hvx.txt", "README",
                             "ab", "a_b", "Zeta", "[x]", "^c", "!x"}) {
        MakeFile(name);
    }
    MakeFolder("sub.hvd");
    // NTFS order: "." and ".." first, then by the names in capitals ("AB" < "A_B", "ZETA" < "[X]").
    const std::vector<std::string> all = {".",      "..",      "!x",     "A.HVF", "ab",      "a_b",
                                          "b.hvx",  "c.hv",    "d.hvxx", "e.txt", "f.b.hvx", "g.hvx.txt",
                                          "README", "sub.hvd", "Zeta",   "[x]",   "^c"};
    // '?' stands for one character, never none, so c.hv is no "*.hv?". A search takes in the long
    // and the short names (documented); the host keeps no 8.3 short names, like a volume with them
    // turned off, so only long names match here. Wine makes short names up and matches them too
    // (d.hvxx ends in .HVX there).
    struct Case {
        std::string pattern;
        std::vector<std::string> names;
        bool layerOnly = false;
    };
    const std::vector<Case> cases = {
        {"*.hv?", {"A.HVF", "b.hvx", "f.b.hvx", "sub.hvd"}, true},
        {"*.HVX", {"b.hvx", "f.b.hvx"}, true},
        {"?.txt", {"e.txt"}},
        {"*", all},
        {"*.*", all},
        // The pattern is normalized as a name: its final periods go.
        {"*.", all},
        {"README.", {"README"}},
        {"read*", {"README"}},
        {"readme.*", {"README"}},
        {"*.hvx*", {"b.hvx", "d.hvxx", "f.b.hvx", "g.hvx.txt"}},
        {"a?b", {"a_b"}},
        {"?", {"."}},
        // '*' is any run of characters and '?' one character, as documented for name patterns;
        // Wine lets no '?' right after a '*' match.
        {"*?", all, true},
        {"*.hvx?", {"d.hvxx"}},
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
            EXPECT_EQ(entry.dwFileAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL),
                      (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0u : FILE_ATTRIBUTE_ARCHIVE);
        } while (FindNextFileA(search, &entry));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(search));
        EXPECT_EQ(names, c.names);
    }

    // The folder is found whatever the case of its letters; "dir\." is the folder itself.
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((Upper(m_dos) + "\\SUB.HVD\\.").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(entry.cFileName, "sub.hvd");
    EXPECT_FALSE(FindNextFileA(search, &entry));
    EXPECT_TRUE(FindClose(search));
}

TEST_F(Win32Files, FindWithoutMatchOrFolderFails) {
    MakeFile("e.txt");
    MakeFile("c.hv");
    // Without care this pattern takes exponential time on this name.
    MakeFile(std::string(200, 'a'));
    struct Case {
        std::string pattern;
        DWORD error;
        bool layerOnly = false;  // the layer has drive Z: only
    };
    const std::vector<Case> cases = {
        {m_dos + "\\*.hv?", ERROR_FILE_NOT_FOUND},
        {m_dos + "\\c.hv?", ERROR_FILE_NOT_FOUND},
        {m_dos + "\\*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", ERROR_FILE_NOT_FOUND},
        {m_dos + "\\", ERROR_FILE_NOT_FOUND},
        {m_dos + "\\missing\\*.hv?", ERROR_PATH_NOT_FOUND},
        {m_dos + "\\e.txt\\x\\*", ERROR_PATH_NOT_FOUND},
        // A file where the folder should be is an invalid name.
        {m_dos + "\\e.txt\\*", ERROR_INVALID_NAME},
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
    SetLastError(ERROR_PATH_NOT_FOUND);
    ASSERT_NE(GetTempFileNameA(folder, "module", 0, first), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(GetTempFileNameA(folder, "module", 0, second), 0u);
    EXPECT_STRNE(first, second);
    for (const std::string& name : std::vector<std::string>{first, second}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind(m_dos + "\\mod", 0), 0u);
        // The documented form ends in .TMP; Wine writes .tmp. The digits are in small letters.
        EXPECT_EQ(name.substr(name.size() - 4), kLayer ? ".TMP" : ".tmp");
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", m_dos.size() + 4), name.size() - 4);
        EXPECT_EQ(GetFileAttributesA(name.c_str()), kPlainFile);
    }

    char named[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA(folder, "ab", 0xA1F2, named), 0xA1F2u);
    EXPECT_EQ(std::string(named).substr(0, m_dos.size() + 7), m_dos + "\\aba1f2");
    EXPECT_EQ(Upper(named), Upper(m_dos + "\\aba1f2.TMP"));
    EXPECT_EQ(GetFileAttributesA(named), INVALID_FILE_ATTRIBUTES);

    // The folder as written, found whatever the case of its letters.
    const std::string capitals = Upper(m_dos);
    char made[MAX_PATH];
    ASSERT_NE(GetTempFileNameA(capitals.c_str(), "cap", 0, made), 0u);
    EXPECT_EQ(std::string(made).rfind(capitals + "\\cap", 0), 0u);
    const std::string base = std::string(made).substr(capitals.size() + 1);
    EXPECT_TRUE(fs::exists(m_host + "/" + base)) << base;

    // "The directory name is invalid.", as Windows reports a temporary folder that does not exist,
    // whether the file is to be made or only named.
    for (const UINT unique : {0u, 7u}) {
        SCOPED_TRACE(unique);
        SetLastError(0);
        EXPECT_EQ(GetTempFileNameA((m_dos + "\\missing").c_str(), "mod", unique, named), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    }
    if (kLayer) {
        // Documented: a folder name longer than MAX_PATH - 14 characters fails. Wine cuts the name.
        const std::string deep = m_dos + "\\" + std::string(MAX_PATH - 14 - m_dos.size(), 'd');
        SetLastError(0);
        EXPECT_EQ(GetTempFileNameA(deep.c_str(), "mod", 7, named), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    }
}

TEST(Win32TempPath, AFolderLongerThanMaxPathFails) {
    // The folder with its final separator: MAX_PATH characters at most, as documented
    // ("The maximum possible return value is MAX_PATH+1"); Wine allows one fewer.
    struct Case {
        size_t length;
        DWORD result;  // with a buffer too small
        bool layerOnly = false;
    };
    const std::vector<Case> cases = {
        {MAX_PATH - 1, MAX_PATH},
        {MAX_PATH, MAX_PATH + 1, true},
        {MAX_PATH + 1, 0},
        {MAX_PATH + 40, 0},
    };
    for (const Case& c : cases) {
        if (c.layerOnly && !kLayer) {
            continue;
        }
        SCOPED_TRACE(c.length);
        const ScopedVariable tmp("TMP", "Z:\\" + std::string(c.length - 4, 't'));
        char small[8];
        SetLastError(0);
        EXPECT_EQ(GetTempPathA(sizeof small, small), c.result);
        if (c.result == 0) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
        }
    }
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

// Text mode is the host's: the bytes pass as they are, carriage returns and Ctrl-Z included. The
// Windows C runtime would write "\r\n" for "\n" and end a read at Ctrl-Z; that is its own text
// format, which the Windows tests expect of plain fopen (AsTextFile), not a call of the Windows API.
TEST_F(Win32Files, StreamsKeepTheHostsTextFormat) {
    const std::string text = "a\r\nb\032c\n";
    FILE* out = OpenFileStreamA((m_dos + "\\text.txt").c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), out), text.size());
    std::fclose(out);
    EXPECT_EQ(testsupport::ReadFile(m_host + "/text.txt"), text);

    // Found whatever the case of its letters, as Windows finds it.
    FILE* in = OpenFileStreamA((m_dos + "\\TEXT.TXT").c_str(), "r");
    ASSERT_NE(in, nullptr);
    std::string read;
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        read += static_cast<char>(c);
    }
    std::fclose(in);
    EXPECT_EQ(read, text);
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
