#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cipher/Cipher.h"
#include "messages/MessageSetRegistrar.h"
#include "TestSupport.h"

using testsupport::AsTextFile;
using testsupport::Capture;
using testsupport::Captured;
using testsupport::NativeName;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);

// The key the build encrypted the fixtures of data/cipher with.
const char KEY[] = CARSIM_CIPHER_TEST_KEY;
const char OTHER_KEY[] = "Another-Test-Key";

std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

Cipher& Keyed(Cipher& cipher, const char* key) {
    EXPECT_EQ(cipher.SetKey(key, 16), 0);
    return cipher;
}

class CipherFiles : public testing::Test {
protected:
    std::string Name(const std::string& file) const { return m_dir.File(file); }

    // A plain text of data/cipher, and its encrypted form that the openssl command line tool made
    // under KEY at build time.
    static std::string Plain(const std::string& name) {
        return ReadFile(std::string(CARSIM_TEST_DATA_DIR) + "/cipher/" + name + ".xml");
    }
    static std::string Encrypted(const std::string& name) {
        return NativeName(std::string(CARSIM_ENCRYPTED_LIBRARIES) + "/" + name + ".hvx");
    }

    testsupport::TempDir m_dir;
};

}  // namespace

TEST(CipherBlock, DecryptsTheFips197KnownAnswers) {
    struct Case {
        const char* key;
        const char* cipherText;
        const char* plainText;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a",
         "00112233445566778899aabbccddeeff"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "3925841d02dc09fbdc118597196a0b32",
         "3243f6a8885a308d313198a2e0370734"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::vector<uint8_t> key = Bytes(c.key);
        Cipher cipher;
        ASSERT_EQ(cipher.SetKey(reinterpret_cast<const char*>(key.data()), key.size()), 0);
        std::vector<uint8_t> output(16, 0xEE);
        EXPECT_EQ(cipher.DecryptBlock(Bytes(c.cipherText).data(), output.data()), 0);
        EXPECT_EQ(output, Bytes(c.plainText));
    }
}

TEST(CipherBlock, KeyUsesItsFirstSixteenBytesAndCanBeReplaced) {
    const std::vector<uint8_t> block = Bytes("69c4e0d86a7b0430d8cdb78070b4c55a");
    std::vector<uint8_t> key = Bytes("000102030405060708090a0b0c0d0e0fffffff");
    Cipher cipher;
    ASSERT_EQ(cipher.SetKey(reinterpret_cast<const char*>(key.data()), key.size()), 0);
    std::vector<uint8_t> output(16);
    cipher.DecryptBlock(block.data(), output.data());
    EXPECT_EQ(output, Bytes("00112233445566778899aabbccddeeff"));

    ASSERT_EQ(cipher.SetKey(OTHER_KEY, 16), 0);
    cipher.DecryptBlock(block.data(), output.data());
    EXPECT_NE(output, Bytes("00112233445566778899aabbccddeeff"));
}

