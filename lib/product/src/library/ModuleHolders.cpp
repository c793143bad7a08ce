#include "library/ModuleHolders.h"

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
