#pragma once
// A plain, byte-at-a-time AES-128 (FIPS-197) for the fuzz targets: the cipher and the inverse
// cipher, written straight from the standard so that it shares nothing with the product's
// table-driven decryption. Slow and simple on purpose.

#include <array>
#include <cstdint>
#include <string>

class ReferenceAes {
public:
    using Block = std::array<uint8_t, 16>;

    // The first 16 bytes of the key text are the key.
    explicit ReferenceAes(const std::string& key);

    Block Encrypt(const Block& plain) const;
    Block Decrypt(const Block& cipher) const;

    // True when the FIPS-197 example (appendix C.1) encrypts and decrypts as published.
    static bool PassesKnownAnswer();

private:
    std::array<uint8_t, 176> m_roundKeys{};
};
