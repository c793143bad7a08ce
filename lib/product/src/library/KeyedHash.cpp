#include "library/KeyedHash.h"

#include <random>

namespace {

// SipHash-1-3: the rounds that hash tables take, as fewer cost less on keys this short.
constexpr int COMPRESSION_ROUNDS = 1;
constexpr int FINALIZATION_ROUNDS = 3;

uint64_t RotateLeft(uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

class SipState {
public:
    explicit SipState(const KeyedHash::Key& key)
        : v0(key.k0 ^ 0x736f6d6570736575u),
          v1(key.k1 ^ 0x646f72616e646f6du),
          v2(key.k0 ^ 0x6c7967656e657261u),
          v3(key.k1 ^ 0x7465646279746573u) {}

    void Absorb(uint64_t word) {
        v3 ^= word;
        for (int i = 0; i < COMPRESSION_ROUNDS; ++i) {
            Round();
        }
        v0 ^= word;
    }

    // Takes the last word (the bytes left over, and the length's low byte at the top) and gives the hash.
    uint64_t Finish(uint64_t lastWord) {
        Absorb(lastWord);
        v2 ^= 0xff;
        for (int i = 0; i < FINALIZATION_ROUNDS; ++i) {
            Round();
        }
        return v0 ^ v1 ^ v2 ^ v3;
    }

private:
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

    uint64_t v0, v1, v2, v3;
};

uint64_t LengthByte(size_t length) {
    return static_cast<uint64_t>(length & 0xff) << 56;
}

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
    // The four bytes of the id, little-endian, fill the last word alone.
    SipState state(ProcessKey());
    return static_cast<size_t>(state.Finish(static_cast<uint32_t>(id) | LengthByte(sizeof id)));
}

size_t KeyedHash::operator()(const std::string& name) const {
    return static_cast<size_t>(
        SipHash(ProcessKey(), reinterpret_cast<const unsigned char*>(name.data()), name.size()));
}

uint64_t KeyedHash::SipHash(const Key& key, const unsigned char* bytes, size_t length) {
    SipState state(key);
    const size_t whole = length - length % 8;
    for (size_t at = 0; at < whole; at += 8) {
        state.Absorb(Word(bytes + at, 8));
    }
    return state.Finish(Word(bytes + whole, length - whole) | LengthByte(length));
}
