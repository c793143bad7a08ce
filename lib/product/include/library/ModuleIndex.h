#pragma once
// The modules of a list of roots and their descendants by id, kept beside the lists so that a lookup
// does not walk them. Answers as the walk would: the first module of an id in depth-first pre-order.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class CHalvModule;

class ModuleIndex {
public:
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
    // Forgets every module, which then no longer reports new children here.
    void Release();

private:
    friend class CHalvModule;

    // A module of this index gets a new last child (CHalvModule::AppendChild), before it is listed.
    void ChildAppended(CHalvModule* child);
    // A module of this index is being destroyed.
    void Forget(const CHalvModule* module);

    void CatchUp(const std::vector<CHalvModule*>& roots);
    void Rebuild(const std::vector<CHalvModule*>& roots);
    // Takes in the module and its descendants that the index does not hold yet. false when the
    // first module of some id can no longer be told without a rebuild.
    bool Add(CHalvModule* top, bool behindAll);
    enum class Entry { Taken, Held, OrderLost };
    Entry Enter(CHalvModule* module, bool behindAll);

    std::unordered_map<int32_t, CHalvModule*> m_first;  // id -> its first module in pre-order
    std::vector<CHalvModule*> m_held;                   // every module that reports to this index
    size_t m_roots = 0;                                 // roots taken in so far
    bool m_stale = false;  // m_first may be wrong: rebuilt from the lists at the next lookup
    std::vector<std::pair<CHalvModule*, size_t>> m_path;  // walk scratch: module, next child
};
