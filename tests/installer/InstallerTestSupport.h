#pragma once
// Helpers of the installer tests: a recorder of the toolkit's log, and a Halvoro installation in a
// folder of its own with its library, parameter file, registry file and library keys.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace installertest {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

inline std::string Fixture(const std::string& name) {
    return ReadFile(std::string(CARSIM_TEST_DATA_DIR) + "/" + name);
}

struct LogEntry {
    wxLogLevel level;
    std::string text;  // without what the toolkit appends to a system error
    std::string full;
    std::string unit;      // the source file the record names
    std::string function;  // the function the record names
    long sysError;         // -1 when the record carries none
};

// Takes the toolkit's log while it lives and keeps every record.
class LogRecorder : public wxLog {
public:
    LogRecorder() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogRecorder() override { wxLog::SetActiveTarget(m_previous); }

    std::vector<LogEntry> entries;

    std::vector<std::string> Texts(wxLogLevel level = wxLOG_Error) const {
        std::vector<std::string> texts;
        for (const LogEntry& entry : entries) {
            if (entry.level == level) {
                texts.push_back(entry.text);
            }
        }
        return texts;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override {
        wxUIntPtr code = 0;
        const long sysError =
            info.GetNumValue(wxLOG_KEY_SYS_ERROR_CODE, &code) ? static_cast<long>(code) : -1;
        std::string full = message.utf8_string();
        std::string text = full;
        if (sysError != -1) {
            text = text.substr(0, text.rfind(" (error "));
        }
        entries.push_back({level, text, full, info.filename != nullptr ? info.filename : "",
                           info.func != nullptr ? info.func : "", sysError});
    }

private:
    wxLog* m_previous;
};

// A Halvoro installation: library/modules.hvx (encrypted, without CarSim), library/modules.hvf
// (plain, the CarSim module), bin/halvoro.ini; the registry file and the library keys are set up
// in the environment for this process and the programs it starts.
class Installation {
public:
    Installation() {
        WriteFile(Library("modules.hvx"), ReadFile(CARSIM_INSTALLER_DEFAULT_LIBRARY));
        WriteFile(Library("modules.hvf"), Fixture("carsim.hvf"));
        WriteFile(ParamFile(), Fixture("halvoro.ini"));
        WriteFile(m_dir.File("keys.conf"),
                  testsupport::LibraryKeySettings(CARSIM_TEST_DEFAULT_KEY, CARSIM_TEST_USER_KEY));
        WriteFile(m_dir.File("registry.reg"), Fixture("uninstall.reg"));
        std::filesystem::create_directories(m_dir.File("tmp"));
        setenv("CARSIM_LIBRARY_KEYS", m_dir.File("keys.conf").c_str(), 1);
        setenv("WIN32_COMPAT_REGISTRY", m_dir.File("registry.reg").c_str(), 1);
        setenv("INSTALL_ROOT", m_dir.File("programs").c_str(), 1);
        setenv("TMP", m_dir.File("tmp").c_str(), 1);
        setenv("TMPDIR", m_dir.File("tmp").c_str(), 1);
    }
    ~Installation() {
        for (const char* name :
             {"CARSIM_LIBRARY_KEYS", "WIN32_COMPAT_REGISTRY", "INSTALL_ROOT", "TMP", "TMPDIR"}) {
            unsetenv(name);
        }
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    std::string Root() const { return m_dir.File("halvoro"); }
    std::string Library(const std::string& name) const { return Root() + "/library/" + name; }
    std::string ParamFile() const { return Root() + "/bin/halvoro.ini"; }
    std::string Registry() const { return m_dir.File("registry.reg"); }
    std::string Scratch(const std::string& name) const { return m_dir.File(name); }
    // Where the registry fixture's expandable install location points.
    std::string ProgramFolder(const std::string& name) const { return m_dir.File("programs") + "/" + name; }

    void SetRegistry(const std::string& content) const { WriteFile(Registry(), content); }
    void SetCarSimLibrary(const std::string& content) const { WriteFile(Library("modules.hvf"), content); }

private:
    TempDir m_dir;
};

// The CarSim module library with the given <Version> elements.
inline std::string CarSimLibrary(const std::string& versions) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Libraries>
  <Library Name="CarSim">
    <Module Name="CarSim" Id="x210" Vendor="Mechanical Simulation Corporation">
      <Property Name="SHMKey" Type="long"><Value>210</Value></Property>
      <Property Name="LibraryPath" Type="path"><Value>CarSim_Halvoro_v2016.dll</Value></Property>
      <Property Name="DataTypes" Type="list"><Value>double</Value></Property>
      <Property Name="Dirs" Type="list"><Value>in,out</Value></Property>
      <Property Name="CosimModes" Type="list"><Value>sync</Value></Property>
)" + versions +
           R"(    </Module>
  </Library>
</Libraries>
)";
}

// One <Version> of the CarSim module; platforms empty: no "Platforms" property.
inline std::string Version(const std::string& name, const std::string& platforms) {
    std::string text =
        "      <Version Name=\"" + name + "\" Label=\"" + name + "\">\n" +
        "        <Property Name=\"LaunchCommand\" Type=\"string\"><Value>carsim</Value></Property>\n" +
        "        <Property Name=\"OpenCommand\" Type=\"string\"><Value>carsim</Value></Property>\n";
    if (!platforms.empty()) {
        text += "        <Property Name=\"Platforms\" Type=\"list\"><Value>" + platforms +
                "</Value></Property>\n";
    }
    return text + "      </Version>\n";
}

// A registry export with the given uninstall entries: {view 64?, key name, value lines}.
struct UninstallEntry {
    bool view64;
    std::string key;
    std::string values;
};

inline std::string RegistryExport(const std::vector<UninstallEntry>& entries) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (const UninstallEntry& entry : entries) {
        text += std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\") + (entry.view64 ? "" : "WOW6432Node\\") +
                "Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + entry.key + "]\r\n" + entry.values +
                "\r\n";
    }
    return text;
}

// The values of a CarSim uninstall entry.
inline std::string CarSimValues(const std::string& displayName, const std::string& version,
                                const std::string& location) {
    std::string values = "\"DisplayName\"=\"" + displayName + "\"\r\n\"DisplayVersion\"=\"" + version +
                         "\"\r\n\"Publisher\"=\"Mechanical Simulation Corporation\"\r\n";
    if (!location.empty()) {
        values += "\"InstallLocation\"=\"" + location + "\"\r\n";
    }
    return values;
}

// The hex list of a text's UTF-16LE code units as the registry editor writes it ("41,00,42,00");
// the text's bytes are taken as Latin-1.
inline std::string Utf16Hex(const std::string& text) {
    std::string hex;
    for (const char c : text) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "%s%02x,00", hex.empty() ? "" : ",", static_cast<unsigned char>(c));
        hex += unit;
    }
    return hex;
}

}  // namespace installertest
