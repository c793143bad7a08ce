/*
 * A byte-wise AES-128 built straight from its definition. TheBoxes builds the S-box, its inverse
 * and the GF(2^8) product tables once, on first use. The constructor expands the key into eleven
 * round keys, and Encrypt and Decrypt only read them. The state is column-major, and ShiftRows and
 * MixColumns index it that way. PassesKnownAnswer checks both directions against one fixed key,
 * plaintext and ciphertext.
 */
#include "ReferenceAes.h"

namespace {

// Multiplies by x in GF(2^8): the shift drops the top bit, and when it was set, xoring 0x1B
// reduces by x^8+x^4+x^3+x+1; for example 0x80 gives 0x1B.
uint8_t Times2(uint8_t value) {
    return static_cast<uint8_t>((value << 1) ^ ((value & 0x80) != 0 ? 0x1B : 0x00));
}

// Shift-and-add: each set bit of b adds (xors) the current a, which is doubled at each step; at
// most eight passes. Example: Multiply(3, 0x57) = 0x57 ^ 0xAE = 0xF9.
uint8_t Multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (; b != 0; b >>= 1, a = Times2(a)) {
        if ((b & 1) != 0) {
            product ^= a;
        }
    }
    return product;
}

uint8_t RotateLeft(uint8_t value, int bits) {
    return static_cast<uint8_t>((value << bits) | (value >> (8 - bits)));
}

// The S-box from its definition: the multiplicative inverse in GF(2^8), then the affine map; and
// the products that MixColumns and its inverse need, computed once.
struct Boxes {
    std::array<uint8_t, 256> forward{};
    std::array<uint8_t, 256> inverse{};
    // Products for factors 0 to 14, enough for the largest MixColumns coefficient, 14.
    std::array<std::array<uint8_t, 256>, 15> times{};
    Boxes() {
        for (int factor = 0; factor < 15; ++factor) {
            for (int x = 0; x < 256; ++x) {
                times[static_cast<size_t>(factor)][static_cast<size_t>(x)] =
                    Multiply(static_cast<uint8_t>(factor), static_cast<uint8_t>(x));
            }
        }
        for (int x = 0; x < 256; ++x) {
            uint8_t inverted = 0;
            // Brute-force search for the inverse; x = 0 has none and keeps 0, so the affine map
            // alone gives its S-box value.
            for (int y = 1; y < 256 && x != 0; ++y) {
                if (Multiply(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
                    inverted = static_cast<uint8_t>(y);
                    break;
                }
            }
            const uint8_t s =
                static_cast<uint8_t>(inverted ^ RotateLeft(inverted, 1) ^ RotateLeft(inverted, 2) ^
                                     RotateLeft(inverted, 3) ^ RotateLeft(inverted, 4) ^ 0x63);
            forward[static_cast<size_t>(x)] = s;
            // Filling the inverse from the forward box relies on the forward box being a
            // permutation.
            inverse[s] = static_cast<uint8_t>(x);
        }
    }
};

const Boxes& TheBoxes() {
    static const Boxes boxes;
    return boxes;
}

using State = ReferenceAes::Block;  // column-major: byte r + 4c is row r of column c

void AddRoundKey(State& state, const uint8_t* key) {
    for (size_t i = 0; i < 16; ++i) {
        state[i] ^= key[i];
    }
}

void ShiftRows(State& state, bool inverse) {
    // Works from a copy because a row's reads and writes overlap; forward, row r of column c takes
    // column (c + r) % 4, so row 1 of column 3 takes column 0.
    const State copy = state;
    for (size_t row = 1; row < 4; ++row) {
        for (size_t column = 0; column < 4; ++column) {
            const size_t from = inverse ? (column + 4 - row) % 4 : (column + row) % 4;
            state[row + 4 * column] = copy[row + 4 * from];
        }
    }
}

void MixColumns(State& state, bool inverse) {
    static const uint8_t forward[4] = {2, 3, 1, 1};
    static const uint8_t backward[4] = {14, 11, 13, 9};
    // Each matrix row is the previous one rotated right: row 1 computes in0 ^ 2·in1 ^ 3·in2 ^ in3
    // from {2, 3, 1, 1}.
    const uint8_t* m = inverse ? backward : forward;
    for (size_t column = 0; column < 4; ++column) {
        // The column is copied first because each output overwrites a byte that the other rows
        // still need.
        uint8_t in[4];
        for (size_t row = 0; row < 4; ++row) {
            in[row] = state[row + 4 * column];
        }
        for (size_t row = 0; row < 4; ++row) {
            uint8_t out = 0;
            for (size_t k = 0; k < 4; ++k) {
                out ^= TheBoxes().times[m[(k + 4 - row) % 4]][in[k]];
            }
            state[row + 4 * column] = out;
        }
    }
}

}  // namespace

