#include "library/KeyedHash.h"

#include <random>

namespace {

constexpr int COMPRESSION_ROUNDS = 2;
constexpr int FINALIZATION_ROUNDS = 4;

uint64_t RotateLeft(uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

struct State {
    uint64_t v0, v1, v2, v3;

    void Round() {
        v0 += v1;
        v1 = RotateLeft(v1, 13);
        v1 ^= v0;
        v0 = RotateLeft(v0, 32);
        v2 += v3;
        v3 = RotateLeft(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = RotateLeft(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = RotateLeft(v1, 17);
        v1 ^= v2;
        v2 = RotateLeft(v2, 32);
    }

    void Absorb(uint64_t word) {
        v3 ^= word;
        for (int i = 0; i < COMPRESSION_ROUNDS; ++i) {
            Round();
        }
        v0 ^= word;
    }
};

// Up to eight bytes as a little-endian word.
uint64_t Word(const unsigned char* bytes, size_t count) {
    uint64_t word = 0;
    for (size_t i = 0; i < count; ++i) {
        word |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    return word;
}

KeyedHash::Key DrawKey() {
    std::random_device device;
    const auto draw = [&device] {
        uint64_t word = 0;
        for (int i = 0; i < 2; ++i) {
            word = (word << 32) | static_cast<uint32_t>(device());
        }
        return word;
    };
    const uint64_t k0 = draw();
    return {k0, draw()};
}

// Drawn on first use and never changed afterwards: each table keeps hashing alike, and no file
// can know it, which is what keeps a file from choosing keys that fall into one bucket.
const KeyedHash::Key& ProcessKey() {
    static const KeyedHash::Key key = DrawKey();
    return key;
}

}  // namespace

size_t KeyedHash::operator()(int32_t id) const {
    const uint32_t bits = static_cast<uint32_t>(id);
    const unsigned char bytes[] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                   static_cast<unsigned char>(bits >> 16),
                                   static_cast<unsigned char>(bits >> 24)};
    return static_cast<size_t>(SipHash(ProcessKey(), bytes, sizeof bytes));
}

size_t KeyedHash::operator()(const std::string& name) const {
    return static_cast<size_t>(
        SipHash(ProcessKey(), reinterpret_cast<const unsigned char*>(name.data()), name.size()));
}

uint64_t KeyedHash::SipHash(const Key& key, const unsigned char* bytes, size_t length) {
    State state{key.k0 ^ 0x736f6d6570736575u, key.k1 ^ 0x646f72616e646f6du, key.k0 ^ 0x6c7967656e657261u,
                key.k1 ^ 0x7465646279746573u};
    const size_t whole = length - length % 8;
    for (size_t at = 0; at < whole; at += 8) {
        state.Absorb(Word(bytes + at, 8));
    }
    // The last word: the bytes left over, and the length's low byte at the top.
    state.Absorb(Word(bytes + whole, length - whole) | (static_cast<uint64_t>(length & 0xff) << 56));
    state.v2 ^= 0xff;
    for (int i = 0; i < FINALIZATION_ROUNDS; ++i) {
        state.Round();
    }
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}
