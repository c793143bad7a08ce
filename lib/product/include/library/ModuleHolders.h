#pragma once
// For each module id, the first library in creation order whose modules hold one of that id, kept
// beside the libraries so that a lookup by id asks that library alone.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "library/KeyedHash.h"

class ModuleHolders {
public:
    static constexpr size_t NONE = std::numeric_limits<size_t>::max();

    // The library of that rank (its place in creation order) holds a module of that id.
    void Held(int32_t id, size_t rank);
    // The lowest rank of a library known to hold a module of that id; NONE when none is known.
    size_t First(int32_t id) const;
    // The library of that rank reports here from now on.
    void Track(size_t rank);
    // The index of the library of that rank lost track of its modules, and tells so again once it
    // has caught up: meanwhile what it holds is not known here. Neither allocates, so that an index
    // that fails can always tell.
    void IndexLost(size_t rank) noexcept;
    void IndexCaughtUp(size_t rank) noexcept;
    bool Complete() const { return m_lostCount == 0; }
    // The lowest rank of a library whose index has lost track; only while not Complete.
    size_t LostRank();

private:
    std::unordered_map<int32_t, size_t, KeyedHash> m_first;
    std::vector<char> m_lost;  // by rank: whether that library's index has lost track
    size_t m_lostCount = 0;
    size_t m_lowestLost = 0;  // no rank below it has lost track
};
