/*
 * Tests the registry emulation, which loads the export file named by WIN32_COMPAT_REGISTRY and
 * answers RegOpenKeyExW, RegQueryValueExW, RegEnumKeyExW and RegCloseKey from it. The fixture
 * writes a file for each test and points the variable at it. Pointing it elsewhere and opening
 * again loads the new file, while keys already open keep the tree they came from. The tests cover
 * the 32- and 64-bit views of SOFTWARE, value types and sizes, case-blind ordered enumeration, the
 * file encodings, malformed lines reported on stderr with their line number and an empty registry,
 * depth limits, and ExpandEnvironmentStringsW.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RegistryFile.h"
#include "TestSupport.h"

namespace {

using testsupport::StreamCapture;
using testsupport::TempDir;
using testsupport::WriteFile;

// This export holds a default value, an escaped string, a dword, a multi-string and a binary value
// continued onto a second line. It also has three subkeys written out of order and in mixed case,
// and a WOW6432Node copy whose "Text" is what the 32-bit view sees.
const char EXPORT[] = R"(Windows Registry Editor Version 5.00

; a comment
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Tool]
@="default"
"Text"="a \"quoted\" C:\\path"
"Count"=dword:0000002a
"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00
"Blob"=hex:01,02,\
  03

[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Tool\zeta]
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Tool\Beta]
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Tool\alpha]

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Vendor\Tool]
"Text"="32-bit"
)";

// A registry file of its own for each test.
class Registry : public testing::Test {
protected:
    void SetUp() override { Use(EXPORT); }
    // Unsetting the variable keeps later tests, including those outside this fixture, from seeing
    // a registry file.
    void TearDown() override { unsetenv("WIN32_COMPAT_REGISTRY"); }

    // Writing under a new name lets a test switch files partway through.
    void Use(const std::string& content, const std::string& name = "registry.reg") {
        WriteFile(m_dir.File(name), content);
        setenv("WIN32_COMPAT_REGISTRY", m_dir.File(name).c_str(), 1);
    }

    // Opens a path under HKEY_LOCAL_MACHINE and gives nullptr on any failure; the error code is
    // passed back through error only when a pointer is given.
    static HKEY Open(const wchar_t* path, REGSAM sam = KEY_READ, LONG* error = nullptr) {
        HKEY key = nullptr;
        const LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, sam, &key);
        if (error != nullptr) {
            *error = result;
        }
        return result == ERROR_SUCCESS ? key : nullptr;
    }

    // The first call passes no buffer and only learns the size; the second reads the data. An
    // absent value gives "<missing>", so the comparison fails with a readable message.
    static std::wstring Text(HKEY key, const wchar_t* name) {
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            return L"<missing>";
        }
        std::vector<BYTE> buffer(size, 0);
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, buffer.data(), &size), ERROR_SUCCESS);
        // UTF-16LE up to the terminator, as Windows keeps texts
        std::wstring text;
        // Each pair of bytes is one unit, low byte first: 0x41,0x00 gives 'A'. The loop stops at a
        // zero pair or when fewer than two bytes remain, so an odd last byte is dropped.
        for (size_t at = 0; at + 1 < size && (buffer[at] | buffer[at + 1]) != 0; at += 2) {
            text += static_cast<wchar_t>(buffer[at] | (buffer[at + 1] << 8));
        }
        return text;
    }

    struct ValueBytes {
        const wchar_t* name;
        std::vector<BYTE> bytes;
    };
    // The data of each value of HKEY_CURRENT_USER\T, byte for byte.
    static void ExpectBytesUnderT(const std::vector<ValueBytes>& values) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"T", 0, KEY_READ, &key), ERROR_SUCCESS);
        for (const ValueBytes& value : values) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(value.name)));
            // The 64-byte buffer is filled with 0xEE. After the call, size holds the number of
            // bytes written, and cutting the buffer to it lets the comparison catch a wrong length
            // as well as wrong content.
            DWORD size = 64;
            std::vector<BYTE> data(size, 0xEE);
            EXPECT_EQ(RegQueryValueExW(key, value.name, nullptr, nullptr, data.data(), &size), ERROR_SUCCESS);
            data.resize(size);
            EXPECT_EQ(data, value.bytes);
        }
        RegCloseKey(key);
    }

    TempDir m_dir;
};

TEST_F(Registry, ViewsSeeTheirOwnSoftwareBranch) {
    // With no view flag the 64-bit branch applies; KEY_WOW64_32KEY reads the WOW6432Node copy.
    const struct {
        REGSAM view;
        const wchar_t* text;
    } cases[] = {{KEY_WOW64_64KEY, L"a \"quoted\" C:\\path"},
                 {KEY_WOW64_32KEY, L"32-bit"},
                 {0, L"a \"quoted\" C:\\path"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.view);
        // The path is in mixed case on purpose, so lookups of keys and value names must ignore
        // case.
        HKEY key = Open(L"software\\VENDOR\\tool", KEY_READ | test.view);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(Text(key, L"text"), test.text);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    LONG error = 0;
    // The 32-bit branch has no zeta, so a subkey of the 64-bit branch cannot be reached through
    // it.
    EXPECT_EQ(Open(L"SOFTWARE\\Vendor\\Tool\\zeta", KEY_READ | KEY_WOW64_32KEY, &error), nullptr);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    // Only read access is granted; asking for KEY_ALL_ACCESS gives ERROR_ACCESS_DENIED.
    EXPECT_EQ(Open(L"SOFTWARE\\Vendor\\Tool", KEY_ALL_ACCESS, &error), nullptr);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

TEST_F(Registry, ValuesKeepTheirTypesAndSizes) {
    HKEY key = Open(L"SOFTWARE\\Vendor\\Tool");
    ASSERT_NE(key, nullptr);
    // A null name and an empty name both reach the @ default value.
    EXPECT_EQ(Text(key, nullptr), L"default");
    EXPECT_EQ(Text(key, L""), L"default");

    DWORD type = 0;
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"Count", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    ASSERT_EQ(size, 4u);
    DWORD count = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Count", nullptr, nullptr, reinterpret_cast<LPBYTE>(&count), &size),
              ERROR_SUCCESS);
    // dword:0000002a is hexadecimal, so the value is 42.
    EXPECT_EQ(count, 42u);

    ASSERT_EQ(RegQueryValueExW(key, L"Blob", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 3u);
    BYTE small[2] = {};
    DWORD smallSize = sizeof small;
    // A 2-byte buffer for the 3-byte value gives ERROR_MORE_DATA, and the size is set to what is
    // needed.
    EXPECT_EQ(RegQueryValueExW(key, L"Blob", nullptr, nullptr, small, &smallSize), ERROR_MORE_DATA);
    EXPECT_EQ(smallSize, 3u);

    ASSERT_EQ(RegQueryValueExW(key, L"Multi", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(size, 10u);  // a, NUL, b, NUL, NUL in 16-bit units

    ASSERT_EQ(RegQueryValueExW(key, L"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // The size counts the terminator: 18 characters plus one makes 19 units, or 38 bytes.
    EXPECT_EQ(size, (std::wstring(L"a \"quoted\" C:\\path").size() + 1) * 2);

    // Null type, data and size pointers are accepted; an absent value gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Registry, SubKeysEnumerateWithoutCaseAndReportShortBuffers) {
    HKEY key = Open(L"SOFTWARE\\Vendor\\Tool");
    ASSERT_NE(key, nullptr);
    std::vector<std::wstring> names;
    wchar_t name[16];
    DWORD index = 0;
    for (;; ++index) {
        // length is reset on each round because the call overwrites it with the name length,
        // terminator not counted.
        DWORD length = 16;
        const LONG result = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS) {
            EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
            break;
        }
        EXPECT_EQ(length, std::wstring(name).size());
        names.push_back(name);
    }
    // The file lists zeta, Beta, alpha, but enumeration sorts names without regard to case.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"alpha", L"Beta", L"zeta"}));
    DWORD length = 5;  // "alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(key);
}

TEST_F(Registry, HandlesAreCheckedAndOutliveAReload) {
    HKEY key = Open(L"SOFTWARE\\Vendor\\Tool");
    ASSERT_NE(key, nullptr);
    // Pointing the variable at another file makes the next open load that file.
    Use("Windows Registry Editor Version 5.00\r\n", "other.reg");
    EXPECT_EQ(Open(L"SOFTWARE\\Vendor\\Tool"), nullptr);      // the new file has no such key
    EXPECT_EQ(Text(key, L"Text"), L"a \"quoted\" C:\\path");  // the open key keeps what it was opened in
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A second close of the same handle is refused with ERROR_INVALID_HANDLE, and so is any later
    // use of it.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(key, L"Text", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    // Closing a predefined root succeeds.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(Registry, Utf16ExportAsTheEditorWritesIt) {
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Tool]\r\n"
        "\"Name\"=\"Gr\xC3\xBC\xC3\x9F"
        "e\"\r\n";
    const std::wstring wide =
        L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Tool]\r\n"
        L"\"Name\"=\"Gr\u00fc\u00dfe\"\r\n";
    // A byte-order mark FF FE is followed by each unit, low byte first, which is the UTF-16LE form
    // the registry editor writes.
    std::string utf16 = "\xFF\xFE";
    for (const wchar_t c : wide) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>((c >> 8) & 0xFF);
    }
    // The same export is read as UTF-16LE, as UTF-8 and as UTF-8 with its mark, and each must give
    // the same text.
    for (const std::string& content : {utf16, text, "\xEF\xBB\xBF" + text}) {
        // The size in the name gives each form a file name of its own.
        Use(content, "unicode" + std::to_string(content.size()) + ".reg");
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Tool", 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(Text(key, L"Name"), L"Gr\u00fc\u00dfe");
        RegCloseKey(key);
    }
}

// A key path of the given depth below HKEY_CURRENT_USER, every level named "k".
std::string DeepKey(size_t depth) {
    std::string path = "HKEY_CURRENT_USER";
    for (size_t level = 0; level < depth; ++level) {
        path += "\\k";
    }
    return path;
}

struct MalformedCase {
    const char* what;
    std::string lines;  // after the header and a good key with a value (lines 1 to 3)
    int line;           // the line reported
    const char* problem;
};

TEST_F(Registry, AFileWithALineThatCannotBeReadIsReportedByLineAndLeavesTheRegistryEmpty) {
    const std::vector<MalformedCase> cases = {
        {"type of 17 digits", "@=hex(11111111111111111):00\n", 4, "malformed value line"},
        {"type of 16 digits", "@=hex(ffffffffffffffff):00\n", 4, "malformed value line"},
        {"type of 9 digits beyond 32 bits", "@=hex(100000002):41,00\n", 4, "malformed value line"},
        {"type without digits", "@=hex():41,00\n", 4, "malformed value line"},
        {"dword beyond 32 bits", "\"Bad\"=dword:100000000\n", 4, "malformed value line"},
        {"unknown data kind", "\"Bad\"=word:1\n", 4, "malformed value line"},
        {"odd hex digit count", "\"Bad\"=hex:0\n", 4, "malformed value line"},
        {"continued hex list, reported at its first line", "\"Bad\"=hex:01,\\\n  zz\n", 4,
         "malformed value line"},
        {"unterminated name", "\"Bad=\"1\"\n", 4, "malformed value line"},
        {"unknown root", "[NOWHERE\\B]\n", 4, "key outside the predefined roots"},
        {"unclosed key line", "[HKEY_LOCAL_MACHINE\\B\n", 4, "malformed key line"},
        {"key of 513 levels", "\n[" + DeepKey(513) + "]\n", 5, "key deeper than 512 levels"},
        {"key of 300,000 levels", "[" + DeepKey(300000) + "]\n", 4, "key deeper than 512 levels"},
    };
    for (const MalformedCase& test : cases) {
        SCOPED_TRACE(test.what);
        StreamCapture err(stderr);
        // Key A before the bad line and key C after it show that nothing from the file is kept and
        // that reading goes no further.
        Use("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"Good\"=\"1\"\n" + test.lines +
                "[HKEY_LOCAL_MACHINE\\C]\n",
            "bad.reg");
        EXPECT_EQ(Open(L"A"), nullptr);  // nothing of the file, not even what came before
        EXPECT_EQ(Open(L"C"), nullptr);
        const std::string reported = err.Text();
        EXPECT_EQ(reported, "win32compat: " + m_dir.File("bad.reg") + ":" + std::to_string(test.line) + ": " +
                                test.problem + "; the registry is empty\n");
    }
}

TEST_F(Registry, ValueOutsideAKeyIsReportedAsTheFileIsRead) {
    StreamCapture err(stderr);
    Use("REGEDIT4\n\"Lost\"=\"x\"\n[HKEY_LOCAL_MACHINE\\A]\n");
    EXPECT_EQ(Open(L"A"), nullptr);
    EXPECT_NE(err.Text().find("registry.reg:2: value outside a key; the registry is empty"),
              std::string::npos);
}

TEST_F(Registry, TypesUpTo32BitsAndKeysUpTo512LevelsAreRead) {
    StreamCapture err(stderr);
    // 512 levels is the deepest key read, ffffffff is the largest type, and extra leading zeros
    // still read 00000000002 as type 2, REG_EXPAND_SZ.
    Use("Windows Registry Editor Version 5.00\n[" + DeepKey(512) +
        "]\n\"Top\"=hex(ffffffff):01\n\"Padded\"=hex(00000000002):41,00\n");
    HKEY key = nullptr;
    std::wstring path;
    // The built path ends in a backslash, and the open still reaches the 512th level.
    for (int level = 0; level < 512; ++level) {
        path += L"k\\";
    }
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const auto& [name, type] : {std::pair{L"Top", 0xFFFFFFFFu}, std::pair{L"Padded", REG_EXPAND_SZ}}) {
        DWORD found = 0;
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &found, nullptr, nullptr), ERROR_SUCCESS);
        EXPECT_EQ(found, type);
    }
    RegCloseKey(key);
    // A file inside every limit reports nothing.
    EXPECT_EQ(err.Text(), "");
}

TEST_F(Registry, TextsAreTheUtf16BytesWindowsKeeps) {
    Use("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\T]\n"
        "\"Quoted\"=\"A\xC3\xBC\xF0\x9F\x98\x80\"\n"  // A, u-umlaut, U+1F600
        "\"Unterminated\"=hex(2):25,00,41,00\n"       // kept as the file gives it
        "\"Odd\"=hex(1):41,00,42\n");
    // The quoted UTF-8 text becomes UTF-16 with a terminator, U+1F600 giving the surrogate pair
    // D83D DE00, low byte first. hex(2) and hex(1) data are kept exactly as given, even without a
    // terminator or with an odd length.
    ExpectBytesUnderT({
        {L"Quoted", {0x41, 0x00, 0xFC, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}},
        {L"Unterminated", {0x25, 0x00, 0x41, 0x00}},
        {L"Odd", {0x41, 0x00, 0x42}},
    });
}

// The older format writes the texts of hex(N) values in single bytes; Windows keeps them widened.
TEST_F(Registry, SingleByteTextsOfTheOlderFormatAreWidened) {
    Use("REGEDIT4\n[HKEY_CURRENT_USER\\T]\n"
        "\"Plain\"=hex(1):41,42,00\n"
        "\"Expand\"=hex(2):25,41,25,5c,78,00\n"
        "\"List\"=hex(7):61,00,62,00,00\n"
        "\"Binary\"=hex:41,42\n"
        "\"Quoted\"=\"A\"\n");
    // Each byte of a text type's hex data becomes one 16-bit unit, so 61,00,62,00,00 becomes a,
    // NUL, b, NUL, NUL. Binary data is unchanged, and a quoted string gains its terminator.
    ExpectBytesUnderT({
        {L"Plain", {0x41, 0x00, 0x42, 0x00, 0x00, 0x00}},
        {L"Expand", {0x25, 0x00, 0x41, 0x00, 0x25, 0x00, 0x5C, 0x00, 0x78, 0x00, 0x00, 0x00}},
        {L"List", {0x61, 0x00, 0x00, 0x00, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {L"Binary", {0x41, 0x42}},
        {L"Quoted", {0x41, 0x00, 0x00, 0x00}},
    });
}

TEST_F(Registry, EveryIndexOfAManySubKeysGivesItsNameInOrder) {
    std::string file = "Windows Registry Editor Version 5.00\n";
    std::vector<std::wstring> expected;
    const int count = 5000;
    for (int i = count - 1; i >= 0; --i) {  // written in reverse, enumerated in order
        char name[16];
        // Names alternate between the prefixes e and E before five digits, as in e00000 and
        // E00001. Ordering without case therefore matches numeric order, while ordering with case
        // would not.
        std::snprintf(name, sizeof name, "%c%05d", i % 2 == 0 ? 'e' : 'E', i);
        file += std::string("[HKEY_CURRENT_USER\\Many\\") + name + "]\n";
    }
    for (int i = 0; i < count; ++i) {
        wchar_t name[16];
        std::swprintf(name, 16, L"%lc%05d", i % 2 == 0 ? L'e' : L'E', i);
        expected.push_back(name);
    }
    Use(file);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Many", 0, KEY_READ, &key), ERROR_SUCCESS);
    // Out of order on purpose: an index is a position, not a step of a walk.
    for (const DWORD index : {DWORD{count - 1}, DWORD{0}, DWORD{count / 2}, DWORD{1}}) {
        wchar_t name[16];
        DWORD length = 16;
        ASSERT_EQ(RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::wstring(name), expected[index]);
    }
    for (DWORD index = 0; index < count; ++index) {
        wchar_t name[16];
        DWORD length = 16;
        ASSERT_EQ(RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(std::wstring(name), expected[index]) << index;
    }
    wchar_t name[16];
    DWORD length = 16;
    // An index equal to the count is one past the last subkey.
    EXPECT_EQ(RegEnumKeyExW(key, count, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST(RegistryTreeLifetime, AKeyChainOfAnyDepthIsFreedWithoutExhaustingTheStack) {
    // The tree is built directly through the subKeys maps, one child named k at each of 300000
    // levels, with no file involved.
    auto top = std::make_unique<win32compat::RegistryKey>();
    win32compat::RegistryKey* key = top.get();
    for (int level = 0; level < 300000; ++level) {
        auto& child = key->subKeys[L"k"];
        child = std::make_unique<win32compat::RegistryKey>();
        key = child.get();
    }
    key->values[L"Deepest"].type = REG_SZ;
    top.reset();  // a recursive destructor overflows the stack here
    EXPECT_EQ(top, nullptr);
}

TEST_F(Registry, NoFileOrNoExportMeansAnEmptyRegistry) {
    StreamCapture err(stderr);
    // A file without the header reports "not a registry export file", and a missing file reports
    // "cannot read the registry file"; both leave the registry empty.
    Use("just text\n");
    EXPECT_EQ(Open(L"SOFTWARE"), nullptr);
    setenv("WIN32_COMPAT_REGISTRY", m_dir.File("missing.reg").c_str(), 1);
    EXPECT_EQ(Open(L"SOFTWARE"), nullptr);
    unsetenv("WIN32_COMPAT_REGISTRY");
    LONG error = 0;
    // With the variable unset, opening a key fails with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(Open(L"SOFTWARE", KEY_READ, &error), nullptr);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    HKEY root = nullptr;
    // A null subkey path opens the root itself, even in an empty registry.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &root), ERROR_SUCCESS);
    RegCloseKey(root);
    const std::string reported = err.Text();
    EXPECT_NE(reported.find("not a registry export file"), std::string::npos) << reported;
    EXPECT_NE(reported.find("cannot read the registry file"), std::string::npos) << reported;
}

TEST(ExpandEnvironment, ReferencesExpandAndUnknownNamesStay) {
    setenv("CARSIM_EXPAND_TEST", "C:\\Tools", 1);
    const struct {
        const wchar_t* source;
        const wchar_t* expanded;
    } cases[] = {
        {L"%CARSIM_EXPAND_TEST%\\x", L"C:\\Tools\\x"},
        {L"%carsim_expand_test%", L"C:\\Tools"},  // names compare without case
        {L"%NO_SUCH_VARIABLE_HERE%\\x", L"%NO_SUCH_VARIABLE_HERE%\\x"},
        {L"100% sure", L"100% sure"},
        {L"%%", L"%%"},
        {L"", L""},
    };
    for (const auto& test : cases) {
        // With no buffer, the call returns the units needed, terminator included.
        const DWORD needed = ExpandEnvironmentStringsW(test.source, nullptr, 0);
        EXPECT_EQ(needed, std::wstring(test.expanded).size() + 1);
        std::vector<wchar_t> buffer(needed, L'?');
        EXPECT_EQ(ExpandEnvironmentStringsW(test.source, buffer.data(), needed), needed);
        EXPECT_EQ(std::wstring(buffer.data()), test.expanded);
    }
    wchar_t small[4] = {L'k', L'e', L'p', L't'};
    // "C:\Tools" is 8 units plus a terminator, so 9 is returned, and the 4-unit buffer is left as
    // it was.
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%CARSIM_EXPAND_TEST%", small, 4), 9u);
    EXPECT_EQ(small[0], L'k');  // too small: nothing written
    unsetenv("CARSIM_EXPAND_TEST");
}

}  // namespace
