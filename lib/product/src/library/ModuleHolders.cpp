#include "library/ModuleHolders.h"

#include <algorithm>

void ModuleHolders::Held(int32_t id, size_t rank) {
    const auto entry = m_first.emplace(id, rank);
    if (!entry.second && rank < entry.first->second) {
        entry.first->second = rank;
    }
}

size_t ModuleHolders::First(int32_t id) const {
    const auto found = m_first.find(id);
    return found != m_first.end() ? found->second : NONE;
}

void ModuleHolders::Track(size_t rank) {
    if (m_lost.size() <= rank) {
        m_lost.resize(rank + 1, 0);
    }
}

void ModuleHolders::IndexLost(size_t rank) noexcept {
    if (m_lost[rank] == 0) {
        m_lost[rank] = 1;
        ++m_lostCount;
        m_lowestLost = std::min(m_lowestLost, rank);
    }
}

void ModuleHolders::IndexCaughtUp(size_t rank) noexcept {
    if (m_lost[rank] != 0) {
        m_lost[rank] = 0;
        --m_lostCount;
    }
}

size_t ModuleHolders::LostRank() {
    while (m_lost[m_lowestLost] == 0) {
        ++m_lowestLost;
    }
    return m_lowestLost;
}
