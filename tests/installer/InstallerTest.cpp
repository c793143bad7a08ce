/*
 * Tests the installer's install action (Configure) and uninstall action (Unconfigure) against an
 * Installation fixture that supplies a module library, a registry export and a parameter file, and
 * reads the parameter file's Model group back through wxFileConfig to compare key by key. Each
 * action builds its own CHalvUIInstaller through Run, which captures the standard streams and
 * turns the outcome into "saved", "failed", or "" when construction left the installer invalid.
 * The shared CHalvIDE instance is deleted before and after each test and between runs within one,
 * so each installer that follows starts from a fresh instance. A test first sets the library, the
 * registry and the file, then runs, then compares. One test runs the installer in a child process
 * with a root folder of its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/cmdline.h>
#include <wx/fileconf.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CHalvUIAppParam.h"
#include "CHalvUIInstaller.h"
#include "CHalvUIInstallerApp.h"
#include "ChildRun.h"
#include "InstallerTestSupport.h"
#include "library/CHalvIDE.h"
#include "library/CHalvModule.h"

namespace {

using installertest::CarSimLibrary;
using installertest::CarSimValues;
using installertest::Installation;
using installertest::LogRecorder;
using installertest::RegistryExport;
using installertest::Utf16Hex;
using installertest::Version;
using testsupport::ReadFile;
using testsupport::StreamCapture;
using testsupport::WriteFile;

using Keys = std::map<std::string, std::string>;

// The entries of the group Model of a parameter file.
Keys ModelKeys(const std::string& file) {
    // No escape processing, so backslashes in Windows paths such as C:\Tools\Other come back
    // exactly as stored.
    wxFileConfig config(wxEmptyString, wxEmptyString, file, wxEmptyString,
                        wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_NO_ESCAPE_CHARACTERS);
    // Values like $(HALVORO_DIR) or %TEMP% stay literal instead of being expanded from the test's
    // environment.
    config.SetExpandEnvVars(false);
    config.SetPath("/Model");
    Keys keys;
    wxString name;
    long cookie = 0;
    // Only the entries directly under /Model are listed; subgroups are ignored, and the cookie
    // carries the enumeration's position from one call to the next.
    for (bool more = config.GetFirstEntry(name, cookie); more; more = config.GetNextEntry(name, cookie)) {
        keys[name.utf8_string()] = config.Read(name).utf8_string();
    }
    return keys;
}

// The keys the fixture's parameter file holds of other tools.
const Keys OTHER_TOOL = {{"DefaultVersion150", "4.2"}, {"InstallPath1504.2win64", "C:\\Tools\\Other"}};

// Entries of more override those of keys with the same name; keys is taken by value, so the
// caller's map is left unchanged.
Keys With(Keys keys, const Keys& more) {
    for (const auto& [key, value] : more) {
        keys[key] = value;
    }
    return keys;
}

class InstallerActions : public testing::Test {
protected:
    // Deleting the instance here and in TearDown keeps one test's loaded libraries from carrying
    // over into the next.
    void SetUp() override { CHalvIDE::DeleteInstance(); }
    void TearDown() override { CHalvIDE::DeleteInstance(); }

    // Runs one action on the installation as the command line does; "" when it was not run.
    std::string Run(bool install, bool config = false) {
        // Standard output is captured only so that the installer's messages stay off the console;
        // standard error goes to m_errors for assertion messages.
        StreamCapture out(stdout);
        StreamCapture err(stderr);
        // The root is passed as UTF-8, so a non-ASCII path in the fixture reaches the installer
        // intact.
        CHalvUIInstaller installer(wxString::FromUTF8(m_installation.Root()));
        // m_config is set after construction and before the action, so it only affects what
        // Configure or Unconfigure does.
        installer.m_config = config;
        std::string result;
        // An invalid installer runs no action, and the result stays "".
        if (installer.m_valid) {
            result = (install ? installer.Configure() : installer.Unconfigure()) ? "saved" : "failed";
        }
        // Read before the captures are destroyed at return, while they still hold the text.
        m_errors = err.Text();
        return result;
    }

    Keys Model() const { return ModelKeys(m_installation.ParamFile()); }

    Installation m_installation;
    std::string m_errors;
};

// Keys join a prefix, the module number 210, the version name and a platform:
// InstallPath2102016.1win64 is version 2016.1 on win64. The default version is the last one found,
// and InstalledVersions lists them in library order.
TEST_F(InstallerActions, InstallRecordsEveryVersionFoundInLibraryOrderAndKeepsTheRestOfTheFile) {
    ASSERT_EQ(Run(true), "saved") << m_errors;
    EXPECT_EQ(Model(), With(OTHER_TOOL,
                            {
                                {"InstallPath2109.0.1win32", "C:\\Program Files (x86)\\CarSim901_Prog"},
                                {"DefaultPlatform2109.0.1", "win32"},
                                {"InstalledPlatforms2109.0.1", "win32"},
                                {"InstallPath2102016.1win64", "C:\\Program Files\\CarSim2016.1_Prog"},
                                {"DefaultPlatform2102016.1", "win64"},
                                {"InstalledPlatforms2102016.1", "win64"},
                                {"InstallPath2102017win64", m_installation.ProgramFolder("CarSim2017_Prog")},
                                {"DefaultPlatform2102017", "win64"},
                                {"InstalledPlatforms2102017", "win64"},
                                {"DefaultVersion210", "2017"},
                                {"InstalledVersions210", "9.0.1,2016.1,2017"},
                            }));
    // The file must still begin with its comment line and the General group byte for byte, with CR
    // LF endings and the unexpanded $(...) and %TEMP% text.
    const std::string file = ReadFile(m_installation.ParamFile());
    EXPECT_EQ(
        file.rfind(
            "; Halvoro parameters\r\n[General]\r\nLanguage=en\r\nDataDir=$(HALVORO_DIR)\\data %TEMP%\r\n", 0),
        0u);
    // The Display group, which the action does not touch, must survive the rewrite.
    EXPECT_NE(file.find("\r\n[Display]\r\nTheme=dark\r\n"), std::string::npos);
}

// One registry scenario: the library's version list, the uninstall entries the registry export
// holds, and the Model keys expected afterwards.
struct FoundCase {
    const char* what;
    std::string versions;
    // Each entry's first field is true for the 64-bit registry view and false for the 32-bit one.
    std::vector<installertest::UninstallEntry> entries;
    Keys expected;  // the CarSim keys afterwards
};

// Each case is a registry content paired with what the install records from it; an empty expected
// map means the search found nothing to record.
TEST_F(InstallerActions, WhatTheRegistrySearchFindsIsWhatIsRecorded) {
    const std::vector<FoundCase> cases = {
        {"two 64-bit versions: the later one is the default",
         Version("2016.1", "win64") + Version("2017", "win64"),
         {{true, "A", CarSimValues("CarSim 2016.1", "2016.1", "/p/2016")},
          {true, "B", CarSimValues("CarSim 2017", "2017", "/p/2017")}},
         {{"InstallPath2102016.1win64", "/p/2016"},
          {"DefaultPlatform2102016.1", "win64"},
          {"InstalledPlatforms2102016.1", "win64"},
          {"InstallPath2102017win64", "/p/2017"},
          {"DefaultPlatform2102017", "win64"},
          {"InstalledPlatforms2102017", "win64"},
          {"DefaultVersion210", "2017"},
          {"InstalledVersions210", "2016.1,2017"}}},
        {"32-bit view only: win32",
         Version("9.0.1", "win32"),
         {{false, "A", CarSimValues("CarSim 9.0.1", "9.0.1", "/p/901")}},
         {{"InstallPath2109.0.1win32", "/p/901"},
          {"DefaultPlatform2109.0.1", "win32"},
          {"InstalledPlatforms2109.0.1", "win32"},
          {"DefaultVersion210", "9.0.1"},
          {"InstalledVersions210", "9.0.1"}}},
        {"64-bit view wins over the 32-bit one",
         Version("2017", "win64"),
         {{false, "A", CarSimValues("CarSim 2017", "2017", "/p/32")},
          {true, "A", CarSimValues("CarSim 2017", "2017", "/p/64")}},
         {{"InstallPath2102017win64", "/p/64"},
          {"DefaultPlatform2102017", "win64"},
          {"InstalledPlatforms2102017", "win64"},
          {"DefaultVersion210", "2017"},
          {"InstalledVersions210", "2017"}}},
        {"a match without install location records nothing",
         Version("2017", "win64"),
         {{true, "A", CarSimValues("CarSim 2017", "2017", "")}},
         {}},
        {"a version outside the table is not searched",
         Version("8.3", "win64"),
         {{true, "A", CarSimValues("CarSim 8.3", "8.3", "/p/83")}},
         {}},
        {"a row's version pattern is exact: 2017 is not 2017.0",
         Version("2017", "win64"),
         {{true, "A", CarSimValues("CarSim 2017.0", "2017.0", "/p/2017.0")}},
         {}},
        {"no version found", Version("2016.2", "win64"), {}, {}},
        {"a DWORD install location is the text of its bytes",
         Version("2017", "win64"),
         {{true, "A",
           "\"DisplayName\"=\"CarSim 2017\"\r\n\"DisplayVersion\"=\"2017\"\r\n"
           "\"Publisher\"=\"Mechanical Simulation Corporation\"\r\n\"InstallLocation\"=dword:00420041\r\n"}},
         {{"InstallPath2102017win64", "AB"},
          {"DefaultPlatform2102017", "win64"},
          {"InstalledPlatforms2102017", "win64"},
          {"DefaultVersion210", "2017"},
          {"InstalledVersions210", "2017"}}},
        {"binary display name and install location of odd length",
         Version("2017", "win64"),
         {{true, "A",
           "\"DisplayName\"=hex:" + Utf16Hex("CarSim 2017") +
               ",43\r\n\"DisplayVersion\"=\"2017\"\r\n"
               "\"Publisher\"=\"Mechanical Simulation Corporation\"\r\n\"InstallLocation\"=hex:" +
               Utf16Hex("C:\\A") + ",42\r\n"}},
         {{"InstallPath2102017win64", "C:\\A"},
          {"DefaultPlatform2102017", "win64"},
          {"InstalledPlatforms2102017", "win64"},
          {"DefaultVersion210", "2017"},
          {"InstalledVersions210", "2017"}}},
        {"a location with line breaks records nothing",
         Version("2017", "win64"),
         {{true, "A",
           "\"DisplayName\"=\"CarSim 2017\"\r\n\"DisplayVersion\"=\"2017\"\r\n"
           "\"Publisher\"=\"Mechanical Simulation Corporation\"\r\n\"InstallLocation\"=hex(2):" +
               Utf16Hex("C:\\CarSim\n[Display]\nTheme=injected") + ",00,00\r\n"}},
         {}},
    };
    // Each case replaces the library and the registry and resets the file to an empty Model group,
    // so nothing recorded by an earlier case remains.
    for (const FoundCase& test : cases) {
        SCOPED_TRACE(test.what);
        m_installation.SetCarSimLibrary(CarSimLibrary(test.versions));
        m_installation.SetRegistry(RegistryExport(test.entries));
        WriteFile(m_installation.ParamFile(), "[Model]\n");
        ASSERT_EQ(Run(true), "saved") << m_errors;
        EXPECT_EQ(Model(), test.expected);
        // The next case's installer must load the newly written library, not reuse the instance
        // built for this one.
        CHalvIDE::DeleteInstance();
    }
}

// Every row of the version table, each found through its own uninstall entry, in one library and
// one run.
TEST_F(InstallerActions, EveryVersionOfTheTableIsFoundByItsOwnEntry) {
    const std::vector<std::string> names = {"8.2",   "8.2.1",  "8.2.2",  "9.0",    "9.0.1", "9.0.2",
                                            "9.0.3", "2016.0", "2016.1", "2016.2", "2017",  "2017.0"};
    std::string versions;
    std::vector<installertest::UninstallEntry> entries;
    Keys expected;
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // Views alternate by index: 8.2 (index 0) is found in the 64-bit view and recorded as
        // win64, 8.2.1 (index 1) in the 32-bit view as win32.
        const bool view64 = i % 2 == 0;
        const std::string platform = view64 ? "win64" : "win32";
        versions += Version(name, platform);
        // Display names as the vendor writes them, with a suffix after the version.
        entries.push_back(
            {view64, "CarSim " + name, CarSimValues("CarSim " + name + " (build 7)", name, "/p/" + name)});
        expected["InstallPath210" + name + platform] = "/p/" + name;
        expected["DefaultPlatform210" + name] = platform;
        expected["InstalledPlatforms210" + name] = platform;
        list += (list.empty() ? "" : ",") + name;
    }
    // The default is the last version in table order, 2017.0.
    expected["DefaultVersion210"] = "2017.0";
    expected["InstalledVersions210"] = list;
    m_installation.SetCarSimLibrary(CarSimLibrary(versions));
    m_installation.SetRegistry(RegistryExport(entries));
    // An empty parameter file, so the expected map is everything the Model group holds afterwards.
    WriteFile(m_installation.ParamFile(), "");
    ASSERT_EQ(Run(true), "saved") << m_errors;
    EXPECT_EQ(Model(), expected);
}

// With an empty registry, the previous InstalledVersions210 is neither removed nor replaced, and
// the action still reports a successful save.
TEST_F(InstallerActions, NothingFoundLeavesTheVersionListAloneButStillSaves) {
    m_installation.SetRegistry(RegistryExport({}));
    WriteFile(m_installation.ParamFile(), "[Model]\nInstalledVersions210=2016.1\n");
    ASSERT_EQ(Run(true), "saved") << m_errors;
    // The save rewrote the file: its lines end in CR LF now.
    EXPECT_EQ(ReadFile(m_installation.ParamFile()), "[Model]\r\nInstalledVersions210=2016.1\r\n");
}

// With the config switch, a version whose recorded install path names an existing folder keeps its
// entry, even when the registry points somewhere else.
TEST_F(InstallerActions, ConfigSwitchKeepsAVersionWhoseRecordedFolderExists) {
    const std::string kept = m_installation.Scratch("kept-2016");
    std::filesystem::create_directories(kept);
    // A host path such as /tmp/a/kept-2016 becomes Z:\tmp\a\kept-2016; the installer has to
    // recognise this as the same existing folder.
    std::string keptDos = "Z:" + kept;  // recorded as Windows names it
    std::replace(keptDos.begin(), keptDos.end(), '/', '\\');
    // 2016.1 names the existing folder in DOS form, 9.0.1 a missing folder, and 2017 the existing
    // folder under win32 in host form.
    WriteFile(m_installation.ParamFile(), "[Model]\r\nInstallPath2102016.1win64=" + keptDos +
                                              "\r\nDefaultPlatform2102016.1=old\r\n"
                                              "InstallPath2109.0.1win32=/no/such/folder\r\n"
                                              "InstallPath2102017win32=" +
                                              kept + "\r\n");
    // 2016.1 is kept though the registry names another folder; 9.0.1's folder is gone, so it is
    // recorded anew; 2017, found in the 64-bit view, is looked up under win64 and recorded.
    ASSERT_EQ(Run(true, true), "saved") << m_errors;
    // 2016.1 keeps its old path and DefaultPlatform "old" and gets no InstalledPlatforms key; the
    // win32 key of 2017 stays next to the new win64 one.
    EXPECT_EQ(Model(), (Keys{
                           {"InstallPath2102016.1win64", keptDos},
                           {"DefaultPlatform2102016.1", "old"},
                           {"InstallPath2109.0.1win32", "C:\\Program Files (x86)\\CarSim901_Prog"},
                           {"DefaultPlatform2109.0.1", "win32"},
                           {"InstalledPlatforms2109.0.1", "win32"},
                           {"InstallPath2102017win32", kept},
                           {"InstallPath2102017win64", m_installation.ProgramFolder("CarSim2017_Prog")},
                           {"DefaultPlatform2102017", "win64"},
                           {"InstalledPlatforms2102017", "win64"},
                           {"DefaultVersion210", "2017"},
                           {"InstalledVersions210", "9.0.1,2016.1,2017"},
                       }));
}

TEST_F(InstallerActions, ConfigSwitchConsultsTheWin32KeyOfAVersionNotFound) {
    const std::string kept = m_installation.Scratch("kept-8.3");
    std::filesystem::create_directories(kept);
    m_installation.SetCarSimLibrary(CarSimLibrary(Version("8.3", "win64") + Version("2016.2", "win64")));
    WriteFile(m_installation.ParamFile(),
              "[Model]\r\nInstallPath2108.3win32=" + kept + "\r\nInstallPath2102016.2win64=" + kept + "\r\n");
    ASSERT_EQ(Run(true, true), "saved") << m_errors;
    EXPECT_EQ(Model(), (Keys{{"InstallPath2108.3win32", kept},
                             {"InstallPath2102016.2win64", kept},
                             {"InstalledVersions210", "8.3"}}));
}

// Uninstall deletes the install paths only for the platforms the library lists for each version,
// but it removes every version's DefaultPlatform and InstalledPlatforms as well as DefaultVersion
// and InstalledVersions.
TEST_F(InstallerActions, UninstallDeletesByTheLibraryPlatformListsOnly) {
    // 2016.1 lists three platforms, so only its win32 path should survive; 2017 lists none, so all
    // four of its paths should survive.
    m_installation.SetCarSimLibrary(CarSimLibrary(Version("2016.1", "glnxa64,win64,glnx86") +
                                                  Version("2017", "") +
                                                  Version("9.0.1", "Win64, win64,win32,nonsense")));
    Keys recorded;
    for (const char* version : {"2016.1", "2017", "9.0.1"}) {
        for (const char* platform : {"win32", "win64", "glnx86", "glnxa64"}) {
            // All four platform paths are written for each version, so the expected map shows
            // exactly which ones the uninstall deleted.
            recorded[std::string("InstallPath210") + version + platform] = "x";
        }
        recorded[std::string("DefaultPlatform210") + version] = "x";
        recorded[std::string("InstalledPlatforms210") + version] = "x";
    }
    recorded["DefaultVersion210"] = "2017";
    recorded["InstalledVersions210"] = "2016.1,2017,9.0.1";
    std::string file = "[Model]\r\n";
    // The map is written in key order, with OTHER_TOOL's entries mixed in among the Model keys.
    for (const auto& [key, value] : With(recorded, OTHER_TOOL)) {
        file += key + "=" + value + "\r\n";
    }
    WriteFile(m_installation.ParamFile(), file);
    ASSERT_EQ(Run(false), "saved") << m_errors;
    // "Win64" and " win64" name no platform; a version without "Platforms" loses no install path.
    // Every platform name of the table counts, the two Linux ones included.
    EXPECT_EQ(Model(), With(OTHER_TOOL, {{"InstallPath2102016.1win32", "x"},
                                         {"InstallPath2102017win32", "x"},
                                         {"InstallPath2102017win64", "x"},
                                         {"InstallPath2102017glnx86", "x"},
                                         {"InstallPath2102017glnxa64", "x"},
                                         {"InstallPath2109.0.1win64", "x"},
                                         {"InstallPath2109.0.1glnx86", "x"},
                                         {"InstallPath2109.0.1glnxa64", "x"}}));
}

// Install followed by uninstall gives back the original file byte for byte.
TEST_F(InstallerActions, UninstallAfterInstallRestoresTheFile) {
    const std::string before = ReadFile(m_installation.ParamFile());
    ASSERT_EQ(Run(true), "saved") << m_errors;
    ASSERT_NE(ReadFile(m_installation.ParamFile()), before);
    CHalvIDE::DeleteInstance();
    // Before the uninstall, the library is replaced by one that names the versions and platforms
    // the install recorded, so the uninstall removes just those keys.
    m_installation.SetCarSimLibrary(
        CarSimLibrary(Version("9.0.1", "win32") + Version("2016.1", "win64") + Version("2017", "win64")));
    ASSERT_EQ(Run(false), "saved") << m_errors;
    EXPECT_EQ(ReadFile(m_installation.ParamFile()), before);
}

// A root given as Z: plus the host path with backslashes must lead to the same library and
// parameter file as the host path does.
TEST_F(InstallerActions, DirectoryInDosFormWorksLikeTheHostForm) {
    std::string dosRoot = "Z:" + m_installation.Root();
    std::replace(dosRoot.begin(), dosRoot.end(), '/', '\\');
    bool saved = false;
    {
        StreamCapture out(stdout);
        CHalvUIInstaller installer(wxString::FromUTF8(dosRoot));
        // The && skips Configure on an invalid installer, and the braces end the installer and its
        // capture before the file is read back.
        saved = installer.m_valid && installer.Configure();
    }
    EXPECT_TRUE(saved);
    EXPECT_EQ(Model().at("InstalledVersions210"), "9.0.1,2016.1,2017");
}

// Without the bin folder the parameter file cannot be saved, so both actions report "failed", and
// neither one creates the folder again.
TEST_F(InstallerActions, ActionsReportAFileThatCannotBeSaved) {
    std::filesystem::remove_all(m_installation.Root() + "/bin");
    EXPECT_EQ(Run(true), "failed");
    CHalvIDE::DeleteInstance();
    EXPECT_EQ(Run(false), "failed");
    EXPECT_FALSE(std::filesystem::exists(m_installation.Root() + "/bin"));
}

// The two construction failures are reported on different channels: a missing modules.hvx goes
// only to the log, a missing modules.hvf only to standard error with the installer's prefix.
TEST_F(InstallerActions, ConstructionFailuresAreReportedAndMakeTheObjectInvalid) {
    {
        LogRecorder log;
        std::filesystem::remove(m_installation.Library("modules.hvx"));
        EXPECT_EQ(Run(true), "");
        EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Cannot load the Halvoro libraries."}));
        EXPECT_EQ(m_errors.find("[CarSim installer]"), std::string::npos);
    }
    // Restores modules.hvx from the default library so that only the missing modules.hvf causes
    // the second failure.
    WriteFile(m_installation.Library("modules.hvx"), ReadFile(CARSIM_INSTALLER_DEFAULT_LIBRARY));
    std::filesystem::remove(m_installation.Library("modules.hvf"));
    CHalvIDE::DeleteInstance();
    LogRecorder log;
    EXPECT_EQ(Run(true), "");
    EXPECT_TRUE(log.Texts().empty());
    EXPECT_EQ(m_errors,
              "[CarSim installer] Cannot get a valid module from the Halvoro library.\n"
              "Please, check the Halvoro library.\n");
}

// An empty directory is reported on standard error, and construction still goes on to try loading
// libraries, which fails and is logged.
TEST_F(InstallerActions, EmptyDirectoryIsReportedAndConstructionGoesOn) {
    LogRecorder log;
    StreamCapture err(stderr);
    StreamCapture out(stdout);
    {
        CHalvUIInstaller installer("");
        EXPECT_FALSE(installer.m_valid);
        EXPECT_EQ(installer.m_param, nullptr);  // no library under the host's root
    }
    const std::string errors = err.Text();
    EXPECT_EQ(
        errors.rfind("[CarSim installer] Cannot get a correct path for the Halvoro installation directory.\n"
                     "Please, check the environment variable HALVORO_DIR.\n",
                     0),
        0u);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Cannot load the Halvoro libraries."}));
}

// The installer is built with the host form of the root, yet the module library records the DOS
// form, and the module the installer holds is the one the library returns for number 210.
TEST_F(InstallerActions, TheInstallerOwnsTheModuleLibrary) {
    std::string dosRoot = "Z:" + m_installation.Root();
    std::replace(dosRoot.begin(), dosRoot.end(), '/', '\\');
    std::string root;
    const CHalvModule* module = nullptr;
    const CHalvModule* carsim = nullptr;
    bool valid = false;
    {
        StreamCapture out(stdout);
        CHalvUIInstaller installer(wxString::FromUTF8(m_installation.Root()));
        valid = installer.m_valid;
        root = CHalvIDE::GetInstance()->m_root;
        module = installer.m_module;
        carsim = CHalvIDE::GetInstance()->GetModule(210);
    }
    EXPECT_TRUE(valid);
    EXPECT_EQ(root, dosRoot);  // the module library sees the DOS form
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(module, carsim);
    // Read after the installer has been destroyed: destroying the installer leaves the shared
    // instance with no libraries.
    EXPECT_TRUE(CHalvIDE::GetInstance()->m_libraries.empty());
}

// The last digit of a version name raised by one: 8.2 gives 8.3, 2017 gives 2018.
std::string NextVersion(std::string name) {
    // A last digit of 9 becomes 0 with no carry, and only the final character changes: 2016.0
    // gives 2016.1.
    name.back() = name.back() == '9' ? '0' : static_cast<char>(name.back() + 1);
    return name;
}

// Dots become the letter x rather than being removed: 9.0.1 gives 9x0x1.
std::string Dotless(std::string text) {
    std::replace(text.begin(), text.end(), '.', 'x');
    return text;
}

// Builds the four values of an uninstall entry as .reg text lines, with quoted strings and CR LF
// endings.
std::string EntryValues(const std::string& name, const std::string& version, const std::string& publisher,
                        const std::string& location) {
    return "\"DisplayName\"=\"" + name + "\"\r\n\"DisplayVersion\"=\"" + version + "\"\r\n\"Publisher\"=\"" +
           publisher + "\"\r\n\"InstallLocation\"=\"" + location + "\"\r\n";
}

// Each row of the version table admits exactly its own entries: near misses in the 64-bit view
// (each of which a loosened pattern would take) are passed over, and the row's own entry in the
// 32-bit view is found.
TEST_F(InstallerActions, EveryRowOfTheVersionTableAdmitsOnlyItsOwnEntry) {
    const std::string publisher = "Mechanical Simulation Corporation";
    for (const std::string name : {"8.2", "8.2.1", "8.2.2", "9.0", "9.0.1", "9.0.2", "9.0.3", "2016.0",
                                   "2016.1", "2016.2", "2017", "2017.0"}) {
        SCOPED_TRACE(name);
        const std::string display = "CarSim " + name;
        // Each near miss sits in the 64-bit view with location /wrong, so a wrong match would show
        // up as a win32 key other than /right.
        const std::vector<std::pair<std::string, std::string>> nearMisses = {
            {"version with a digit more", EntryValues(display, name + "0", publisher, "/wrong")},
            {"version with a letter before", EntryValues(display, "v" + name, publisher, "/wrong")},
            {"version with another last digit", EntryValues(display, NextVersion(name), publisher, "/wrong")},
            {"version without its dots", EntryValues(display, Dotless(name), publisher, "/wrong")},
            {"name with another last digit",
             EntryValues("CarSim " + NextVersion(name), name, publisher, "/wrong")},
            {"name without its dots", EntryValues("CarSim " + Dotless(name), name, publisher, "/wrong")},
            {"name with a prefix", EntryValues("My " + display, name, publisher, "/wrong")},
            {"name in lower case", EntryValues("carsim " + name, name, publisher, "/wrong")},
            {"publisher with a suffix", EntryValues(display, name, publisher + " Inc.", "/wrong")},
            {"publisher cut short", EntryValues(display, name, "Mechanical Simulation", "/wrong")},
        };
        std::vector<installertest::UninstallEntry> entries;
        for (const auto& [what, values] : nearMisses) {
            // For 2017, Dotless leaves the text unchanged, which would turn the two dot cases into
            // exact matches; they are left out for that name.
            if (name != "2017" || what.find("dots") == std::string::npos) {  // 2017 has no dot
                entries.push_back({true, what, values});
            }
        }
        // The row's own entry is in the 32-bit view with a " (build 7)" suffix, and it is the only
        // one whose location is /right.
        entries.push_back({false, "own", EntryValues(display + " (build 7)", name, publisher, "/right")});
        // The library lists only this name on win32, so the expected map holds exactly the five
        // keys of one found version.
        m_installation.SetCarSimLibrary(CarSimLibrary(Version(name, "win32")));
        m_installation.SetRegistry(RegistryExport(entries));
        WriteFile(m_installation.ParamFile(), "");
        ASSERT_EQ(Run(true), "saved") << m_errors;
        EXPECT_EQ(Model(), (Keys{{"InstallPath210" + name + "win32", "/right"},
                                 {"DefaultPlatform210" + name, "win32"},
                                 {"InstalledPlatforms210" + name, "win32"},
                                 {"DefaultVersion210", name},
                                 {"InstalledVersions210", name}}));
        // The next name's installer must load the library written for it.
        CHalvIDE::DeleteInstance();
    }
}

// A registry file that cannot be read is reported with its line and is as good as no registry:
// the action records nothing found and saves as it would without one.
TEST_F(InstallerActions, AMalformedRegistryFileIsReportedAndActsAsAnUnreadableOne) {
    // First records what the install saves with no registry file at all; each malformed registry
    // must give the same bytes.
    const std::string original = ReadFile(m_installation.ParamFile());
    std::filesystem::remove(m_installation.Registry());
    ASSERT_EQ(Run(true), "saved") << m_errors;
    const std::string withoutRegistry = ReadFile(m_installation.ParamFile());
    EXPECT_EQ(Model(), OTHER_TOOL);

    // Two malformed value lines whose hex types the reader rejects: the second follows a
    // well-formed entry, which must not be recorded either.
    for (const std::string& content :
         {std::string("REGEDIT4\n@=hex(11111111111111111):"),
          RegistryExport({{true, "A", installertest::CarSimValues("CarSim 2017", "2017", "/p")}}) +
              "[HKEY_LOCAL_MACHINE\\X]\n\"T\"=hex(100000001):41,00\n"}) {
        // The first forty characters name the case in failure messages.
        SCOPED_TRACE(content.substr(0, 40));
        CHalvIDE::DeleteInstance();
        WriteFile(m_installation.ParamFile(), original);
        m_installation.SetRegistry(content);
        ASSERT_EQ(Run(true), "saved") << m_errors;
        EXPECT_EQ(ReadFile(m_installation.ParamFile()), withoutRegistry);
        // The hand-written content begins with R and fails on its second line; the other fails on
        // the tenth line of the export text.
        const std::string line = content[0] == 'R' ? "2" : "10";
        EXPECT_NE(m_errors.find(m_installation.Registry() + ":" + line +
                                ": malformed value line; the registry is empty"),
                  std::string::npos)
            << m_errors;
    }
}

// Seen: after a failed save the installer's release wrote the object's own content over the file.
TEST_F(InstallerActions, ReleaseAfterAFailedSaveLeavesTheFileAsItWas) {
    // The file is read-only during the action, so the save fails; the file must match these bytes
    // exactly afterwards.
    const std::string before = "[Model]\r\nDefaultVersion210=old\r\n[Other]\r\nKeep=1\r\n";
    for (const bool install : {true, false}) {
        SCOPED_TRACE(install ? "install" : "uninstall");
        WriteFile(m_installation.ParamFile(), before);
        chmod(m_installation.ParamFile().c_str(), 0444);
        // By the time Run returns, the installer has been destroyed, so this comparison also
        // covers whatever its destruction writes.
        EXPECT_EQ(Run(install), "failed");  // the installer is gone when Run returns
        EXPECT_EQ(ReadFile(m_installation.ParamFile()), before);
        // Restores write access so that the next iteration and the fixture can write the file
        // again.
        chmod(m_installation.ParamFile().c_str(), 0644);
        CHalvIDE::DeleteInstance();
    }
}

// The empty directory names the root of the current drive. Only the empty text itself keeps the
// installer from acting when a library lies there: the test gives a child a root of its own.
TEST_F(InstallerActions, AnEmptyDirectoryRunsNoActionEvenWhenTheRootHoldsALibrary) {
    // chroot needs the effective user id 0.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a child a root folder of its own";
    }
    testsupport::TempDir root;
    // LF-only endings: a save would have turned them into CR LF, so an unchanged byte comparison
    // shows that no save happened.
    const std::string recorded = "[Model]\nDefaultVersion210=old\n";  // any save would end lines with CR LF
    // Copies the library, keys, registry and parameter file into the new root at the places an
    // installer at "/" would look.
    WriteFile(root.File("library/modules.hvx"), ReadFile(m_installation.Library("modules.hvx")));
    WriteFile(root.File("library/modules.hvf"), ReadFile(m_installation.Library("modules.hvf")));
    WriteFile(root.File("keys.conf"), ReadFile(m_installation.Scratch("keys.conf")));
    WriteFile(root.File("registry.reg"), ReadFile(m_installation.Registry()));
    WriteFile(root.File("bin/halvoro.ini"), recorded);
    std::filesystem::create_directories(root.File("tmp"));
    testsupport::TempDir scratch;
    // The lambda runs in a child process, and its return value is the outcome's status; 10, 11 and
    // 12 tell which precondition failed.
    const testsupport::ChildOutcome outcome = testsupport::RunInChild(scratch, "", [&root] {
        // chdir after chroot keeps the working directory from staying outside the new root.
        if (chroot(root.Path().c_str()) != 0 || chdir("/") != 0) {
            return 10;
        }
        // The keys file and the registry are given as paths inside the new root, since paths from
        // the parent's tree no longer resolve.
        setenv("CARSIM_LIBRARY_KEYS", "/keys.conf", 1);
        setenv("WIN32_COMPAT_REGISTRY", "/registry.reg", 1);
        setenv("TMP", "/tmp", 1);
        setenv("TMPDIR", "/tmp", 1);
        {
            CHalvUIInstaller installer("");
            // A module proves that a library lies at the root, so the invalid result below comes
            // from the empty text alone.
            if (installer.m_module == nullptr) {
                return 11;  // no library at the root: the test would show nothing
            }
            if (installer.m_valid) {
                return 12;
            }
        }
        // The command line's dispatch on an empty directory.
        CHalvUIInstallerApp app;
        wxCmdLineParser parser;
        app.OnInitCmdLine(parser);
        // argc 2 passes the program name and an empty --path, as a user's command line would.
        const char* arguments[] = {"CarSimSetup", "--path=", nullptr};
        parser.SetCmdLine(2, const_cast<char**>(arguments));
        // false keeps the parser from printing a usage message.
        parser.Parse(false);
        app.OnCmdLineParsed(parser);
        return 0;
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFile(root.File("bin/halvoro.ini")), recorded);
    EXPECT_NE(outcome.err.find("[CarSim installer] Cannot get a correct path for the Halvoro installation"),
              std::string::npos)
        << outcome.err;
}

// The library's texts are in the system code page (the C locale here, which holds ASCII only): a
// name that does not convert is reported and its version skipped, never taken as an empty name.
TEST_F(InstallerActions, AVersionNameThatDoesNotConvertIsReportedAndSkipped) {
    // The second version name holds bytes outside ASCII, which the C locale cannot convert.
    m_installation.SetCarSimLibrary(
        CarSimLibrary(Version("2016.1", "win64") + Version("Z\xC3\xBCrich", "win64")));
    // Keys that an empty version name would make.
    const std::string folder = m_installation.Scratch("folder");
    std::filesystem::create_directories(folder);
    // Under the config switch, an empty version name would keep InstallPath210win32, since it
    // names an existing folder; these keys also catch an uninstall that treats the name as empty.
    WriteFile(m_installation.ParamFile(), "[Model]\r\nInstallPath210win32=" + folder +
                                              "\r\nInstallPath210win64=x\r\nDefaultPlatform210=x\r\n");
    const std::vector<std::string> reported = {
        "A name of the CarSim module cannot be converted from the system code page."};
    {
        LogRecorder log;
        // Install with the config switch reports the name once and lists only 2016.1.
        ASSERT_EQ(Run(true, true), "saved") << m_errors;
        EXPECT_EQ(log.Texts(), reported);
        EXPECT_EQ(Model().at("InstalledVersions210"), "2016.1");
    }
    CHalvIDE::DeleteInstance();
    LogRecorder log;
    // The uninstall reports the same name and leaves every key an empty name would have touched.
    ASSERT_EQ(Run(false), "saved") << m_errors;
    EXPECT_EQ(log.Texts(), reported);
    EXPECT_EQ(
        Model(),
        (Keys{{"InstallPath210win32", folder}, {"InstallPath210win64", "x"}, {"DefaultPlatform210", "x"}}));
}

// A version name becomes part of keys of the parameter file. A path separator would make the
// toolkit reach into another group (the uninstall would delete a key of it) and a line break would
// start a line of its own: such a name is reported and its version skipped.
TEST_F(InstallerActions, AVersionNameThatCannotBeAKeyIsReportedAndSkipped) {
    // DataDir in General and a key of Model ending in x are the keys an unchecked name could
    // reach.
    const std::string before =
        "[General]\r\nDataDir=keep\r\n[Model]\r\nDefaultPlatform210x=keep\r\nInstalledVersions210=2016.1\r\n";
    // Two names contain path separators and one contains a line-break entity; each is used with
    // the valid version 2016.1.
    for (const std::string name : {"x/../../General/DataDir", "../General/DataDir", "x&#10;[General]"}) {
        SCOPED_TRACE(name);
        m_installation.SetCarSimLibrary(CarSimLibrary(Version("2016.1", "win64") + Version(name, "win64")));
        WriteFile(m_installation.ParamFile(), before);
        LogRecorder log;
        // Uninstall reports the bad name once, removes InstalledVersions210 and leaves the other
        // keys as they were.
        ASSERT_EQ(Run(false), "saved") << m_errors;
        EXPECT_EQ(log.Texts(),
                  std::vector<std::string>{
                      "A version name of the CarSim module cannot be part of a key of the parameter file."});
        EXPECT_EQ(ReadFile(m_installation.ParamFile()),
                  "[General]\r\nDataDir=keep\r\n[Model]\r\nDefaultPlatform210x=keep\r\n");
        CHalvIDE::DeleteInstance();
    }
}

}  // namespace
