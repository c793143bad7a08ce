#pragma once
// A named library of modules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/ModuleIndex.h"

class CHalvModule;
class LoadingWork;
class ModuleHolders;

class CHalvLibrary {
public:
    explicit CHalvLibrary(const std::string& name);
    // Destroys the top-level modules defined in this library; the tool list owns nothing.
    ~CHalvLibrary();
    CHalvLibrary(const CHalvLibrary&) = delete;
    CHalvLibrary& operator=(const CHalvLibrary&) = delete;

    std::string GetName() const;
    // The module of that id among the top-level modules and their descendants; the tool list is not
    // searched.
    CHalvModule* FindModule(int32_t id) const;
    // Whether the module is one of the top-level modules or one of their descendants.
    bool Holds(const CHalvModule* module) const;
    // Appends a top-level module, which the index takes in at once, with its descendants; on failure
    // nothing has changed (the index is rebuilt at the next lookup). Modules
    // join a library this way (and their children through CHalvModule::AppendChild) so that
    // CHalvIDE::GetModule, which asks only the first library that holds an id, knows of them.
    void AppendModule(CHalvModule* module);
    // From now on tells the holders every id the library holds, as held by the library of that rank.
    void ReportTo(ModuleHolders* holders, size_t rank);
    // Brings the index up to date with the modules, rebuilding it when it lost track of them.
    void UpdateIndex() { m_index.Update(m_modules); }
    // Lets the modules go of the index; run on the whole module library before any of it is destroyed.
    void ReleaseIndex();
    // From now on charges the index's work to that work.
    void CountWorkIn(LoadingWork* work) { m_index.CountWorkIn(work); }
    const ModuleIndex::Statistics& IndexStatistics() const { return m_index.GetStatistics(); }

    std::vector<CHalvModule*> m_modules;      // owned when their m_library is this library
    std::vector<CHalvModule*> m_toolModules;  // not owned
    std::string m_name;

private:
    // Top-level modules appended to m_modules directly are taken in when the index is next asked.
    mutable ModuleIndex m_index;
};
