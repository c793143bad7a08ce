#pragma once
// AES-128 decryption of the encrypted module library files. The system only decrypts.

#include <cstddef>
#include <cstdint>
#include <string>

class Cipher {
public:
    static constexpr size_t KEY_SIZE = 16;
    static constexpr size_t BLOCK_SIZE = 16;

    Cipher();
    virtual ~Cipher();
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;

    // Keys the cipher with the first 16 of the `length` bytes at `key`. No key, or fewer than 16
    // bytes: code 50 and -1, the cipher unchanged. Returns 0 on success.
    int SetKey(const char* key, size_t length);

    // Decrypts one 16-byte block; 0, or -50 (code 49) when not keyed, the output untouched.
    int DecryptBlock(const uint8_t* input, uint8_t* output) const;

    // Decrypts an encrypted library text file into a plain text file. 0, or -90 (not keyed),
    // -91 / -92 (no input / output name), -93 / -94 (input / output not opened).
    int DecryptFile(const char* inputName, const char* outputName) const;

private:
    static constexpr int ROUNDS = 10;
    typedef uint32_t RoundKey[4];

    bool m_keyed;
    RoundKey m_encryptionKeys[ROUNDS + 1];
    RoundKey m_decryptionKeys[ROUNDS + 1];
};

// The text of a table of (base, delta) pairs ended by 0: character k is the low byte of base + delta
// for even k and of base - delta for odd k. Without a table, the empty text.
std::string BuildTextFromPairs(const int32_t* table);
