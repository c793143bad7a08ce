#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using testsupport::StreamCapture;
using testsupport::TempDir;
using testsupport::WriteFile;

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
    void TearDown() override { unsetenv("WIN32_COMPAT_REGISTRY"); }

    void Use(const std::string& content, const std::string& name = "registry.reg") {
        WriteFile(m_dir.File(name), content);
        setenv("WIN32_COMPAT_REGISTRY", m_dir.File(name).c_str(), 1);
    }

    static HKEY Open(const wchar_t* path, REGSAM sam = KEY_READ, LONG* error = nullptr) {
        HKEY key = nullptr;
        const LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, sam, &key);
        if (error != nullptr) {
            *error = result;
        }
        return result == ERROR_SUCCESS ? key : nullptr;
    }

    static std::wstring Text(HKEY key, const wchar_t* name) {
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            return L"<missing>";
        }
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
        EXPECT_EQ(
            RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer.data()), &size),
            ERROR_SUCCESS);
        return buffer.data();
    }

    TempDir m_dir;
};

TEST_F(Registry, ViewsSeeTheirOwnSoftwareBranch) {
    const struct {
        REGSAM view;
        const wchar_t* text;
    } cases[] = {{KEY_WOW64_64KEY, L"a \"quoted\" C:\\path"},
                 {KEY_WOW64_32KEY, L"32-bit"},
                 {0, L"a \"quoted\" C:\\path"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.view);
        HKEY key = Open(L"software\\VENDOR\\tool", KEY_READ | test.view);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(Text(key, L"text"), test.text);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    LONG error = 0;
    EXPECT_EQ(Open(L"SOFTWARE\\Vendor\\Tool\\zeta", KEY_READ | KEY_WOW64_32KEY, &error), nullptr);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(L"SOFTWARE\\Vendor\\Tool", KEY_ALL_ACCESS, &error), nullptr);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

TEST_F(Registry, ValuesKeepTheirTypesAndSizes) {
    HKEY key = Open(L"SOFTWARE\\Vendor\\Tool");
    ASSERT_NE(key, nullptr);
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
    EXPECT_EQ(count, 42u);

    ASSERT_EQ(RegQueryValueExW(key, L"Blob", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 3u);
    BYTE small[2] = {};
    DWORD smallSize = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, L"Blob", nullptr, nullptr, small, &smallSize), ERROR_MORE_DATA);
    EXPECT_EQ(smallSize, 3u);

    ASSERT_EQ(RegQueryValueExW(key, L"Multi", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(size, 5 * sizeof(wchar_t));  // a, NUL, b, NUL, NUL

    ASSERT_EQ(RegQueryValueExW(key, L"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, (std::wstring(L"a \"quoted\" C:\\path").size() + 1) * sizeof(wchar_t));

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
        DWORD length = 16;
        const LONG result = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS) {
            EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
            break;
        }
        EXPECT_EQ(length, std::wstring(name).size());
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"alpha", L"Beta", L"zeta"}));
    DWORD length = 5;  // "alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(key);
}

TEST_F(Registry, HandlesAreCheckedAndOutliveAReload) {
    HKEY key = Open(L"SOFTWARE\\Vendor\\Tool");
    ASSERT_NE(key, nullptr);
    Use("Windows Registry Editor Version 5.00\r\n", "other.reg");
    EXPECT_EQ(Open(L"SOFTWARE\\Vendor\\Tool"), nullptr);      // the new file has no such key
    EXPECT_EQ(Text(key, L"Text"), L"a \"quoted\" C:\\path");  // the open key keeps what it was opened in
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(key, L"Text", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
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
    std::string utf16 = "\xFF\xFE";
    for (const wchar_t c : wide) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>((c >> 8) & 0xFF);
    }
    for (const std::string& content : {utf16, text, "\xEF\xBB\xBF" + text}) {
        Use(content, "unicode" + std::to_string(content.size()) + ".reg");
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Tool", 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(Text(key, L"Name"), L"Gr\u00fc\u00dfe");
        RegCloseKey(key);
    }
}

TEST_F(Registry, UnreadableLinesAreReportedAndSkipped) {
    StreamCapture err(stderr);
    Use("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"Good\"=\"1\"\n\"Bad\"=word:1\n"
        "[NOWHERE\\B]\n\"Lost\"=\"x\"\n");
    HKEY key = Open(L"A");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(Text(key, L"Good"), L"1");
    EXPECT_EQ(Text(key, L"Bad"), L"<missing>");
    RegCloseKey(key);
    const std::string reported = err.Text();
    EXPECT_NE(reported.find("registry.reg:4: malformed value line"), std::string::npos) << reported;
    EXPECT_NE(reported.find("registry.reg:5: key outside the predefined roots"), std::string::npos)
        << reported;
    EXPECT_NE(reported.find("registry.reg:6: value outside a key"), std::string::npos) << reported;
}

TEST_F(Registry, NoFileOrNoExportMeansAnEmptyRegistry) {
    StreamCapture err(stderr);
    Use("just text\n");
    EXPECT_EQ(Open(L"SOFTWARE"), nullptr);
    setenv("WIN32_COMPAT_REGISTRY", m_dir.File("missing.reg").c_str(), 1);
    EXPECT_EQ(Open(L"SOFTWARE"), nullptr);
    unsetenv("WIN32_COMPAT_REGISTRY");
    LONG error = 0;
    EXPECT_EQ(Open(L"SOFTWARE", KEY_READ, &error), nullptr);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    HKEY root = nullptr;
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
        const DWORD needed = ExpandEnvironmentStringsW(test.source, nullptr, 0);
        EXPECT_EQ(needed, std::wstring(test.expanded).size() + 1);
        std::vector<wchar_t> buffer(needed, L'?');
        EXPECT_EQ(ExpandEnvironmentStringsW(test.source, buffer.data(), needed), needed);
        EXPECT_EQ(std::wstring(buffer.data()), test.expanded);
    }
    wchar_t small[4] = {L'k', L'e', L'p', L't'};
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%CARSIM_EXPAND_TEST%", small, 4), 9u);
    EXPECT_EQ(small[0], L'k');  // too small: nothing written
    unsetenv("CARSIM_EXPAND_TEST");
}

}  // namespace
