#include "CHalvUIInstaller.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "CHalvUIAppParam.h"
#include "FolderNames.h"
#include "SystemCodePage.h"
#include "ToolkitPort.h"
#include "UninstallEntry.h"
#include "library/CHalvIDE.h"
#include "library/CHalvModule.h"
#include "library/CHalvProperty.h"
#include "library/CHalvVersion.h"
#include "values/CHalvValue.h"
#include "values/PlatformKey.h"

namespace {

constexpr int32_t CARSIM_TOOL_ID = 210;

const wxString CAPTION = "CarSim installer";
const wxString MODEL_GROUP = "Model";
const wxString PUBLISHER_PATTERN = "Mechanical Simulation Corporation";
const wxString PARAM_FILE_NAME = "halvoro.ini";

struct CarSimVersion {
    const char* name;
    const char* namePattern;
    const char* versionPattern;
};

// The CarSim versions the installer knows, with how their uninstall entries name them.
const CarSimVersion CarSimVersionTable[] = {
    {"8.2", "CarSim 8\\.2.*", "8\\.2"},
    {"8.2.1", "CarSim 8\\.2\\.1.*", "8\\.2\\.1"},
    {"8.2.2", "CarSim 8\\.2\\.2.*", "8\\.2\\.2"},
    {"9.0", "CarSim 9\\.0.*", "9\\.0"},
    {"9.0.1", "CarSim 9\\.0\\.1.*", "9\\.0\\.1"},
    {"9.0.2", "CarSim 9\\.0\\.2.*", "9\\.0\\.2"},
    {"9.0.3", "CarSim 9\\.0\\.3.*", "9\\.0\\.3"},
    {"2016.0", "CarSim 2016\\.0.*", "2016\\.0"},
    {"2016.1", "CarSim 2016\\.1.*", "2016\\.1"},
    {"2016.2", "CarSim 2016\\.2.*", "2016\\.2"},
    {"2017", "CarSim 2017.*", "2017"},
    {"2017.0", "CarSim 2017\\.0.*", "2017\\.0"},
};

const CarSimVersion* FindCarSimVersion(const wxString& name) {
    for (const CarSimVersion& row : CarSimVersionTable) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

// Texts of the module library are in the system code page; one that does not convert is reported.
bool Wide(const std::string& text, wxString& wide) {
    if (FromSystemCodePage(text, wide)) {
        return true;
    }
    wxLogError("A name of the CarSim module cannot be converted from the system code page.");
    return false;
}

// A version name becomes part of keys of the parameter file: a path separator would make the
// toolkit reach into another group and a control character would break the line the key stands on.
// No CarSim version is named so; such a name is reported and its version skipped.
bool VersionKeyName(const std::string& text, wxString& name) {
    if (!Wide(text, name)) {
        return false;
    }
    const bool usable = std::none_of(name.begin(), name.end(), [](wxUniChar c) {
        return c == '/' || c < 0x20 || (c >= 0x7F && c < 0xA0);
    });
    if (!usable) {
        wxLogError("A version name of the CarSim module cannot be part of a key of the parameter file.");
    }
    return usable;
}

void ShowError(const wxString& text) {
    wxMessageBox(text, CAPTION, wxOK | wxICON_ERROR);
}

// The platform-independent list of the version's "Platforms" property; null when there is none.
const std::vector<std::string>* PlatformList(const CHalvVersion& version) {
    const CHalvProperty* platforms = version.FindProperty("Platforms");
    if (platforms == nullptr) {
        return nullptr;
    }
    for (const CHalvValue* value : platforms->m_values) {
        if (value->m_platform == PLATFORM_ALL) {
            return value->GetList();
        }
    }
    return nullptr;
}

}  // namespace

CHalvUIInstaller::CHalvUIInstaller(const wxString& path)
    : m_path(path), m_config(false), m_valid(true), m_module(nullptr), m_param(nullptr) {
    if (m_path.empty()) {
        ShowError(
            "Cannot get a correct path for the Halvoro installation directory.\n"
            "Please, check the environment variable HALVORO_DIR.");
        m_valid = false;
    }
    std::string root;
    wxString directory;
    if (!LibraryRootName(m_path, root) || !ToolkitDirectoryName(m_path, directory)) {
        // An empty or mangled name would point the library and the parameter file elsewhere.
        wxLogError("The Halvoro installation directory \"%s\" cannot be named in the system code page.",
                   m_path);
        m_valid = false;
        return;
    }
    CHalvIDE* library = CHalvIDE::GetInstance();
    library->m_root = root;
    library->Load();
    if (!library->m_loadOk) {
        wxLogError("Cannot load the Halvoro libraries.");
        m_valid = false;
        return;
    }
    const wxFileName paramFile(wxString::Format("%s%cbin", directory, wxFILE_SEP_PATH), PARAM_FILE_NAME);
    m_param = new CHalvUIAppParam(paramFile.GetFullPath());
    m_module = library->GetModule(CARSIM_TOOL_ID);
    if (m_module == nullptr) {
        ShowError("Cannot get a valid module from the Halvoro library.\nPlease, check the Halvoro library.");
        m_valid = false;
    }
}

CHalvUIInstaller::~CHalvUIInstaller() {
    CHalvIDE::DeleteInstance();
    if (m_param != nullptr) {
        // After a failed save the object still holds the action's changes; releasing it must not
        // write them over the file a second time.
        m_param->DiscardUnsavedChanges();
        delete m_param;
    }
}

bool CHalvUIInstaller::IsConfig() const {
    return m_config;
}

bool CHalvUIInstaller::Configure() {
    wxString id;
    if (!Wide(m_module->GetIdText(), id)) {
        return false;
    }
    wxString installed;
    for (const CHalvVersion* version : m_module->m_versions) {
        wxString name;
        if (!VersionKeyName(version->GetName(), name)) {
            continue;
        }
        wxString location;
        bool found64 = false;
        if (const CarSimVersion* row = FindCarSimVersion(name)) {
            found64 = FindUninstallEntry(row->namePattern, row->versionPattern, PUBLISHER_PATTERN, location,
                                         REGVIEW_64);
            if (!found64 && !FindUninstallEntry(row->namePattern, row->versionPattern, PUBLISHER_PATTERN,
                                                location, REGVIEW_32)) {
                location.clear();
            }
        }
        const wxString platform = wxString::FromAscii(PlatformNames[found64 ? 1 : 0]);
        bool retained = false;
        if (IsConfig()) {
            const wxString stored = m_param->ReadValue(MODEL_GROUP, "InstallPath" + id + name + platform);
            wxString folder;
            retained = !stored.empty() && ToolkitDirectoryName(stored, folder) && wxDir::Exists(folder);
        }
        if (!location.empty() && !retained) {
            m_param->WriteValue(MODEL_GROUP, "InstallPath" + id + name + platform, location);
            m_param->WriteValue(MODEL_GROUP, "DefaultVersion" + id, name);
            m_param->WriteValue(MODEL_GROUP, "DefaultPlatform" + id + name, platform);
            m_param->WriteValue(MODEL_GROUP, "InstalledPlatforms" + id + name, platform);
        }
        if (retained || !location.empty()) {
            installed += (installed.empty() ? "" : ",") + name;
        }
    }
    if (!installed.empty()) {
        m_param->WriteValue(MODEL_GROUP, "InstalledVersions" + id, installed);
    }
    return m_param->SaveChanges();
}

bool CHalvUIInstaller::Unconfigure() {
    wxString id;
    if (!Wide(m_module->GetIdText(), id)) {
        return false;
    }
    for (const CHalvVersion* version : m_module->m_versions) {
        wxString name;
        if (!VersionKeyName(version->GetName(), name)) {
            continue;
        }
        if (const std::vector<std::string>* platforms = PlatformList(*version)) {
            for (const std::string& element : *platforms) {
                PlatformKey key = PLATFORM_ALL;
                if (PlatformKeyFromName(element, key)) {
                    m_param->DeleteValue(MODEL_GROUP,
                                         "InstallPath" + id + name + wxString::FromAscii(PlatformNames[key]));
                }
            }
        }
        m_param->DeleteValue(MODEL_GROUP, "DefaultPlatform" + id + name);
        m_param->DeleteValue(MODEL_GROUP, "InstalledPlatforms" + id + name);
        m_param->DeleteValue(MODEL_GROUP, "DefaultVersion" + id);
    }
    m_param->DeleteValue(MODEL_GROUP, "InstalledVersions" + id);
    return m_param->SaveChanges();
}
