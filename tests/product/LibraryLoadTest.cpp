#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "LibraryInstallation.h"
#include "library/CHalvLibrary.h"
#include "library/CHalvModule.h"
#include "library/CHalvProperty.h"
#include "library/CHalvVersion.h"
#include "values/CHalvValue.h"

TEST_F(Loading, FilesAreReadInTheirFixedOrder) {
    Captured captured;
    ASSERT_TRUE(Load(captured)) << captured.err;
    EXPECT_EQ(captured.err, "");
    EXPECT_EQ(captured.out, Reading(InLibrary("modules.hvx")) + Decrypting(InLibrary("modules.hvx")) +
                                Reading(InLibrary("modules.hvf")) + Reading(InLibrary("carsim.hvx")) +
                                Decrypting(InLibrary("carsim.hvx")) + Reading(InLibrary("modules.hvf")));
    EXPECT_TRUE(Ide()->m_loadOk);
    EXPECT_EQ(Ide()->m_userLibraryPath, InLibrary("modules.hvf"));
    std::vector<std::string> names;
    for (const CHalvLibrary* library : Ide()->m_libraries) {
        names.push_back(library->m_name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Halvoro", "User", "CarSim"}));
}

// A fresh module library's root is "$(HALVORO_DIR)": every path made from it is expanded, the
// default library, the fallback user library, the library folder and the name the scan passes over.
TEST_F(Loading, TheDefaultRootIsExpandedForEveryPathMadeFromIt) {
    Captured captured;
    bool loaded = false;
    {
        const testsupport::ScopedEnvironment environment("HALVORO_DIR", m_root);
        CHalvIDE::DeleteInstance();
        loaded = Load(captured);
    }
    EXPECT_EQ(Ide()->m_root, "$(HALVORO_DIR)");
    ASSERT_TRUE(loaded) << captured.err;
    EXPECT_EQ(captured.err, "");
    EXPECT_EQ(captured.out, Reading(InLibrary("modules.hvx")) + Decrypting(InLibrary("modules.hvx")) +
                                Reading(InLibrary("modules.hvf")) + Reading(InLibrary("carsim.hvx")) +
                                Decrypting(InLibrary("carsim.hvx")) + Reading(InLibrary("modules.hvf")));
    EXPECT_EQ(Ide()->m_userLibraryPath, InLibrary("modules.hvf"));
    EXPECT_EQ(Ide()->m_libraries.size(), 3u);
}

TEST_F(Loading, TheFallbackUserLibraryIsReadTwice) {
    Captured captured;
    ASSERT_TRUE(Load(captured)) << captured.err;
    const CHalvLibrary* user = Ide()->FindLibrary("User");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->m_modules.size(), 1u);
    EXPECT_EQ(user->m_toolModules.size(), 1u);
    const CHalvModule* tool = user->m_modules[0];
    EXPECT_EQ(tool->m_versions.size(), 1u);
    EXPECT_EQ(tool->m_properties.size(), 6u);
    EXPECT_EQ(Property(100, "Options")->m_values[0]->ToString(), "a,b,a,b");
    EXPECT_EQ(Property(100, "SHMKey")->m_values[0]->GetLong(), 50);
    EXPECT_EQ(Property(100, "LibraryPath")->m_values[0]->ToString(), "usertool.dll\\usertool.dll");
}

TEST_F(Loading, ARootWithATrailingSeparatorReadsTheDefaultLibraryTwice) {
    Ide()->m_root = m_root + "\\";
    const std::string root = m_root + "\\";
    Captured captured;
    ASSERT_TRUE(Load(captured)) << captured.err;
    EXPECT_EQ(captured.out, Reading(root + "\\library\\modules.hvx") +
                                Decrypting(root + "\\library\\modules.hvx") +
                                Reading(root + "\\library\\modules.hvf") + Reading(InLibrary("carsim.hvx")) +
                                Decrypting(InLibrary("carsim.hvx")) + Reading(InLibrary("modules.hvf")) +
                                Reading(InLibrary("modules.hvx")) + Decrypting(InLibrary("modules.hvx")));
    EXPECT_EQ(Ide()->m_libraries.size(), 3u);
}

TEST_F(Loading, NextShmKeysAreBoundedWithinEachLibrary) {
    Captured captured;
    ASSERT_TRUE(Load(captured)) << captured.err;
    struct Case {
        int32_t module;
        int32_t next;
    };
    const Case cases[] = {
        {1, 20},
        {2, 30},
        {3, 30},
        {4, std::numeric_limits<int32_t>::max()},
        {100, std::numeric_limits<int32_t>::max()},
        // SHMKey given only for "win64" counts as 0.
        {210, 7},
        {211, std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        ASSERT_NE(Ide()->GetModule(c.module), nullptr);
        EXPECT_EQ(Ide()->GetModule(c.module)->m_nextShmKey, c.next);
    }
}

TEST_F(Loading, ABrokenFurtherLibraryDoesNotFailTheLoad) {
    Copy("broken.hvf", "broken.hvf");
    Captured captured;
    EXPECT_TRUE(Load(captured));
    EXPECT_EQ(captured.err, ErrorLine(100101, "XML parser message error on line 16 : mismatched tag."));
    // The module linked before the error was validated with the others.
    EXPECT_EQ(Ide()->GetModule(500)->m_nextShmKey, std::numeric_limits<int32_t>::max());
    EXPECT_NE(Ide()->GetModule(500)->m_shmKey, nullptr);
}

TEST_F(Loading, AModuleReportsOnlyItsFirstMissingProperty) {
    Copy("invalid.hvf", "invalid.hvf");
    Copy("commandless.hvf", "commandless.hvf");
    Captured captured;
    EXPECT_FALSE(Load(captured));
    EXPECT_EQ(
        captured.err,
        ErrorLine(100111, "Cannot get a valid command to launch the tool NoCommands (2.0).") +
            ErrorLine(100110, "Cannot get a valid library installation path for the module Incomplete."));
    EXPECT_FALSE(Ide()->m_loadOk);
    for (const CHalvLibrary* library : Ide()->m_libraries) {
        for (const CHalvModule* module : library->m_toolModules) {
            EXPECT_EQ(module->m_nextShmKey, -1) << module->m_name;
        }
    }
}

TEST_F(Loading, AVersionWithoutCommandsIsOnlyReported) {
    Copy("commandless.hvf", "commandless.hvf");
    Captured captured;
    EXPECT_TRUE(Load(captured));
    EXPECT_EQ(captured.err,
              ErrorLine(100111, "Cannot get a valid command to launch the tool NoCommands (2.0)."));
}

TEST_F(Loading, ADefaultLibraryUnderAnotherKeyEndsTheLoad) {
    CopyEncrypted("modules-other-key.hvx", "modules.hvx");
    Captured captured;
    EXPECT_FALSE(Load(captured));
    EXPECT_EQ(captured.out, Reading(InLibrary("modules.hvx")) + Decrypting(InLibrary("modules.hvx")));
    EXPECT_EQ(captured.err.rfind("ERROR    (100101):XML parser message error on line ", 0), 0u)
        << captured.err;
    EXPECT_EQ(captured.err.find('\n'), captured.err.size() - 1) << captured.err;
    EXPECT_TRUE(Ide()->m_libraries.empty());
}

TEST_F(Loading, AMissingDefaultLibraryIsTheOnlyMessage) {
    ASSERT_EQ(std::remove((m_library + "/modules.hvx").c_str()), 0);
    Captured captured;
    EXPECT_FALSE(Load(captured));
    EXPECT_EQ(captured.err,
              ErrorLine(100118, "Cannot load the library file " + InLibrary("modules.hvx") + "."));
    EXPECT_EQ(captured.out, "");
    EXPECT_TRUE(Ide()->m_libraries.empty());
    EXPECT_FALSE(Ide()->m_loadOk);
}

TEST_F(Loading, DecryptingTwiceGivesTwoTemporaryFilesWithEqualContent) {
    std::string first;
    std::string second;
    Capture([&] {
        first = Ide()->DecryptLibrary(InLibrary("carsim.hvx"), false);
        second = Ide()->DecryptLibrary(InLibrary("carsim.hvx"), false);
    });
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(Entries(m_temporary).size(), 2u);
    std::vector<std::string> contents;
    for (const std::string& name : Entries(m_temporary)) {
        contents.push_back(ReadWhole(m_temporary + "/" + name));
    }
    EXPECT_EQ(contents[0], contents[1]);
    EXPECT_EQ(contents[0], testsupport::AsTextFile(ReadWhole(Fixture("install/carsim.xml"))));
}

TEST_F(Loading, FurtherLibrariesOfTheUserFolderTakeTheUserKey) {
    const std::string userFolder = m_scratch.Path() + "/user";
    std::filesystem::create_directories(userFolder);
    std::ofstream(userFolder + "/extra.hvx", std::ios::binary)
        << ReadWhole(std::string(CARSIM_ENCRYPTED_LIBRARIES) + "/commandless-user-key.hvx");
    Captured captured;
    bool result = false;
    captured = Capture([&] { result = Ide()->LoadAdditionalLibs(DosName(userFolder), true); });
    EXPECT_TRUE(result) << captured.err;
    EXPECT_NE(Ide()->FindLibrary("Commandless"), nullptr);
    EXPECT_TRUE(Entries(m_temporary).empty());

    // Under the default key the same file does not read.
    CHalvIDE::DeleteInstance();
    captured = Capture([&] { result = Ide()->LoadAdditionalLibs(DosName(userFolder), false); });
    EXPECT_FALSE(result);
    EXPECT_TRUE(Entries(m_temporary).empty());
}

TEST_F(Loading, FolderScansWithoutAFolder) {
    struct Case {
        std::string folder;
        bool result;
    };
    const Case cases[] = {{"", false}, {DosName(m_scratch.Path() + "/missing"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        bool result = !c.result;
        const Captured captured = Capture([&] { result = Ide()->LoadAdditionalLibs(c.folder, false); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(captured.out + captured.err, "");
    }
}

TEST_F(Loading, ADefaultLibraryWithoutLibraryIsEmpty) {
    CopyEncrypted("no-library.hvx", "modules.hvx");
    Captured captured;
    EXPECT_FALSE(Load(captured));
    const std::string start = "ERROR    (100103):Empty library " + DosName(m_temporary) + "\\mod";
    EXPECT_EQ(captured.err.rfind(start, 0), 0u) << captured.err;
    EXPECT_EQ(captured.out, Reading(InLibrary("modules.hvx")) + Decrypting(InLibrary("modules.hvx")));
#ifdef _WIN32
    GTEST_SKIP() << "Wine's GetTempFileNameA names the file .tmp; the layer follows the documented .TMP";
#endif
    EXPECT_EQ(captured.err.substr(captured.err.size() - 6), ".TMP.\n") << captured.err;
}

using Validation = ModuleLibraryTest;

// A module that two libraries list as a tool is validated for each; a group is not validated.
TEST_F(Validation, EveryToolListReportsItsModules) {
    ASSERT_TRUE(Read(Fixture("reader/refs_a.xml")));
    ASSERT_TRUE(Read(Fixture("reader/refs_b.xml")));
    const Captured captured = Capture([] { Ide()->ResolveModules(); });
    std::string expected;
    for (const char* name : {"Five", "Nested", "Local", "Five", "Nested"}) {
        expected += ErrorLine(100109, std::string("Cannot get a valid SHM Key for the module ") + name + ".");
    }
    EXPECT_EQ(captured.err, expected);
    EXPECT_FALSE(Ide()->m_loadOk);
}

namespace {

const std::vector<std::string> MODULE_PROPERTY_NAMES = {
    "SHMKey", "LibraryPath", "DataTypes", "Dirs", "CosimModes", "Options", "Icon", "Connector", "Simulator"};
const std::vector<std::string> VERSION_PROPERTY_NAMES = {"LaunchCommand", "OpenCommand",
                                                         "MVSGetVariablesCommand", "MVSAddPortsCommand"};

// One library with the tool module "Tool" and its version "V1"; each named property is left out.
std::string OneToolLibrary(const std::string& moduleLeftOut, const std::string& versionLeftOut) {
    std::string xml = "<Libraries><Library Name=\"L\"><Module Name=\"Tool\" Id=\"x7\">";
    for (const std::string& name : MODULE_PROPERTY_NAMES) {
        if (name != moduleLeftOut) {
            xml += "<Property Name=\"" + name + "\" Type=\"string\"><Value>1</Value></Property>";
        }
    }
    xml += "<Version Name=\"V1\">";
    for (const std::string& name : VERSION_PROPERTY_NAMES) {
        if (name != versionLeftOut) {
            xml += "<Property Name=\"" + name + "\" Type=\"string\"><Value>c</Value></Property>";
        }
    }
    return xml + "</Version></Module></Library></Libraries>";
}

}  // namespace

// Each required property has its own message; every one of the thirteen names fills its own member.
// Each property member, in the order of the names, holds the property of its name; the one left
// out holds none.
template <typename Owner, size_t N>
void ExpectPropertyMembers(const Owner& owner, CHalvProperty* const Owner::*const (&members)[N],
                           const std::vector<std::string>& names, const std::string& leftOut) {
    ASSERT_EQ(names.size(), N);
    for (size_t i = 0; i < N; ++i) {
        const CHalvProperty* property = owner.*members[i];
        if (names[i] == leftOut) {
            EXPECT_EQ(property, nullptr) << names[i];
        } else {
            ASSERT_NE(property, nullptr) << names[i];
            EXPECT_EQ(property->m_name, names[i]);
        }
    }
}

TEST_F(Validation, EachPropertyNameFillsItsMemberAndEachRequiredOneHasItsMessage) {
    struct Case {
        std::string moduleLeftOut;
        std::string versionLeftOut;
        std::string errors;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"", "", "", true},
        {"SHMKey", "", ErrorLine(100109, "Cannot get a valid SHM Key for the module Tool."), false},
        {"LibraryPath", "",
         ErrorLine(100110, "Cannot get a valid library installation path for the module Tool."), false},
        {"DataTypes", "",
         ErrorLine(100113, "Cannot get a valid list of allowed data types for the module Tool."), false},
        {"Dirs", "",
         ErrorLine(100115, "Cannot get a valid list of allowed port directions for the module Tool."), false},
        {"CosimModes", "",
         ErrorLine(100116, "Cannot get a valid list of allowed co-simulation modes for the module Tool."),
         false},
        {"Options", "", "", true},
        {"", "LaunchCommand", ErrorLine(100111, "Cannot get a valid command to launch the tool Tool (V1)."),
         true},
        {"", "OpenCommand", ErrorLine(100112, "Cannot get a valid command to open the tool Tool (V1)."),
         true},
        {"", "MVSAddPortsCommand", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("without " + c.moduleLeftOut + c.versionLeftOut);
        CHalvIDE::DeleteInstance();
        ScratchFolder folder;
        ASSERT_TRUE(Read(folder.Write("tool.xml", OneToolLibrary(c.moduleLeftOut, c.versionLeftOut))));
        const Captured captured = Capture([] { Ide()->ResolveModules(); });
        EXPECT_EQ(captured.err, c.errors);
        EXPECT_EQ(Ide()->m_loadOk, c.ok);
        if (!c.ok) {
            continue;
        }
        const CHalvModule* tool = Ide()->GetModule(7);
        ASSERT_NE(tool, nullptr);
        CHalvProperty* const CHalvModule::*moduleMembers[] = {
            &CHalvModule::m_shmKey, &CHalvModule::m_libraryPath, &CHalvModule::m_dataTypes,
            &CHalvModule::m_dirs,   &CHalvModule::m_cosimModes,  &CHalvModule::m_options,
            &CHalvModule::m_icon,   &CHalvModule::m_connector,   &CHalvModule::m_simulator};
        ExpectPropertyMembers(*tool, moduleMembers, MODULE_PROPERTY_NAMES, c.moduleLeftOut);
        ASSERT_EQ(tool->m_versions.size(), 1u);
        const CHalvVersion* version = tool->m_versions[0];
        CHalvProperty* const CHalvVersion::*versionMembers[] = {
            &CHalvVersion::m_launchCommand, &CHalvVersion::m_openCommand,
            &CHalvVersion::m_mvsGetVariablesCommand, &CHalvVersion::m_mvsAddPortsCommand};
        ExpectPropertyMembers(*version, versionMembers, VERSION_PROPERTY_NAMES, c.versionLeftOut);
    }
}

// A module listed among the tools several times reports at each listing what its validation
// reports, versions in their order, even though it is validated only once.
TEST_F(Validation, AToolListedAgainReportsAgain) {
    std::string required;
    for (size_t i = 0; i < 5; ++i) {
        required += "<Property Name=\"" + MODULE_PROPERTY_NAMES[i] + "\" Type=\"long\"><Value>" +
                    std::to_string(i + 1) + "</Value></Property>";
    }
    const std::string launch = "<Property Name=\"LaunchCommand\" Type=\"string\"><Value>l</Value></Property>";
    const std::string open = "<Property Name=\"OpenCommand\" Type=\"string\"><Value>o</Value></Property>";
    const std::string text =
        "<Libraries><Library Name=\"L\">"
        "<Module Name=\"Tool\" Id=\"x7\">" +
        required + "<Version Name=\"V1\">" + open + "</Version><Version Name=\"V2\">" + launch + open +
        "</Version><Version Name=\"V3\">" + launch +
        "</Version></Module>"
        "<Module Name=\"Bare\" Id=\"x8\"/></Library>"
        "<Library Name=\"R\"><Module Name=\"r\" Id=\"x1\" RefId=\"x7\"/>"
        "<Module Name=\"r\" Id=\"x1\" RefId=\"x8\"/><Module Name=\"r\" Id=\"x1\" RefId=\"x7\"/>"
        "</Library></Libraries>";
    ScratchFolder folder;
    ASSERT_TRUE(Read(folder.Write("tools.xml", text)));
    const Captured captured = Capture([] { Ide()->ResolveModules(); });
    const std::string tool = ErrorLine(100111, "Cannot get a valid command to launch the tool Tool (V1).") +
                             ErrorLine(100112, "Cannot get a valid command to open the tool Tool (V3).");
    const std::string bare = ErrorLine(100109, "Cannot get a valid SHM Key for the module Bare.");
    EXPECT_EQ(captured.err, tool + bare + tool + bare + tool);
    EXPECT_FALSE(Ide()->m_loadOk);
}

// A name longer than a message can show is cut where the message's text is cut, at its first
// validation and when it is listed again.
TEST_F(Validation, LongNamesAreCutWhereTheMessageEnds) {
    const std::string longName(3000, 'N');
    std::string required;
    for (size_t i = 0; i < 5; ++i) {
        required +=
            "<Property Name=\"" + MODULE_PROPERTY_NAMES[i] + "\" Type=\"long\"><Value>1</Value></Property>";
    }
    struct Case {
        std::string module;
        std::string version;
        bool valid;
        int number;
        std::string text;
    };
    const Case cases[] = {
        {longName, "V", false, 100109, "Cannot get a valid SHM Key for the module " + longName + "."},
        {longName, "V", true, 100111, "Cannot get a valid command to launch the tool " + longName + " (V)."},
        {"Tool", longName, true, 100111,
         "Cannot get a valid command to launch the tool Tool (" + longName + ")."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        CHalvIDE::DeleteInstance();
        ScratchFolder folder;
        const std::string text = "<Libraries><Library Name=\"L\"><Module Name=\"" + c.module +
                                 "\" Id=\"x7\">" + (c.valid ? required : "") + "<Version Name=\"" +
                                 c.version +
                                 "\"/></Module></Library><Library Name=\"R\">"
                                 "<Module Name=\"r\" Id=\"x1\" RefId=\"x7\"/></Library></Libraries>";
        ASSERT_TRUE(Read(folder.Write("tool.xml", text)));
        const Captured captured = Capture([] { Ide()->ResolveModules(); });
        const std::string line = ErrorLine(c.number, c.text.substr(0, 2047));
        EXPECT_EQ(captured.err, line + line);
    }
}
