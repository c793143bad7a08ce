#pragma once
// A tool (or a group of tools) of the module library.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/NameIndex.h"

class CHalvLibrary;
class CHalvProperty;
class CHalvVersion;
class LoadingWork;
class ModuleIndex;

class CHalvModule {
public:
    CHalvModule(int32_t id, const std::string& name, const std::string& vendor);
    // Destroys its properties, its versions and the children it owns (those whose m_parent is this
    // module); the other children are only dropped from the list, after reading their m_parent.
    // Owned descendants of any depth are destroyed without recursion.
    ~CHalvModule();
    CHalvModule(const CHalvModule&) = delete;
    CHalvModule& operator=(const CHalvModule&) = delete;

    std::string GetIdText() const;
    std::string GetName() const;
    std::string GetVendor() const;

    // Lists the module as the last child. Children are appended only this way, so that the indexes
    // of the libraries that hold this module take them in; on failure nothing has changed.
    void AppendChild(CHalvModule* child);

    // The first descendant of that id, depth-first in pre-order; the module itself is not compared.
    CHalvModule* FindChild(int32_t id) const;
    // Whether the module is this module's descendant; each module passed is charged to the work.
    bool HasDescendant(const CHalvModule* module, LoadingWork& work) const;
    // The version of that name, else the default version (null until one is chosen).
    CHalvVersion* FindVersion(const std::string& name) const;
    CHalvProperty* FindProperty(const std::string& name) const;
    // Takes as default the last version named by the variable "DefaultVersion<id>".
    void ResolveDefaultVersion();
    // Points the property members at their properties; 0 when the five required ones exist, else
    // reports the first missing one and gives -1. Validates the versions of a valid module.
    int32_t Validate();
    // Reports the first required property that the members lack, as Validate does; 0 when none is
    // missing, else -1.
    int32_t ReportMissingProperty() const;

    // Drops, in this module and in every module it owns, the children it does not own. Run on the
    // whole module library before anything of it is destroyed, so that no destructor has to read a
    // module that another owner may have destroyed already. Without recursion.
    void DropReferences();

    std::vector<CHalvProperty*> m_properties;  // owned
    std::vector<CHalvVersion*> m_versions;     // owned
    std::vector<CHalvModule*> m_children;      // owned when their m_parent is this module
    int32_t m_id;
    std::string m_name;
    std::string m_vendor;
    CHalvLibrary* m_library = nullptr;  // the library the module was defined in
    CHalvModule* m_parent = nullptr;    // the module a nested module was defined in
    // Set by Validate; they point into m_properties.
    CHalvProperty* m_shmKey = nullptr;
    CHalvProperty* m_libraryPath = nullptr;
    CHalvProperty* m_dataTypes = nullptr;
    CHalvProperty* m_dirs = nullptr;
    CHalvProperty* m_cosimModes = nullptr;
    CHalvProperty* m_options = nullptr;
    CHalvProperty* m_icon = nullptr;
    CHalvProperty* m_connector = nullptr;
    CHalvProperty* m_simulator = nullptr;
    CHalvVersion* m_defaultVersion = nullptr;  // points into m_versions
    int32_t m_nextShmKey = -1;
    // Listed in CHalvIDE::m_unlinkedModules: made by the reader and not linked (yet).
    bool m_unlinked = false;

private:
    friend class ModuleIndex;

    // Removes the children this module does not own from its list.
    void DropOwnReferences();

    NameIndex<CHalvVersion> m_versionIndex;
    NameIndex<CHalvProperty> m_propertyIndex;
    // The indexes that hold this module: their bookkeeping, not the module's state.
    mutable std::vector<ModuleIndex*> m_heldBy;
    size_t m_walkNext = 0;  // next child to visit in a walk down the owned modules without a stack
};
