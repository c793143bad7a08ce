#pragma once
// A named library of modules.

#include <cstdint>
#include <string>
#include <vector>

#include "library/ModuleIndex.h"

class CHalvModule;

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
    // Lets the modules go of the index; run on the whole module library before any of it is destroyed.
    void ReleaseIndex();

    std::vector<CHalvModule*> m_modules;      // owned when their m_library is this library
    std::vector<CHalvModule*> m_toolModules;  // not owned
    std::string m_name;

private:
    // Top-level modules are appended to m_modules directly; the index takes them in when next asked.
    mutable ModuleIndex m_index;
};
