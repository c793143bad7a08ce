// The sample installation that comes with the sources (platform/sample-installation), loaded as the
// installer loads it: its default library encrypted under the default keys that ship with the
// programs, and the CarSim library beside it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LibraryInstallation.h"
#include "files/FilePath.h"
#include "library/CHalvLibrary.h"
#include "library/CHalvModule.h"
#include "library/CHalvVersion.h"

namespace {

class SampleInstallation : public Loading {
protected:
    void SetUp() override {
        Loading::SetUp();
        m_environment.Set("CARSIM_LIBRARY_KEYS", testsupport::NativeName(CARSIM_SHIPPED_LIBRARY_KEYS));
        m_root = DosName(CARSIM_SAMPLE_INSTALLATION);
        Ide()->m_root = m_root;
    }
};

std::vector<std::string> VersionNames(const CHalvModule* module) {
    std::vector<std::string> names;
    for (const CHalvVersion* version : module->m_versions) {
        names.push_back(version->m_name);
    }
    return names;
}

}  // namespace

TEST_F(SampleInstallation, LoadsWithTheShippedKeys) {
    Captured captured;
    ASSERT_TRUE(Load(captured)) << captured.err;
    EXPECT_EQ(captured.err, "");
    // No user library; the scan of the library folder passes over the default library.
    EXPECT_EQ(captured.out, Reading(InLibrary("modules.hvx")) + Decrypting(InLibrary("modules.hvx")) +
                                Reading(InLibrary("carsim.hvf")));
    EXPECT_EQ(Ide()->m_userLibraryPath, "");
    std::vector<std::string> libraries;
    for (const CHalvLibrary* library : Ide()->m_libraries) {
        libraries.push_back(library->m_name);
    }
    EXPECT_EQ(libraries, (std::vector<std::string>{"Halvoro", "CarSim"}));

    const CHalvModule* scope = Ide()->GetModule(7);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->m_name, "Scope");
    EXPECT_EQ(VersionNames(scope), std::vector<std::string>{"1.0"});
    const CHalvModule* carsim = Ide()->GetModule(210);
    ASSERT_NE(carsim, nullptr);
    EXPECT_EQ(carsim->m_vendor, "Mechanical Simulation Corporation");
    EXPECT_EQ(VersionNames(carsim), (std::vector<std::string>{"9.0.1", "2016.1", "2017"}));
    for (const CHalvModule* tool : {scope, carsim}) {
        SCOPED_TRACE(tool->m_name);
        ASSERT_NE(tool->m_shmKey, nullptr) << "not validated";
        EXPECT_NE(tool->m_libraryPath, nullptr);
    }
}

// modules.xml beside the installation is the plain text of its default library.
TEST_F(SampleInstallation, DefaultLibraryDecryptsToItsPlainText) {
    std::string plain;
    const Captured captured =
        Capture([&] { plain = Ide()->DecryptLibrary(InLibrary("modules.hvx"), false); });
    EXPECT_EQ(captured.err, "");
    ASSERT_FALSE(plain.empty());
    const std::vector<std::string> entries = Entries(m_temporary);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(plain, DosName(m_temporary) + "\\" + entries[0]);
    EXPECT_EQ(ReadWhole(m_temporary + "/" + entries[0]),
              testsupport::AsTextFile(ReadWhole(testsupport::NativeName(CARSIM_SAMPLE_PLAIN_LIBRARY))));
    EXPECT_TRUE(Capture([&] { EXPECT_TRUE(FilePath(plain).Remove()); }).err.empty());
    EXPECT_TRUE(Entries(m_temporary).empty());
}
