#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cipher/Cipher.h"
#include "cipher/LibraryKeyTable.h"
#include "messages/MessageSetRegistrar.h"
#include "ScopedEnvironment.h"
#include "TestSupport.h"

namespace {

const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);

const std::string DEFAULT_KEY = "Default-Key-0123";
// The key the build encrypted data/cipher/one-module.xml with.
const std::string USER_KEY = CARSIM_TEST_USER_KEY;

// A table whose pairs give the key: bases of its own, deltas that reach each character.
std::string TableText(const std::string& key) {
    std::ostringstream text;
    for (size_t k = 0; k < key.size(); ++k) {
        const int32_t base = 100000 + static_cast<int32_t>(k) * 7919;
        const int32_t character = static_cast<unsigned char>(key[k]);
        text << ' ' << base << ' ' << (k % 2 == 0 ? character - base : base - character);
    }
    return text.str();
}

// The key that the cipher of a library gets from the setting, as the module library builds it.
struct KeyResult {
    std::string key;
    int setKey;
    std::string errors;
};

KeyResult KeyFromSetting(const char* table) {
    const std::vector<int32_t> values = ReadLibraryKeyTable(table);
    KeyResult result;
    result.key = BuildTextFromPairs(values.empty() ? nullptr : values.data());
    Cipher cipher;
    testing::internal::CaptureStderr();
    result.setKey = cipher.SetKey(result.key.data(), result.key.size());
    result.errors = testing::internal::GetCapturedStderr();
    return result;
}

class LibraryKeySetting : public testing::Test {
protected:
    void SetUp() override {
        m_setting = m_dir.File("keys.conf");
        m_environment.Set(LIBRARY_KEYS_VARIABLE, m_setting);
    }

    void WriteSetting(const std::string& text) const { std::ofstream(m_setting, std::ios::binary) << text; }

    testsupport::TempDir m_dir;
    std::string m_setting;
    testsupport::ScopedEnvironment m_environment;
};

const std::string EMPTY_KEY = "ERROR    (701):Empty key. Please provide a valid key.\n";

}  // namespace

TEST(LibraryKeyDefaults, ShippedBesideTheProgramWithTwoDifferentKeys) {
    testsupport::ScopedEnvironment environment;
    environment.Unset(LIBRARY_KEYS_VARIABLE);
    const KeyResult defaultKey = KeyFromSetting(DefaultLibraryKeyTable);
    const KeyResult userKey = KeyFromSetting(UserLibraryKeyTable);
    for (const KeyResult* key : {&defaultKey, &userKey}) {
        EXPECT_EQ(key->key.size(), 16u);
        EXPECT_EQ(key->setKey, 0);
        EXPECT_EQ(key->errors, "");
    }
    EXPECT_NE(defaultKey.key, userKey.key);
    EXPECT_EQ(ReadLibraryKeyTable(DefaultLibraryKeyTable).size(), 33u);
    EXPECT_EQ(ReadLibraryKeyTable(DefaultLibraryKeyTable).back(), 0);
}

TEST_F(LibraryKeySetting, EnvironmentNamesTheSettingThatGivesBothKeys) {
    WriteSetting("# test keys\n\n" + std::string(DefaultLibraryKeyTable) + " =" + TableText(DEFAULT_KEY) +
                 "  # the default\r\n\t" + UserLibraryKeyTable + "\t=\t" + TableText(USER_KEY) + "\n");
    const KeyResult defaultKey = KeyFromSetting(DefaultLibraryKeyTable);
    EXPECT_EQ(defaultKey.key, DEFAULT_KEY);
    EXPECT_EQ(defaultKey.setKey, 0);
    EXPECT_EQ(KeyFromSetting(UserLibraryKeyTable).key, USER_KEY);
}

TEST_F(LibraryKeySetting, KeyFromTheSettingDecryptsALibraryEncryptedWithIt) {
    WriteSetting(std::string(DefaultLibraryKeyTable) + " =" + TableText(DEFAULT_KEY) + "\n" +
                 UserLibraryKeyTable + " =" + TableText(USER_KEY) + "\n");
    // Encrypted under USER_KEY by the openssl command line tool at build time.
    const std::string encrypted =
        testsupport::NativeName(std::string(CARSIM_ENCRYPTED_LIBRARIES) + "/one-module-user-key.hvx");
    const std::string output = m_dir.File("out.xml");

    const std::vector<int32_t> table = ReadLibraryKeyTable(UserLibraryKeyTable);
    const std::string key = BuildTextFromPairs(table.data());
    Cipher cipher;
    ASSERT_EQ(cipher.SetKey(key.data(), key.size()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(cipher.DecryptFile(encrypted.c_str(), output.c_str()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testsupport::ReadFile(output),
              testsupport::AsTextFile("<Libraries>\n  <Module Id=\"210\"/>\n</Libraries>\n"));
}

TEST_F(LibraryKeySetting, MissingOrMalformedSettingGivesNoKey) {
    const std::string good = std::string(DefaultLibraryKeyTable) + " =" + TableText(DEFAULT_KEY) + "\n";
    const std::string user = std::string(UserLibraryKeyTable) + " =";
    struct Case {
        const char* name;
        std::string setting;  // empty: no file at all
    };
    const std::vector<Case> cases = {
        {"no file", ""},
        {"empty file", "\n"},
        {"table missing", user + TableText(USER_KEY) + "\n"},
        {"fifteen pairs", good + user + TableText(USER_KEY.substr(0, 15)) + "\n"},
        {"seventeen pairs", good + user + TableText(USER_KEY + "x") + "\n"},
        {"odd count", good + user + TableText(USER_KEY) + " 5\n"},
        {"a zero", good + user + " 0" + TableText(USER_KEY).substr(TableText(USER_KEY).find(' ', 1)) + "\n"},
        {"not a number", good + user + TableText(USER_KEY) + "x\n"},
        {"out of range",
         good + user + " 2147483648" + TableText(USER_KEY).substr(TableText(USER_KEY).find(' ', 1)) + "\n"},
        {"no equals sign", good + UserLibraryKeyTable + TableText(USER_KEY) + "\n"},
        {"unknown table", good + "UserLibraryKeyTabel =" + TableText(USER_KEY) + "\n"},
        {"table twice", good + user + TableText(USER_KEY) + "\n" + good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(m_setting.c_str());
        if (!c.setting.empty()) {
            WriteSetting(c.setting);
        }
        for (const char* table : {DefaultLibraryKeyTable, UserLibraryKeyTable}) {
            SCOPED_TRACE(table);
            EXPECT_TRUE(ReadLibraryKeyTable(table).empty());
            const KeyResult key = KeyFromSetting(table);
            EXPECT_EQ(key.key, "");
            EXPECT_EQ(key.setKey, -1);
            EXPECT_EQ(key.errors, EMPTY_KEY);
        }
    }
}