TEST(CipherBlock, RefusesMissingAndShortKeysAndUnkeyedUse) {
    const std::string emptyKey = "ERROR    (701):Empty key. Please provide a valid key.\n";
    // Exactly as long as given, so that a read past it shows under the address sanitizer.
    std::unique_ptr<char[]> shortKey(new char[15]);
    std::copy(KEY, KEY + 15, shortKey.get());
    struct Case {
        const char* name;
        const char* key;
        size_t length;
    };
    const Case cases[] = {{"null", nullptr, 16}, {"empty", "", 0}, {"15 bytes", shortKey.get(), 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cipher cipher;
        int result = 0;
        EXPECT_EQ(Capture([&] { result = cipher.SetKey(c.key, c.length); }).err, emptyKey);
        EXPECT_EQ(result, -1);

        std::vector<uint8_t> output(16, 0xEE);
        EXPECT_EQ(Capture([&] {
                      result = cipher.DecryptBlock(Bytes(std::string(32, '0')).data(), output.data());
                  }).err,
                  "ERROR    (700):Key has not been initialized.\n");
        EXPECT_EQ(result, -50);
        EXPECT_EQ(output, std::vector<uint8_t>(16, 0xEE));
    }

    Cipher keyed;
    ASSERT_EQ(keyed.SetKey(KEY, 16), 0);
    EXPECT_EQ(Capture([&] { EXPECT_EQ(keyed.SetKey(nullptr, 0), -1); }).err, emptyKey);
    std::vector<uint8_t> output(16);
    EXPECT_EQ(keyed.DecryptBlock(Bytes(std::string(32, '0')).data(), output.data()), 0) << "still keyed";
}

TEST(CipherKeyText, BuildsCharactersFromAlternatingSums) {
    struct Case {
        const char* name;
        std::vector<int32_t> table;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"end marker only", {0}, ""},
        {"one pair adds", {60, 12, 0}, "H"},
        {"second pair subtracts", {60, 12, 100, 3, 0}, "Ha"},
        {"third pair adds again", {60, 12, 100, 3, 40, 1, 0}, "Ha)"},
        {"low byte of a large sum", {0x12345600, 0x41, 0}, "A"},
        {"32-bit wrap-around", {INT32_MAX, 0x42, 0}, "A"},
        {"negative values", {-1, -190, INT32_MIN, -66, 0}, "AB"},
        {"base without delta adds nothing", {60, 12, 100, 0}, "H"},
        {"stops at the first zero", {60, 12, 0, 3, 40, 1, 0}, "H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildTextFromPairs(c.table.data()), c.text);
    }
    EXPECT_EQ(BuildTextFromPairs(nullptr), "");
}

// Lines of 16 and 32 characters, empty lines, and a last line without its line feed.
TEST_F(CipherFiles, LibraryEncryptedByOpensslDecryptsToItsPlainText) {
    const std::string plain = Plain("lines");
    ASSERT_NE(plain.find("\nexactly16chars!!\na line of exactly thirty-two ch\n"), std::string::npos);
    ASSERT_NE(plain.back(), '\n');
    const std::string encrypted = Encrypted("lines");
    const std::string output = Name("plain-out.xml");
    Cipher cipher;
    int result = -1;
    const Captured captured =
        Capture([&] { result = Keyed(cipher, KEY).DecryptFile(encrypted.c_str(), output.c_str()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(captured.out, "INFO     (709):Decrypting file " + encrypted + "...\n");
    EXPECT_EQ(captured.err, "");
    EXPECT_EQ(ReadFile(output), AsTextFile(plain));

    // The same file as written on Windows, with a carriage return before each line feed.
    std::string windowsText;
    for (char c : ReadFile(encrypted)) {
        windowsText += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    WriteFile(Name("windows.hvx"), windowsText);
    Capture([&] { result = cipher.DecryptFile(Name("windows.hvx").c_str(), output.c_str()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(output), AsTextFile(plain));

    // A last line with its line feed keeps it.
    ASSERT_EQ(Plain("lines-with-last-line-feed"), plain + "\n");
    Capture(
        [&] { result = cipher.DecryptFile(Encrypted("lines-with-last-line-feed").c_str(), output.c_str()); });
    EXPECT_EQ(ReadFile(output), AsTextFile(plain + "\n"));
}

TEST_F(CipherFiles, WrongKeyGivesUnreadableTextAndNoFailure) {
    const std::string encrypted = Encrypted("empty-libraries");
    ASSERT_NE(Plain("empty-libraries").find("<?xml"), std::string::npos);
    Cipher cipher;
    int result = -1;
    Capture(
        [&] { result = Keyed(cipher, OTHER_KEY).DecryptFile(encrypted.c_str(), Name("out.xml").c_str()); });
    EXPECT_EQ(result, 0);
    const std::string text = ReadFile(Name("out.xml"));
    EXPECT_EQ(text.find("Libraries"), std::string::npos) << text;
    EXPECT_EQ(text.find("xml"), std::string::npos) << text;
}

TEST_F(CipherFiles, HexPairsEndAtTheirFirstNonDigit) {
    Cipher cipher;
    Keyed(cipher, KEY);
    const std::string tail = "23456789ABCDEF0123456789ABCDEF";  // 30 digits: pairs 1 to 15
    const std::vector<uint8_t> tailBytes = Bytes(tail);
    using Block = std::vector<uint8_t>;
    struct Case {
        std::string line;
        std::vector<Block> blocks;  // one per piece of the line
    };
    auto withFirst = [&](uint8_t first) {
        Block block = tailBytes;
        block.insert(block.begin(), first);
        return block;
    };
    auto alone = [](std::vector<uint8_t> lead) {
        lead.resize(16, 0);
        return lead;
    };
    const std::vector<Case> cases = {
        {"1x" + tail, {withFirst(0x01)}},
        {"x1" + tail, {withFirst(0x00)}},
        {"a1" + tail, {withFirst(0x00)}},
        {"A1" + tail, {withFirst(0xA1)}},
        // Letters after F are no digits either.
        {"G1" + tail, {withFirst(0x00)}},
        {"1G" + tail, {withFirst(0x01)}},
        {"ABC", {alone({0xAB, 0x0C})}},
        // A piece of one character: its pair is that one digit.
        {"7", {alone({0x07})}},
        {"A1" + tail + "7", {withFirst(0xA1), alone({0x07})}},
        // A carriage return without a line feed is a character of the piece; the one after it stays.
        {"1\r" + tail, {withFirst(0x01)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        std::string expected;
        for (const Block& block : c.blocks) {
            uint8_t plain[17] = {};
            ASSERT_EQ(cipher.DecryptBlock(block.data(), plain), 0);
            const std::string text = reinterpret_cast<const char*>(plain);
            ASSERT_FALSE(text.empty()) << "the block must decrypt to a text that shows a difference";
            expected += text;
        }
        expected += "\n";

        WriteFile(Name("quirk.hvx"), c.line + "\n");
        Capture(
            [&] { EXPECT_EQ(cipher.DecryptFile(Name("quirk.hvx").c_str(), Name("quirk.xml").c_str()), 0); });
        EXPECT_EQ(ReadFile(Name("quirk.xml")), AsTextFile(expected));
    }
}

TEST_F(CipherFiles, FailuresReportTheirCodesAndResults) {
    const std::string input = Encrypted("empty-libraries");
    const std::string missing = Name("missing.hvx");
    const std::string output = Name("out.xml");
    const std::string unwritable = Name("no-folder/out.xml");
    // Windows does not open a folder as a file: access denied, error number 13 (EACCES).
    const std::string folder = m_dir.Path().string();
    struct Case {
        const char* name;
        bool keyed;
        const char* input;
        const char* output;
        int result;
        std::string errors;
    };
    const std::vector<Case> cases = {
        {"not keyed", false, input.c_str(), output.c_str(), -90,
         "ERROR    (700):Key has not been initialized.\n"},
        {"not keyed, no names", false, nullptr, nullptr, -90,
         "ERROR    (700):Key has not been initialized.\n"},
        {"no input name", true, nullptr, output.c_str(), -91,
         "ERROR    (705):Not a valid input file name for Decryption.\n"},
        {"no output name", true, input.c_str(), nullptr, -92,
         "ERROR    (706):Not a valid output file name for Decryption.\n"},
        {"missing input", true, missing.c_str(), output.c_str(), -93,
         "ERROR    (707):Cannot open the file " + missing + ". Error code: 2.\n"},
        {"empty input name", true, "", output.c_str(), -93,
         "ERROR    (707):Cannot open the file . Error code: 2.\n"},
        {"output not opened", true, input.c_str(), unwritable.c_str(), -94,
         "ERROR    (707):Cannot open the file " + unwritable + ". Error code: 2.\n"},
        {"input is a folder", true, folder.c_str(), output.c_str(), -93,
         "ERROR    (707):Cannot open the file " + folder + ". Error code: 13.\n"},
        {"output is a folder", true, input.c_str(), folder.c_str(), -94,
         "ERROR    (707):Cannot open the file " + folder + ". Error code: 13.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(output.c_str());
        Cipher cipher;
        if (c.keyed) {
            Keyed(cipher, KEY);
        }
        int result = 0;
        const Captured captured = Capture([&] { result = cipher.DecryptFile(c.input, c.output); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(captured.err, c.errors);
        EXPECT_EQ(captured.out, "");
        if (c.result == -93) {
            EXPECT_TRUE(std::filesystem::exists(output)) << "the output is opened, and stays empty";
            EXPECT_EQ(ReadFile(output), "");
        }
    }
}

TEST_F(CipherFiles, EmptyInputGivesAnEmptyOutput) {
    WriteFile(Name("empty.hvx"), "");
    WriteFile(Name("out.xml"), "old content");
    Cipher cipher;
    Keyed(cipher, KEY);
    Capture([&] { EXPECT_EQ(cipher.DecryptFile(Name("empty.hvx").c_str(), Name("out.xml").c_str()), 0); });
    EXPECT_EQ(ReadFile(Name("out.xml")), "");
}

TEST_F(CipherFiles, MalformedInputStaysWithinItsBuffers) {
    // Bytes of every kind: zero bytes, lone carriage returns, long lines, lower-case and odd digits.
    std::string garbage;
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        garbage += static_cast<char>((state >> 16) % 7 == 0 ? '\n' : (state >> 8) & 0xFF);
    }
#ifdef _WIN32
    // Windows ends a read in text mode at the first Ctrl-Z, which would leave most of it unread.
    std::replace(garbage.begin(), garbage.end(), '\x1a', '\x1b');
#endif
    garbage += std::string(1000, 'F') + "\r" + std::string(33, '\n') + std::string(31, 'A');
    WriteFile(Name("garbage.hvx"), garbage);
    Cipher cipher;
    Keyed(cipher, KEY);
    int result = -1;
    Capture([&] { result = cipher.DecryptFile(Name("garbage.hvx").c_str(), Name("garbage.xml").c_str()); });
    EXPECT_EQ(result, 0);
    const std::string text = ReadFile(Name("garbage.xml"));
    EXPECT_EQ(text.find('\0'), std::string::npos);
    // Each line feed of the input is copied; decrypted garbage may add more.
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), std::count(garbage.begin(), garbage.end(), '\n'));
}
