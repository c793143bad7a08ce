/*
 * Tests CHalvUIRegKey against a registry that exists only as an exported .reg text: each fixture
 * writes that text into a temporary directory and names it in WIN32_COMPAT_REGISTRY.
 * RegistryKeyTest writes one fixed export in SetUp, along with the variable that its expandable
 * values refer to, and clears both in TearDown. RegistryKeyFile instead writes a new export on
 * each call to Use, so one test can try many layouts. The tests cover how a name splits into root
 * and subkey, how Open settles on a registry view, the order in which subkeys are enumerated, how
 * values of any type come back as text, and exactly which failures leave entries in a LogRecorder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHalvUIRegKey.h"
#include "InstallerTestSupport.h"

namespace {

using installertest::LogRecorder;
using testsupport::TempDir;
using testsupport::WriteFile;

// A registry of its own for each test.
class RegistryKeyTest : public testing::Test {
protected:
    // The export is written before the variable points at it, so the registry that any later key
    // reads is complete.
    void SetUp() override {
        // Expand and Plain hold the same text, one as an expandable value and one as a plain
        // string, so the value test can show that only the first is expanded. The subkeys are
        // listed out of order so that enumeration has to sort them. Only32 sits under WOW6432Node,
        // which makes it visible in the 32-bit view alone.
        WriteFile(m_dir.File("registry.reg"), R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Acme]
@="default"
"Empty"=""
"Nothing"=hex:
"Expand"=hex(2):25,00,43,00,41,00,52,00,53,00,49,00,4d,00,5f,00,52,00,4f,00,4f,00,54,00,25,00,5c,00,78,00,00,00
"Number"=dword:00000041
"Plain"="%CARSIM_ROOT%\\x"

[HKEY_LOCAL_MACHINE\SOFTWARE\Acme\beta]
[HKEY_LOCAL_MACHINE\SOFTWARE\Acme\Alpha]
[HKEY_LOCAL_MACHINE\SOFTWARE\Acme\_under]
[HKEY_LOCAL_MACHINE\SOFTWARE\Acme\Gamma]

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Only32]
"Where"="32"
)");
        // The final 1 makes setenv overwrite a value left over from an earlier test.
        setenv("WIN32_COMPAT_REGISTRY", m_dir.File("registry.reg").c_str(), 1);
        // This is the variable the Expand value names; the test expects it to read back as
        // C:\Root\x.
        setenv("CARSIM_ROOT", "C:\\Root", 1);
    }
    // Both variables are removed so that the RegistryKeyFile tests, which set neither in SetUp,
    // start without them.
    void TearDown() override {
        unsetenv("WIN32_COMPAT_REGISTRY");
        unsetenv("CARSIM_ROOT");
    }

    TempDir m_dir;
};

// name is the input, row is the root index ExtractKeyName should return, subKey is what should
// remain of name afterwards, and invalid says whether one log entry is expected.
struct KeyNameCase {
    const char* name;
    int row;
    const char* subKey;
    bool invalid;
};

// The root is matched by its long or short name with case ignored, and only one trailing backslash
// is dropped: "HKLM\A\\" leaves "A\". "HKLMX\Bar" shows that the prefix must end at a backslash or
// at the end of the text. An unknown prefix returns row 0, leaves the name whole, and logs once
// with sysError -1.
TEST(RegistryKeyName, RootIsSplitOffByLongOrShortNameWithoutCase) {
    const KeyNameCase cases[] = {
        {"hklm\\Software\\Acme\\", 2, "Software\\Acme", false},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE", 2, "SOFTWARE", false},
        {"HKEY_CURRENT_USER", 1, "", false},
        {"hkcr\\.txt", 0, ".txt", false},
        {"HKU\\S-1-5-18", 3, "S-1-5-18", false},
        {"HKPD\\x", 4, "x", false},
        {"Hkey_Current_Config\\System", 5, "System", false},
        {"HKDD", 6, "", false},
        {"HKLM\\A\\\\", 2, "A\\", false},
        {"FOO\\Bar", 0, "FOO\\Bar", true},
        {"HKLMX\\Bar", 0, "HKLMX\\Bar", true},
    };
    for (const KeyNameCase& test : cases) {
        SCOPED_TRACE(test.name);
        LogRecorder log;
        wxString name = test.name;
        // ExtractKeyName rewrites its argument in place, so name is checked after the call.
        EXPECT_EQ(CHalvUIRegKey::ExtractKeyName(name), test.row);
        EXPECT_EQ(name, test.subKey);
        if (test.invalid) {
            ASSERT_EQ(log.entries.size(), 1u);
            EXPECT_EQ(log.entries[0].text, "Invalid registry key prefix.");
            EXPECT_EQ(log.entries[0].function, "CHalvUIRegKey::ExtractKeyName");
            EXPECT_EQ(log.entries[0].sysError, -1);
        } else {
            EXPECT_TRUE(log.entries.empty());
        }
    }
}

// The constructor only splits the name. The handle stays null, access and the last error stay 0,
// and the view starts as REGVIEW_64_THEN_32, so no registry work happens before Exists or Open.
TEST(RegistryKeyName, ConstructionTakesTheRootAndOpensNothing) {
    CHalvUIRegKey key("HKLM\\SOFTWARE\\Acme");
    EXPECT_EQ(key.m_rootKey, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(key.m_subKey, "SOFTWARE\\Acme");
    EXPECT_EQ(key.m_handle, nullptr);
    EXPECT_EQ(key.m_access, 0);
    EXPECT_EQ(key.m_view, REGVIEW_64_THEN_32);
    EXPECT_EQ(key.m_lastError, 0);
}

// Under the default view, Exists finds the 32-bit-only key without changing m_view, and Open is
// the step that settles on REGVIEW_32. Once the view is forced to REGVIEW_64, Exists fails
// silently, but Open fails with ERROR_FILE_NOT_FOUND, logs it, and leaves the view as set.
TEST_F(RegistryKeyTest, KeyOnlyIn32BitViewOpensThereUnlessThe64BitViewIsRequired) {
    {
        LogRecorder log;
        CHalvUIRegKey key("HKEY_LOCAL_MACHINE\\SOFTWARE\\Only32");
        EXPECT_TRUE(key.Exists());
        EXPECT_EQ(key.m_view, REGVIEW_64_THEN_32);
        EXPECT_TRUE(key.Open());
        EXPECT_EQ(key.m_view, REGVIEW_32);
        EXPECT_NE(key.m_handle, nullptr);
        EXPECT_TRUE(key.Open());  // open already: nothing more
        wxString where;
        // The value is read through the handle that was opened in the 32-bit view.
        EXPECT_TRUE(key.QueryValue("Where", where));
        EXPECT_EQ(where, "32");
        EXPECT_TRUE(log.entries.empty());
    }
    LogRecorder log;
    CHalvUIRegKey key("HKEY_LOCAL_MACHINE\\SOFTWARE\\Only32");
    key.m_view = REGVIEW_64;
    EXPECT_FALSE(key.Exists());
    EXPECT_TRUE(log.entries.empty());
    EXPECT_FALSE(key.Open());
    EXPECT_EQ(key.m_lastError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.m_view, REGVIEW_64);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text, "Can't open registry key 'SOFTWARE\\Only32'");
    EXPECT_EQ(log.entries[0].sysError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(log.entries[0].unit, "HalvUIRegKey");
    EXPECT_EQ(log.entries[0].function, "CHalvUIRegKey::Open");
}

// None of these calls log anything, not even for a missing key. A root with no subkey exists, and
// path parts match without regard to case. Exists with an explicit view leaves m_handle null, so
// it does not keep the key open.
TEST_F(RegistryKeyTest, ExistenceOfRootsAndMissingKeysLogsNothing) {
    LogRecorder log;
    EXPECT_TRUE(CHalvUIRegKey("HKEY_CURRENT_USER").Exists());
    EXPECT_TRUE(CHalvUIRegKey("HKLM\\software\\acme").Exists());
    EXPECT_FALSE(CHalvUIRegKey("HKLM\\SOFTWARE\\Missing").Exists());
    CHalvUIRegKey only32("HKLM\\SOFTWARE\\Only32");
    only32.m_view = REGVIEW_32;
    EXPECT_TRUE(only32.Exists());
    EXPECT_EQ(only32.m_handle, nullptr);
    EXPECT_TRUE(log.entries.empty());
}

// GetFirstKey opens the key itself and ignores the 99 passed in. The expected order is what
// comparing upper-cased names gives: "Gamma" comes before "_under" because 'G' is 0x47 and '_' is
// 0x5F. After the last name, index is -1 and m_lastError is still 0.
TEST_F(RegistryKeyTest, SubKeysEnumerateInCaseInsensitiveOrderThenEnd) {
    LogRecorder log;
    CHalvUIRegKey key("HKLM\\SOFTWARE\\Acme");
    wxString name;
    int32_t index = 99;
    std::vector<std::string> names;
    for (bool more = key.GetFirstKey(name, index); more; more = key.GetNextKey(name, index)) {
        names.push_back(name.utf8_string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Gamma", "_under"}));
    // The default view resolves to 64 here because Acme exists in the 64-bit view.
    EXPECT_EQ(key.m_view, REGVIEW_64);  // the view that opened it
    EXPECT_EQ(index, -1);
    EXPECT_EQ(key.m_lastError, 0);
    EXPECT_FALSE(key.GetNextKey(name, index));
    EXPECT_EQ(index, -1);
    // At the end no registry call is made: even a closed key answers without a message.
    EXPECT_TRUE(key.Close());
    EXPECT_FALSE(key.GetNextKey(name, index));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(key.m_lastError, 0);
    EXPECT_TRUE(log.entries.empty());
}

// The failure comes from the implicit Open, so only its message appears, and neither name nor
// index is touched.
TEST_F(RegistryKeyTest, FirstKeyOfAMissingKeyFailsWithTheOpenMessage) {
    LogRecorder log;
    CHalvUIRegKey key("HKLM\\SOFTWARE\\Missing");
    wxString name = "kept";
    int32_t index = 5;
    EXPECT_FALSE(key.GetFirstKey(name, index));
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(index, 5);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Can't open registry key 'SOFTWARE\\Missing'"}));
}

// name is the value name to read; expected is the UTF-8 text QueryValue should produce.
struct ValueCase {
    const char* name;
    const char* expected;
};

// An empty name reads the default value. An empty string and a value with no bytes both give empty
// text, and a DWORD reads as the text its bytes form. Each query overwrites "previous" and clears
// m_lastError.
TEST_F(RegistryKeyTest, ValuesReadAsTextWithExpandableOnesExpanded) {
    const ValueCase cases[] = {
        {"", "default"},                // the default value
        {"Empty", ""},                  // only its terminator
        {"Nothing", ""},                // no data at all
        {"Expand", "C:\\Root\\x"},      // REG_EXPAND_SZ
        {"Plain", "%CARSIM_ROOT%\\x"},  // REG_SZ stays as stored
        {"Number", "A"},                // the bytes of a DWORD taken as text
        {"number", "A"},                // value names compare without case
    };
    LogRecorder log;
    CHalvUIRegKey key("HKLM\\SOFTWARE\\Acme");
    for (const ValueCase& test : cases) {
        SCOPED_TRACE(test.name);
        wxString value = "previous";
        EXPECT_TRUE(key.HasValue(test.name));
        EXPECT_TRUE(key.QueryValue(test.name, value));
        EXPECT_EQ(value, wxString::FromUTF8(test.expected));
        EXPECT_EQ(key.m_lastError, 0);
    }
    EXPECT_TRUE(log.entries.empty());
}

// HasValue reports a missing value with false and no message. QueryValue treats the same case as a
// failure: it leaves the text as it was, stores ERROR_FILE_NOT_FOUND, and logs the full path of
// the value.
TEST_F(RegistryKeyTest, MissingValueIsNoFailureForHasValueButIsForQueryValue) {
    LogRecorder log;
    CHalvUIRegKey key("HKLM\\SOFTWARE\\Acme");
    EXPECT_FALSE(key.HasValue("Missing"));
    EXPECT_TRUE(log.entries.empty());
    wxString value = "kept";
    EXPECT_FALSE(key.QueryValue("Missing", value));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(key.m_lastError, ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text, "Can't read value of 'SOFTWARE\\Acme\\Missing'");
    EXPECT_EQ(log.entries[0].sysError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(log.entries[0].function, "CHalvUIRegKey::QueryValue");
}

// HasValue and QueryValue each try Open again and each log the open failure, which shows that a
// failed Open is not remembered. QueryValue then adds its own read message.
TEST_F(RegistryKeyTest, ReadingAKeyThatCannotBeOpenedGivesTwoMessages) {
    LogRecorder log;
    CHalvUIRegKey key("HKLM\\SOFTWARE\\Missing");
    wxString value = "kept";
    EXPECT_FALSE(key.HasValue("X"));
    EXPECT_FALSE(key.QueryValue("X", value));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Can't open registry key 'SOFTWARE\\Missing'",
                                                     "Can't open registry key 'SOFTWARE\\Missing'",
                                                     "Can't read value of 'SOFTWARE\\Missing\\X'"}));
}

// Closing a key that was never opened succeeds. After an Open, Close nulls the handle and leaves
// no error, and a repeated Close also succeeds, all without logging.
TEST_F(RegistryKeyTest, CloseClearsTheHandleAndAClosedKeyClosesSilently) {
    LogRecorder log;
    CHalvUIRegKey key("HKLM\\SOFTWARE\\Acme");
    EXPECT_TRUE(key.Close());
    ASSERT_TRUE(key.Open());
    EXPECT_TRUE(key.Close());
    EXPECT_EQ(key.m_handle, nullptr);
    EXPECT_EQ(key.m_lastError, 0);
    EXPECT_TRUE(key.Close());
    EXPECT_TRUE(log.entries.empty());
}

// The value is none of the three view constants, so Exists fails silently and Open fails with the
// usual open message only.
TEST_F(RegistryKeyTest, AViewOutsideTheThreeIsRejected) {
    LogRecorder log;
    CHalvUIRegKey key("HKLM\\SOFTWARE\\Acme");
    key.m_view = 2;
    EXPECT_FALSE(key.Exists());
    EXPECT_FALSE(key.Open());
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Can't open registry key 'SOFTWARE\\Acme'"}));
}

}  // namespace

namespace {

// This fixture has no SetUp: each test writes its own export through Use, as often as it needs to.
// A test that sets the root variable also unsets it itself.
class RegistryKeyFile : public testing::Test {
protected:
    void TearDown() override { unsetenv("WIN32_COMPAT_REGISTRY"); }

    // The file is replaced as a whole, so a key constructed after each call sees only the newest
    // content.
    void Use(const std::string& content) const {
        WriteFile(m_dir.File("registry.reg"), content);
        setenv("WIN32_COMPAT_REGISTRY", m_dir.File("registry.reg").c_str(), 1);
    }

    TempDir m_dir;
};

// The name buffer holds 520 characters including the terminator. A 519-character name fits, but
// the 520-character one fails with ERROR_MORE_DATA. The keys sort as f…, t…, z.
TEST_F(RegistryKeyFile, SubKeyNamesFillTheBufferOf520CharactersUpToItsTerminator) {
    const std::string fits(519, 'f');
    const std::string tooLong(520, 't');
    Use("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Keys\\" + fits +
        "]\n[HKEY_CURRENT_USER\\Keys\\" + tooLong + "]\n[HKEY_CURRENT_USER\\Keys\\z]\n");
    LogRecorder log;
    CHalvUIRegKey key("HKCU\\Keys");
    wxString name = "kept";
    int32_t index = 0;
    ASSERT_TRUE(key.GetFirstKey(name, index));
    EXPECT_EQ(name, fits);
    EXPECT_TRUE(log.entries.empty());

    name = "kept";
    // The failed step leaves name as it was but still advances index to 2, so the next call reads
    // "z".
    EXPECT_FALSE(key.GetNextKey(name, index));
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(index, 2);
    EXPECT_EQ(key.m_lastError, ERROR_MORE_DATA);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text, "Can't enumerate subkeys of key 'Keys'");
    EXPECT_EQ(log.entries[0].sysError, ERROR_MORE_DATA);
    EXPECT_EQ(log.entries[0].function, "CHalvUIRegKey::GetNextKey");

    EXPECT_TRUE(key.GetNextKey(name, index));  // the walk can go on past it
    EXPECT_EQ(name, "z");
}

// text is the wide string QueryValue should return for that data.
struct TypedValueCase {
    const char* data;  // as the export writes it after the equals sign
    const wchar_t* text;
};

// Whatever the type, the bytes are read as little-endian 16-bit units up to the first zero unit or
// the end, and an odd last byte is dropped. For example, dword:00420041 is stored as 41 00 42 00,
// which gives "AB".
TEST_F(RegistryKeyFile, ValuesOfEveryTypeReadAsUtf16UpToTheFirstZeroUnitOrTheEnd) {
    const TypedValueCase cases[] = {
        {"dword:00420041", L"AB"},                       // 41 00 42 00
        {"dword:00000041", L"A"},                        // 41 00 00 00
        {"hex:43,00,3a,00,5c,00,41,00", L"C:\\A"},       // binary without a terminator
        {"hex:41,00,42", L"A"},                          // an odd last byte is no unit
        {"hex:41", L""},                                 // one byte: no unit at all
        {"hex:41,00", L"A"},                             // one unit, no terminator
        {"hex:", L""},                                   // no bytes at all
        {"hex:41,00,00,00,42,00", L"A"},                 // stops at the zero unit
        {"hex:41,01,00,00", L"\u0141"},                  // the high byte counts: 16-bit units
        {"hex(7):61,00,00,00,62,00,00,00,00,00", L"a"},  // the first text of a list
        {"hex(b):41,00,42,00,43,00,44,00", L"ABCD"},     // a QWORD's eight bytes
        {"hex(1):3d,d8,00,de,21,00", L"\U0001F600!"},    // a surrogate pair is one character
        {"hex(2):41,00,42,00,43,00", L"ABC"},            // expandable, without a terminator
        {"\"Gr\xC3\xBC\xC3\x9F"
         "e\"",
         L"Gr\u00fc\u00dfe"},  // a plain text
    };
    for (const TypedValueCase& test : cases) {
        SCOPED_TRACE(test.data);
        // Each case gets a fresh export with a single value V under HKCU\T, and a new key is built
        // to read it.
        Use(std::string("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\T]\n\"V\"=") + test.data +
            "\n");
        LogRecorder log;
        CHalvUIRegKey key("HKCU\\T");
        wxString value = "previous";
        EXPECT_TRUE(key.QueryValue("V", value));
        EXPECT_EQ(value, wxString(test.text));
        EXPECT_TRUE(log.entries.empty());
    }
}

// reference is the text as UTF-16 hex followed by one zero unit. Only type 2 is expanded; every
// other type, including the unusual 102 and ffffffff, comes back exactly as stored.
TEST_F(RegistryKeyFile, OnlyExpandableTextsAreExpanded) {
    setenv("CARSIM_ROOT", "C:\\Root", 1);
    const std::string reference = installertest::Utf16Hex("%CARSIM_ROOT%\\x") + ",00,00";
    const struct {
        const char* type;
        const char* expected;
    } cases[] = {
        {"2", "C:\\Root\\x"},  // REG_EXPAND_SZ
        {"0", "%CARSIM_ROOT%\\x"},   {"1", "%CARSIM_ROOT%\\x"},
        {"3", "%CARSIM_ROOT%\\x"},   {"4", "%CARSIM_ROOT%\\x"},
        {"5", "%CARSIM_ROOT%\\x"},   {"6", "%CARSIM_ROOT%\\x"},
        {"7", "%CARSIM_ROOT%\\x"},   {"b", "%CARSIM_ROOT%\\x"},
        {"102", "%CARSIM_ROOT%\\x"}, {"ffffffff", "%CARSIM_ROOT%\\x"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.type);
        Use(std::string("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\T]\n\"V\"=hex(") +
            test.type + "):" + reference + "\n");
        CHalvUIRegKey key("HKCU\\T");
        wxString value;
        EXPECT_TRUE(key.QueryValue("V", value));
        EXPECT_EQ(value, test.expected);
    }
    // This fixture's TearDown does not clear this variable, so the test clears it here.
    unsetenv("CARSIM_ROOT");
}

}  // namespace
