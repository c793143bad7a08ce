#pragma once
// An installation folder for the loading tests: "library" with the default library encrypted by
// openssl, the plain user library and a further encrypted library; a temporary folder of its own;
// the tests' own keys.

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LibraryTestSupport.h"
#include "ScopedEnvironment.h"
#include "library/CHalvModule.h"
#include "library/CHalvProperty.h"

// The keys the build encrypted the fixtures with.
constexpr char DEFAULT_KEY[] = CARSIM_TEST_DEFAULT_KEY;
constexpr char USER_KEY[] = CARSIM_TEST_USER_KEY;

inline std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

inline std::vector<std::string> Entries(const std::string& folder) {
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

using testsupport::DosName;

class Loading : public ModuleLibraryTest {
protected:
    void SetUp() override {
        ModuleLibraryTest::SetUp();
        m_library = m_scratch.Path() + "/root/library";
        m_temporary = m_scratch.Path() + "/tmp";
        std::filesystem::create_directories(m_library);
        std::filesystem::create_directories(m_temporary);
        const std::string keys =
            m_scratch.Write("keys.conf", testsupport::LibraryKeySettings(DEFAULT_KEY, USER_KEY));
        m_environment.Set("CARSIM_LIBRARY_KEYS", keys);
        m_environment.Set("TMP", m_temporary);
        CopyEncrypted("modules.hvx", "modules.hvx");
        Copy("modules.hvf", "modules.hvf");
        CopyEncrypted("carsim.hvx", "carsim.hvx");
        m_root = DosName(m_scratch.Path() + "/root");
        Ide()->m_root = m_root;
    }

    void Copy(const std::string& fixture, const std::string& name) const {
        std::ofstream(m_library + "/" + name, std::ios::binary) << ReadWhole(Fixture("install/" + fixture));
    }

    // A library file that the build encrypted with the openssl tool.
    static std::string Encrypted(const std::string& encrypted) {
        return testsupport::NativeName(std::string(CARSIM_ENCRYPTED_LIBRARIES) + "/" + encrypted);
    }
    void CopyEncrypted(const std::string& encrypted, const std::string& name) const {
        std::ofstream(m_library + "/" + name, std::ios::binary) << ReadWhole(Encrypted(encrypted));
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
    testsupport::ScopedEnvironment m_environment;
};
