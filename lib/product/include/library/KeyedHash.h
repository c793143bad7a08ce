#pragma once
// The hash of the module library's lookup tables, for module ids and names: SipHash-1-3 under a key
// drawn at random once per process. The standard library's hashes are fixed (an id is its own
// hash), so a library file could choose ids or names that all fall into one bucket of a table.

#include <cstddef>
#include <cstdint>
#include <string>

class KeyedHash {
public:
    struct Key {
        uint64_t k0;
        uint64_t k1;
    };

    size_t operator()(int32_t id) const;
    size_t operator()(const std::string& name) const;

    // SipHash-1-3 of the bytes under that key.
    static uint64_t SipHash(const Key& key, const unsigned char* bytes, size_t length);
};
