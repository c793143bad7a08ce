#pragma once
// For each module id, the first library in creation order whose modules hold one of that id, kept
// beside the libraries so that a lookup by id asks that library alone.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "library/KeyedHash.h"

class ModuleHolders {
public:
    static constexpr size_t NONE = std::numeric_limits<size_t>::max();

    // The library of that rank (its place in creation order) holds a module of that id.
    void Held(int32_t id, size_t rank);
    // The lowest rank of a library known to hold a module of that id; NONE when none is known.
    size_t First(int32_t id) const;
    // An index that lost track of its modules tells so, and again once it has caught up: meanwhile
    // what it holds is not known here.
    void IndexLost() { ++m_lostIndexes; }
    void IndexCaughtUp() { --m_lostIndexes; }
    bool Complete() const { return m_lostIndexes == 0; }

private:
    std::unordered_map<int32_t, size_t, KeyedHash> m_first;
    size_t m_lostIndexes = 0;
};
