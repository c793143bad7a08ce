#include "library/ModuleIndex.h"

#include <algorithm>

#include "library/CHalvModule.h"

ModuleIndex::~ModuleIndex() {
    Release();
}

CHalvModule* ModuleIndex::Find(const std::vector<CHalvModule*>& roots, int32_t id) {
    CatchUp(roots);
    const auto found = m_first.find(id);
    return found != m_first.end() ? found->second : nullptr;
}

bool ModuleIndex::Holds(const std::vector<CHalvModule*>& roots, const CHalvModule* module) {
    CatchUp(roots);
    return module->IsHeldBy(this);
}

void ModuleIndex::Release() {
    for (CHalvModule* module : m_held) {
        std::vector<ModuleIndex*>& heldBy = module->m_heldBy;
        heldBy.erase(std::remove(heldBy.begin(), heldBy.end(), this), heldBy.end());
    }
    m_held.clear();
    m_first.clear();
    m_roots = 0;
    m_stale = false;
}

// A child in the middle of the pre-order: its modules are new to the index, and an id met for the
// first time is first wherever it stands. Only an id the index already has needs the order.
void ModuleIndex::ChildAppended(CHalvModule* child) {
    if (m_stale) {
        return;
    }
    try {
        m_stale = !Add(child, false);
    } catch (...) {
        m_stale = true;
        throw;
    }
}

void ModuleIndex::Forget(const CHalvModule* module) {
    m_held.erase(std::remove(m_held.begin(), m_held.end(), module), m_held.end());
    m_stale = true;
}

void ModuleIndex::CatchUp(const std::vector<CHalvModule*>& roots) {
    if (m_stale || roots.size() < m_roots) {
        Rebuild(roots);
        return;
    }
    // New roots come last in the pre-order: whatever the index holds stays first.
    try {
        for (; m_roots < roots.size(); ++m_roots) {
            Add(roots[m_roots], true);
        }
    } catch (...) {
        m_stale = true;
        throw;
    }
}

void ModuleIndex::Rebuild(const std::vector<CHalvModule*>& roots) {
    Release();
    m_stale = true;  // until every root is in: an allocation that fails leaves the index to a rebuild
    for (CHalvModule* root : roots) {
        Add(root, true);  // behind all that is held: a module met again is passed over, never lost
    }
    m_roots = roots.size();
    m_stale = false;
}

bool ModuleIndex::Add(CHalvModule* top, bool behindAll) {
    Entry entry = Enter(top, behindAll);
    if (entry != Entry::Taken) {
        return entry != Entry::OrderLost;
    }
    m_path.assign(1, {top, 0});
    while (!m_path.empty()) {
        CHalvModule* module = m_path.back().first;
        const size_t next = m_path.back().second++;
        if (next == module->m_children.size()) {
            m_path.pop_back();
            continue;
        }
        CHalvModule* child = module->m_children[next];
        entry = Enter(child, behindAll);
        if (entry == Entry::Taken) {
            m_path.emplace_back(child, 0);
        } else if (entry == Entry::OrderLost) {
            return false;
        }
    }
    return true;
}

// A module the index holds already was met earlier in the pre-order, with its descendants. Only
// in the middle of the pre-order can it (or another module of an id the index has) be met ahead of
// its earlier place: then the order is left to a rebuild.
ModuleIndex::Entry ModuleIndex::Enter(CHalvModule* module, bool behindAll) {
    if (module->IsHeldBy(this)) {
        return behindAll ? Entry::Held : Entry::OrderLost;
    }
    m_held.push_back(module);  // first, so that Release finds every module that reports here
    module->m_heldBy.push_back(this);
    if (!m_first.emplace(module->m_id, module).second && !behindAll) {
        return Entry::OrderLost;
    }
    return Entry::Taken;
}
