// Faults around the reading of the library files: no temporary folder, a user library that does
// not read, and SHM keys given only per platform.

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "LibraryInstallation.h"
#include "library/CHalvLibrary.h"

#ifndef _WIN32
#include "RemovedCurrentFolder.h"
#endif

namespace {

std::string ToolModule(const char* id, const std::string& shmKeyValue) {
    return std::string("    <Module Name=\"M") + id + "\" Id=\"x" + id + "\">\n" +
           "      <Property Name=\"SHMKey\" Type=\"long\">" + shmKeyValue + "</Property>\n" +
           "      <Property Name=\"LibraryPath\" Type=\"path\"><Value>m.dll</Value></Property>\n"
           "      <Property Name=\"DataTypes\" Type=\"list\"><Value>double</Value></Property>\n"
           "      <Property Name=\"Dirs\" Type=\"list\"><Value>in,out</Value></Property>\n"
           "      <Property Name=\"CosimModes\" Type=\"list\"><Value>sync</Value></Property>\n"
           "    </Module>\n";
}

}  // namespace

// Without a temporary file the default library cannot be decrypted, and the load ends there.
TEST_F(Loading, NoTemporaryFolderNoDecryption) {
    struct Case {
        const char* name;
        std::string temporaryFolder;
        bool currentFolderGone;
        std::string firstError;
    };
    std::vector<Case> cases = {
        {"missing folder", m_scratch.Path() + "/missing", false,
         ErrorLine(314, "Cannot create a tmp file name. Error code: 267.")},
    };
#ifndef _WIN32
    // Only the layer meets this: Windows removes no folder that is a process's current folder.
    cases.push_back({"relative folder, no current folder", "tmp", true,
                     ErrorLine(313, "Cannot get the tmp path of the system. Error code: 3.")});
#endif
    // The capture of the output makes its own folders under TMPDIR, which comes before TMP.
    m_environment.Set("TMPDIR", m_scratch.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHalvIDE::DeleteInstance();
        Ide()->m_root = m_root;
        m_environment.Set("TMP", c.temporaryFolder);
        bool result = true;
        Captured captured;
        {
#ifndef _WIN32
            std::unique_ptr<testsupport::RemovedCurrentFolder> gone;
            if (c.currentFolderGone) {
                gone = std::make_unique<testsupport::RemovedCurrentFolder>(m_scratch.Path() + "/gone");
            }
#endif
            captured = Capture([&] { result = Ide()->Load(); });
        }
        EXPECT_FALSE(result);
        EXPECT_FALSE(Ide()->m_loadOk);
        // The decryption gets no output name, and no decrypted file is found after it.
        EXPECT_EQ(captured.err,
                  c.firstError + ErrorLine(707, "Cannot open the file . Error code: 2.") +
                      ErrorLine(100107, "Cannot decrypt the library file " + InLibrary("modules.hvx") + "."));
        EXPECT_EQ(captured.out, Reading(InLibrary("modules.hvx")));
        EXPECT_TRUE(Ide()->m_libraries.empty());
    }
}

// The load's result follows the read of the user library; the folders are still read, but nothing
// is validated.
TEST_F(Loading, AUserLibraryThatDoesNotReadFailsTheLoad) {
    Copy("broken.hvf", "modules.hvf");
    Captured captured;
    EXPECT_FALSE(Load(captured));
    EXPECT_FALSE(Ide()->m_loadOk);
    const std::string brokenLine = ErrorLine(100101, "XML parser message error on line 16 : mismatched tag.");
    // Once as the user library, once by the scan of the library folder.
    EXPECT_EQ(captured.err, brokenLine + brokenLine);
    EXPECT_EQ(captured.out, Reading(InLibrary("modules.hvx")) + Decrypting(InLibrary("modules.hvx")) +
                                Reading(InLibrary("modules.hvf")) + Reading(InLibrary("carsim.hvx")) +
                                Decrypting(InLibrary("carsim.hvx")) + Reading(InLibrary("modules.hvf")));
    for (const int32_t id : {1, 2, 210, 500}) {
        SCOPED_TRACE(id);
        const CHalvModule* module = Ide()->GetModule(id);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->m_shmKey, nullptr) << "validated";
        EXPECT_EQ(module->m_nextShmKey, -1);
    }
}

using ShmKeys = ModuleLibraryTest;

// Module 3's key is given for one platform only, so it counts as 0: below module 1's key 10.
TEST_F(ShmKeys, AKeyGivenOnlyPerPlatformCountsAsZero) {
    ScratchFolder scratch;
    const std::string file = scratch.Write(
        "keys.hvf",
        "<Libraries>\n  <Library Name=\"Keys\">\n" + ToolModule("1", "<Value>10</Value>") +
            ToolModule("2", "<Value>20</Value>") +
            ToolModule("3", "<Value OSType=\"win64\">15</Value><Value OSType=\"win32\">15</Value>") +
            "  </Library>\n</Libraries>\n");
    ASSERT_TRUE(Read(file));
    const Captured captured = Capture([] { Ide()->ResolveModules(); });
    EXPECT_EQ(captured.err, "");
    EXPECT_TRUE(Ide()->m_loadOk);
    const std::pair<int32_t, int32_t> bounds[] = {{1, 20}, {2, std::numeric_limits<int32_t>::max()}, {3, 10}};
    for (const auto& [id, next] : bounds) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Ide()->GetModule(id)->m_nextShmKey, next);
    }
}
