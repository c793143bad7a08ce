#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "library/CHalvLibrary.h"
#include "library/CHalvModule.h"
#include "library/CHalvProperty.h"
#include "values/CHalvValue.h"
#include "LibraryTestSupport.h"

namespace {

// The keys the build encrypted the fixtures with.
constexpr char DEFAULT_KEY[] = CARSIM_TEST_DEFAULT_KEY;
constexpr char USER_KEY[] = CARSIM_TEST_USER_KEY;

// A key table whose pairs build the given 16-character key.
std::string KeyTable(const std::string& key) {
    std::string table;
    for (size_t k = 0; k < key.size(); ++k) {
        const int delta = 1000 + static_cast<int>(k);
        const int base = 0x4000 + static_cast<unsigned char>(key[k]) + (k % 2 == 0 ? -delta : delta);
        table += " " + std::to_string(base) + " " + std::to_string(delta);
    }
    return table;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(directory);
    }
    return names;
}

// The DOS form of a host path, as the installer hands it to the module library.
std::string DosName(const std::string& hostPath) {
    std::string dos = "Z:" + hostPath;
    for (char& c : dos) {
        if (c == '/') {
            c = '\\';
        }
    }
    return dos;
}

// An installation folder: "library" with the default library encrypted by openssl, the plain user
// library and a further encrypted library; a temporary folder of its own; test keys.
class Loading : public ModuleLibraryTest {
protected:
    void SetUp() override {
        ModuleLibraryTest::SetUp();
        m_library = m_scratch.Path() + "/root/library";
        m_temporary = m_scratch.Path() + "/tmp";
        ASSERT_EQ(std::system(("mkdir -p '" + m_library + "' '" + m_temporary + "'").c_str()), 0);
        const std::string keys =
            m_scratch.Write("keys.conf", "DefaultLibraryKeyTable =" + KeyTable(DEFAULT_KEY) +
                                             "\nUserLibraryKeyTable =" + KeyTable(USER_KEY) + "\n");
        setenv("CARSIM_LIBRARY_KEYS", keys.c_str(), 1);
        setenv("TMP", m_temporary.c_str(), 1);
        CopyEncrypted("modules.hvx", "modules.hvx");
        Copy("modules.hvf", "modules.hvf");
        CopyEncrypted("carsim.hvx", "carsim.hvx");
        m_root = DosName(m_scratch.Path() + "/root");
        Ide()->m_root = m_root;
    }

    void TearDown() override {
        unsetenv("CARSIM_LIBRARY_KEYS");
        unsetenv("TMP");
        ModuleLibraryTest::TearDown();
    }

    void Copy(const std::string& fixture, const std::string& name) const {
        std::ofstream(m_library + "/" + name, std::ios::binary) << ReadWhole(Fixture("install/" + fixture));
    }

    // A library file that the build encrypted with the openssl tool.
    void CopyEncrypted(const std::string& encrypted, const std::string& name) const {
        std::ofstream(m_library + "/" + name, std::ios::binary)
            << ReadWhole(std::string(CARSIM_ENCRYPTED_LIBRARIES) + "/" + encrypted);
    }

    std::string InLibrary(const std::string& name) const { return m_root + "\\library\\" + name; }

    static std::string Reading(const std::string& path) {
        return InfoLine(100300, "Loading library file " + path + "...");
    }
    static std::string Decrypting(const std::string& path) {
        return InfoLine(709, "Decrypting file " + path + "...");
    }

    bool Load(Captured& captured) const {
        bool result = false;
        captured = Capture([&] { result = Ide()->Load(); });
        EXPECT_TRUE(Entries(m_temporary).empty()) << "a temporary file was left behind";
        return result;
    }

    static const CHalvProperty* Property(int32_t module, const char* name) {
        const CHalvModule* found = Ide()->GetModule(module);
        return found != nullptr ? found->FindProperty(name) : nullptr;
    }

    ScratchFolder m_scratch;
    std::string m_library;
    std::string m_temporary;
    std::string m_root;
};

}  // namespace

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
    EXPECT_EQ(contents[0], ReadWhole(Fixture("install/carsim.xml")));
}

TEST_F(Loading, FurtherLibrariesOfTheUserFolderTakeTheUserKey) {
    const std::string userFolder = m_scratch.Path() + "/user";
    ASSERT_EQ(std::system(("mkdir -p '" + userFolder + "'").c_str()), 0);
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
    EXPECT_EQ(captured.err.substr(captured.err.size() - 6), ".TMP.\n") << captured.err;
    EXPECT_EQ(captured.out, Reading(InLibrary("modules.hvx")) + Decrypting(InLibrary("modules.hvx")));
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
