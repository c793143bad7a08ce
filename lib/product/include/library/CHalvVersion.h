#pragma once
// One version of a tool module, with properties of its own.

#include <string>
#include <vector>

#include "library/NameIndex.h"

class CHalvModule;
class CHalvProperty;

class CHalvVersion {
public:
    explicit CHalvVersion(const std::string& name);
    ~CHalvVersion();
    CHalvVersion(const CHalvVersion&) = delete;
    CHalvVersion& operator=(const CHalvVersion&) = delete;

    std::string GetName() const;
    CHalvProperty* FindProperty(const std::string& name) const;
    // Points the command members at their properties and reports a missing required command.
    void Validate();
    // Reports the first required command that the members lack, as Validate does; false when one is
    // missing.
    bool ReportMissingCommand() const;
    // Whether a required command lacks its property; known once Validate has run.
    bool LacksCommand() const { return m_launchCommand == nullptr || m_openCommand == nullptr; }

    std::vector<CHalvProperty*> m_properties;  // owned
    std::string m_name;
    std::string m_label;
    CHalvModule* m_module = nullptr;  // the owning module
    // Set by Validate; they point into m_properties.
    CHalvProperty* m_launchCommand = nullptr;
    CHalvProperty* m_openCommand = nullptr;
    CHalvProperty* m_mvsGetVariablesCommand = nullptr;
    CHalvProperty* m_mvsAddPortsCommand = nullptr;

private:
    NameIndex<CHalvProperty> m_propertyIndex;
};
