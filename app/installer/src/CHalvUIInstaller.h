#pragma once
// Records the installed CarSim versions in the environment's parameter file, or removes them.

#include <wx/string.h>

class CHalvModule;
class CHalvUIAppParam;

class CHalvUIInstaller {
public:
    // Loads the module library of the installation directory, opens its parameter file and finds
    // the CarSim module; m_valid tells whether all of it worked (the user was told why not).
    explicit CHalvUIInstaller(const wxString& path);
    // Releases the module library.
    ~CHalvUIInstaller();
    CHalvUIInstaller(const CHalvUIInstaller&) = delete;
    CHalvUIInstaller& operator=(const CHalvUIInstaller&) = delete;

    bool IsConfig() const;
    // Install: records every library version of CarSim found among the uninstall entries. Whether
    // the parameter file was saved.
    bool Configure();
    // Uninstall: deletes the records of every library version. Whether the file was saved.
    bool Unconfigure();

    wxString m_path;
    bool m_config;
    bool m_valid;
    CHalvModule* m_module;     // belongs to the module library
    CHalvUIAppParam* m_param;  // owned
};
