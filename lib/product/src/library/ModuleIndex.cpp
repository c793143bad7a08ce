#include "library/ModuleIndex.h"

#include "library/CHalvModule.h"
#include "library/LoadingWork.h"
#include "library/ModuleHolders.h"

ModuleIndex::~ModuleIndex() {
    Release();
}

CHalvModule* ModuleIndex::Find(const std::vector<CHalvModule*>& roots, int32_t id) {
    ++m_statistics.lookups;
    CatchUp(roots);
    if (m_orderLost && m_repeated.count(id) != 0) {
        Rebuild(roots);
    }
    const auto found = m_first.find(id);
    return found != m_first.end() ? found->second : nullptr;
}

bool ModuleIndex::Holds(const std::vector<CHalvModule*>& roots, const CHalvModule* module) {
    ++m_statistics.lookups;
    CatchUp(roots);
    return m_holding.count(module) != 0;
}

void ModuleIndex::Update(const std::vector<CHalvModule*>& roots) {
    CatchUp(roots);
}

void ModuleIndex::ReportTo(ModuleHolders* holders, size_t rank) {
    holders->Track(rank);
    m_rank = rank;
    if (m_holders != holders) {
        if (m_lost) {
            holders->IndexLost(m_rank);
        }
        m_holders = holders;
    }
    for (const auto& entry : m_first) {
        holders->Held(entry.first, rank);
    }
}

// Each module's list of indexes loses this one by moving its last entry into the freed slot.
void ModuleIndex::Release() {
    for (const auto& [module, holding] : m_holding) {
        std::vector<ModuleIndex*>& heldBy = module->m_heldBy;
        ModuleIndex* last = heldBy.back();
        if (last != this) {
            heldBy[holding.slot] = last;
            last->m_holding.find(module)->second.slot = holding.slot;
        }
        heldBy.pop_back();
    }
    // Fresh tables rather than cleared ones: clearing costs as much as the largest the table has
    // been, and the reader releases its index once for every top-level module.
    m_holding = decltype(m_holding)();
    m_first = decltype(m_first)();
    m_repeated = decltype(m_repeated)();
    m_roots = 0;
    m_orderLost = false;
    m_rootsStale = false;
    SetLost(false);
}

// A child in the middle of the pre-order: a module new to the index is held from now on wherever
// it stands, and an id met for the first time is first wherever it stands. Only the first module
// of an id that two modules have can depend on where the child stands. The child is met first
// where its parent is met first.
void ModuleIndex::ChildAppended(const CHalvModule* parent, CHalvModule* child) {
    if (m_lost) {
        return;
    }
    try {
        Add(child, false, m_holding.at(parent).root);
    } catch (...) {
        SetLost(true);
        throw;
    }
}

void ModuleIndex::Forget(const CHalvModule* module) {
    m_holding.erase(module);
    SetLost(true);
}

void ModuleIndex::CatchUp(const std::vector<CHalvModule*>& roots) {
    if (m_lost || roots.size() < m_roots) {
        Rebuild(roots);
        return;
    }
    // New roots come last in the pre-order: whatever the index holds stays first.
    try {
        for (; m_roots < roots.size(); ++m_roots) {
            Add(roots[m_roots], true, m_roots);
        }
    } catch (...) {
        SetLost(true);
        throw;
    }
}

void ModuleIndex::Rebuild(const std::vector<CHalvModule*>& roots) {
    ++m_statistics.rebuilds;
    Release();
    SetLost(true);  // until every root is in: an allocation that fails leaves the index to a rebuild
    for (size_t rank = 0; rank < roots.size(); ++rank) {
        Add(roots[rank], true, rank);  // behind all that is held: a module met again is passed over
    }
    m_roots = roots.size();
    SetLost(false);
}

void ModuleIndex::Add(CHalvModule* top, bool behindAll, size_t root) {
    if (!Enter(top, behindAll, root)) {
        return;
    }
    m_path.assign(1, {top, 0});
    while (!m_path.empty()) {
        CHalvModule* module = m_path.back().first;
        const size_t next = m_path.back().second++;
        if (next == module->m_children.size()) {
            m_path.pop_back();
        } else if (CHalvModule* child = module->m_children[next]; Enter(child, behindAll, root)) {
            m_path.emplace_back(child, 0);
        }
    }
}

// A module the index holds already was met earlier in the pre-order, with its descendants, which
// are all held too. Only in the middle of the pre-order can a module be met ahead of its earlier
// place. Under an earlier root than the first module of its id, it takes that module's place; under
// a later root it changes nothing; within the same root, or when the roots are no longer known, the
// first module of a repeated id is left to a rebuild when such an id is asked.
bool ModuleIndex::Enter(CHalvModule* module, bool behindAll, size_t root) {
    if (m_work != nullptr) {
        m_work->Charge(1);
    }
    const auto held = m_holding.find(module);
    if (held != m_holding.end()) {
        if (!behindAll) {
            const size_t heldRoot = held->second.root;
            if (heldRoot > root) {
                m_rootsStale = true;  // it and its descendants are now met first under this root
            }
            if (heldRoot >= root && !m_repeated.empty()) {
                m_orderLost = true;
            }
        }
        return false;
    }
    const auto entry = m_holding.emplace(module, Holding{root, module->m_heldBy.size()}).first;
    try {
        module->m_heldBy.push_back(this);
    } catch (...) {
        m_holding.erase(entry);
        throw;
    }
    ++m_statistics.entered;
    const auto [first, isFirst] = m_first.emplace(module->m_id, module);
    if (isFirst) {
        if (m_holders != nullptr) {
            m_holders->Held(module->m_id, m_rank);
        }
        return true;
    }
    m_repeated.insert(module->m_id);
    if (!behindAll) {
        const size_t firstRoot = m_holding.at(first->second).root;
        if (m_rootsStale || firstRoot == root) {
            m_orderLost = true;
        } else if (firstRoot > root) {
            first->second = module;
        }
    }
    return true;
}

void ModuleIndex::SetLost(bool lost) noexcept {
    if (lost != m_lost && m_holders != nullptr) {
        if (lost) {
            m_holders->IndexLost(m_rank);
        } else {
            m_holders->IndexCaughtUp(m_rank);
        }
    }
    m_lost = lost;
}