ReferenceAes::ReferenceAes(const std::string& key) {
    const auto& sbox = TheBoxes().forward;
    for (size_t i = 0; i < 16; ++i) {
        // Key text shorter than 16 bytes is padded with zeros; bytes past 16 are ignored.
        m_roundKeys[i] = i < key.size() ? static_cast<uint8_t>(key[i]) : 0;
    }
    uint8_t roundConstant = 1;
    // Eleven 16-byte round keys. Each new word is the previous word xored with the word 16 bytes
    // back. At every 16-byte boundary the previous word is first rotated, substituted and xored
    // with the round constant, which doubles through 1, 2, 4, ..., 0x80, 0x1B.
    for (size_t i = 16; i < 176; i += 4) {
        uint8_t word[4] = {m_roundKeys[i - 4], m_roundKeys[i - 3], m_roundKeys[i - 2], m_roundKeys[i - 1]};
        if (i % 16 == 0) {
            const uint8_t first = word[0];
            word[0] = static_cast<uint8_t>(sbox[word[1]] ^ roundConstant);
            word[1] = sbox[word[2]];
            word[2] = sbox[word[3]];
            word[3] = sbox[first];
            roundConstant = Times2(roundConstant);
        }
        for (size_t k = 0; k < 4; ++k) {
            m_roundKeys[i + k] = static_cast<uint8_t>(m_roundKeys[i + k - 16] ^ word[k]);
        }
    }
}

ReferenceAes::Block ReferenceAes::Encrypt(const Block& plain) const {
    const auto& sbox = TheBoxes().forward;
    State state = plain;
    AddRoundKey(state, &m_roundKeys[0]);
    for (size_t round = 1; round <= 10; ++round) {
        for (auto& byte : state) {
            byte = sbox[byte];
        }
        ShiftRows(state, false);
        // The last round has no MixColumns, as the standard cipher requires.
        if (round < 10) {
            MixColumns(state, false);
        }
        AddRoundKey(state, &m_roundKeys[16 * round]);
    }
    return state;
}

ReferenceAes::Block ReferenceAes::Decrypt(const Block& cipher) const {
    const auto& inverseBox = TheBoxes().inverse;
    State state = cipher;
    AddRoundKey(state, &m_roundKeys[160]);
    // Counting down with the decrement in the test runs rounds 9 to 0 without the unsigned counter
    // wrapping; the inverse steps come in reverse, with no InvMixColumns after round key 0.
    for (size_t round = 10; round-- > 0;) {
        ShiftRows(state, true);
        for (auto& byte : state) {
            byte = inverseBox[byte];
        }
        AddRoundKey(state, &m_roundKeys[16 * round]);
        if (round > 0) {
            MixColumns(state, true);
        }
    }
    return state;
}

bool ReferenceAes::PassesKnownAnswer() {
    std::string key;
    Block plain{};
    // Key bytes 0 to 15 and plaintext 00, 11, 22, ... ff.
    for (size_t i = 0; i < 16; ++i) {
        key += static_cast<char>(i);
        plain[i] = static_cast<uint8_t>(0x11 * i);
    }
    const Block expected = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                            0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    const ReferenceAes aes(key);
    return aes.Encrypt(plain) == expected && aes.Decrypt(expected) == plain;
}
