// The decryptor against the encrypted library text format, decoded here from its rules and
// decrypted with an AES written from the standard: pieces of at most 32 characters ending after a
// line feed, 16 pairs of upper-case digits per piece (any other character, or the end of the
// piece, ends a pair), each block's plaintext up to its first zero byte, the line feeds copied.
// The first 32 bytes of the input also key a cipher and give it a block, against the same AES.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "ReferenceAes.h"
#include "TestSupport.h"
#include "cipher/Cipher.h"

namespace {

const std::string KEY = "FuzzLibraryKey16";

testsupport::TempDir* g_dir = nullptr;

int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

uint8_t PairValue(const std::string& piece, size_t at) {
    unsigned value = 0;
    for (size_t position = at; position < at + 2; ++position) {
        const int digit = position < piece.size() ? DigitValue(piece[position]) : -1;
        if (digit < 0) {
            break;
        }
        value = value << 4 | static_cast<unsigned>(digit);
    }
    return static_cast<uint8_t>(value);
}

std::string ReferenceDecrypt(const std::string& encrypted, const ReferenceAes& aes) {
    // Read as text: a carriage return before a line feed is dropped.
    std::string text;
    for (size_t i = 0; i < encrypted.size(); ++i) {
        if (!(encrypted[i] == '\r' && i + 1 < encrypted.size() && encrypted[i + 1] == '\n')) {
            text += encrypted[i];
        }
    }
    std::string plain;
    for (size_t start = 0; start < text.size();) {
        size_t end = start;
        while (end < text.size() && end - start < 32 && (end == start || text[end - 1] != '\n')) {
            ++end;
        }
        std::string piece = text.substr(start, end - start);
        start = end;
        const bool lineFeed = piece.back() == '\n';
        if (lineFeed) {
            piece.pop_back();
        }
        if (!piece.empty()) {
            ReferenceAes::Block block{};
            for (size_t i = 0; i < 16; ++i) {
                block[i] = PairValue(piece, 2 * i);
            }
            for (const uint8_t byte : aes.Decrypt(block)) {
                if (byte == 0) {
                    break;
                }
                plain += static_cast<char>(byte);
            }
        }
        if (lineFeed) {
            plain += '\n';
        }
    }
    return plain;
}

void CheckBlock(const uint8_t* data) {
    Cipher cipher;
    FUZZ_CHECK(cipher.SetKey(reinterpret_cast<const char*>(data), Cipher::KEY_SIZE) == 0,
               "SetKey refused 16 bytes");
    ReferenceAes::Block input{};
    for (size_t i = 0; i < 16; ++i) {
        input[i] = data[16 + i];
    }
    ReferenceAes::Block output{};
    FUZZ_CHECK(cipher.DecryptBlock(input.data(), output.data()) == 0, "DecryptBlock failed although keyed");
    const ReferenceAes aes(std::string(reinterpret_cast<const char*>(data), 16));
    FUZZ_CHECK(output == aes.Decrypt(input),
               "DecryptBlock differs from AES-128 for the first 32 input bytes");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!ReferenceAes::PassesKnownAnswer()) {
        FuzzFail("ReferenceAes::PassesKnownAnswer()", __FILE__, __LINE__, "the reference AES is wrong");
    }
    g_dir = new testsupport::TempDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 32) {
        CheckBlock(data);
    }
    const std::string encrypted(reinterpret_cast<const char*>(data), size);
    const std::string input = g_dir->File("library.hvx");
    const std::string output = g_dir->File("library.xml");
    testsupport::WriteFile(input, encrypted);

    Cipher cipher;
    FUZZ_CHECK(cipher.SetKey(KEY.data(), KEY.size()) == 0, "SetKey refused the key");
    const int result = cipher.DecryptFile(input.c_str(), output.c_str());
    FUZZ_CHECK(result == 0, "DecryptFile gave " + std::to_string(result) + " for " + Quoted(encrypted));

    const std::string plain = testsupport::ReadFile(output);
    const std::string expected = ReferenceDecrypt(encrypted, ReferenceAes(KEY));
    FUZZ_CHECK(plain == expected, "encrypted " + Quoted(encrypted) + "\ndecrypted " + Quoted(plain) +
                                      "\nexpected  " + Quoted(expected));
    return 0;
}
