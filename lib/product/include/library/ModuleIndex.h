#pragma once
// The modules of a list of roots and their descendants by id, kept beside the lists so that a lookup
// does not walk them. Answers as the walk would: the first module of an id in depth-first pre-order.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "library/KeyedHash.h"

class CHalvModule;
class LoadingWork;
class ModuleHolders;

class ModuleIndex {
public:
    // The work the index has done, for those who watch that it stays in proportion to the lists.
    struct Statistics {
        size_t lookups = 0;   // Find and Holds calls
        size_t entered = 0;   // modules taken in, each time anew after a rebuild
        size_t rebuilds = 0;  // walks over all the lists from the start
    };

    ModuleIndex() = default;
    ~ModuleIndex();
    ModuleIndex(const ModuleIndex&) = delete;
    ModuleIndex& operator=(const ModuleIndex&) = delete;

    // The first module of that id among the roots and their descendants, in depth-first pre-order
    // (each root, then its children in list order, recursively); null when none has it. The roots
    // list may have grown at its end since the last call.
    CHalvModule* Find(const std::vector<CHalvModule*>& roots, int32_t id);
    // Whether the module is one of the roots or one of their descendants.
    bool Holds(const std::vector<CHalvModule*>& roots, const CHalvModule* module);
    // Takes in the roots appended since the last call, with their descendants.
    void Update(const std::vector<CHalvModule*>& roots);
    // From now on tells the holders every id it takes in, as held by the library of that rank.
    void ReportTo(ModuleHolders* holders, size_t rank);
    // Forgets every module, which then no longer reports new children here.
    void Release();
    // From now on charges each module it meets, taken in or passed over, to that work.
    void CountWorkIn(LoadingWork* work) { m_work = work; }

    const Statistics& GetStatistics() const { return m_statistics; }

private:
    friend class CHalvModule;

    // A module of this index gets a new last child (CHalvModule::AppendChild), before it is listed.
    void ChildAppended(const CHalvModule* parent, CHalvModule* child);
    // A module of this index is being destroyed.
    void Forget(const CHalvModule* module);

    void CatchUp(const std::vector<CHalvModule*>& roots);
    void Rebuild(const std::vector<CHalvModule*>& roots);
    // Takes in the module and its descendants that the index does not hold yet, met first under the
    // root of that rank.
    void Add(CHalvModule* top, bool behindAll, size_t root);
    // Whether the module is new here; then it is held from now on.
    bool Enter(CHalvModule* module, bool behindAll, size_t root);
    void SetLost(bool lost) noexcept;

    // A module held here. Every module under an earlier root comes before every module under a
    // later one, so a module met in the middle of the order under another root than the first of
    // its id is placed without a rebuild.
    struct Holding {
        size_t root;  // the rank of the root under which the module is met first
        size_t slot;  // where the module lists this index among those that hold it
    };

    std::unordered_map<int32_t, CHalvModule*, KeyedHash> m_first;  // id -> its first module in pre-order
    std::unordered_set<int32_t, KeyedHash> m_repeated;             // ids that two or more held modules have
    // Every module that reports to this index. A module can be held by as many indexes as there are
    // libraries, so it is found here, and leaves its own list, without a search.
    std::unordered_map<const CHalvModule*, Holding> m_holding;
    size_t m_roots = 0;   // roots taken in so far
    bool m_lost = false;  // m_first and m_holding may be wrong: rebuilt from the lists at the next lookup
    // The first module of a repeated id may have changed: rebuilt when such an id is asked.
    bool m_orderLost = false;
    bool m_rootsStale = false;  // a module was met again under an earlier root: a root may be too high
    LoadingWork* m_work = nullptr;
    ModuleHolders* m_holders = nullptr;
    size_t m_rank = 0;
    Statistics m_statistics;
    std::vector<std::pair<CHalvModule*, size_t>> m_path;  // walk scratch: module, next child
};
