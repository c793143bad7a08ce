// Library names that name folders: Windows does not open a folder as a file, so each one is a
// library file that cannot be opened.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "LibraryInstallation.h"

namespace {

class FoldersAsFiles : public Loading {
protected:
    std::string MakeFolder(const std::string& host) const {
        EXPECT_TRUE(std::filesystem::create_directory(host)) << host;
        return host;
    }
};

}  // namespace

TEST_F(FoldersAsFiles, FolderEntriesOfAScanAreFilesThatCannotBeOpened) {
    const std::string extra = MakeFolder(m_scratch.Path() + "/extra");
    MakeFolder(extra + "/old.hvx");
    MakeFolder(extra + "/old2.hvf");
    const std::string dos = DosName(extra);
    bool result = true;
    const Captured captured = Capture([&] { result = Ide()->LoadAdditionalLibs(dos, false); });
    EXPECT_FALSE(result);
    // The encrypted one is not decrypted: its empty temporary copy is what the reader refuses.
    EXPECT_EQ(captured.out, Reading(dos + "\\old.hvx") + Reading(dos + "\\old2.hvf"));
    EXPECT_EQ(captured.err, ErrorLine(707, "Cannot open the file " + dos + "\\old.hvx. Error code: 13.") +
                                ErrorLine(100101, "XML parser message error on line 1 : no element found.") +
                                ErrorLine(100100, "Cannot parse the Halvoro library " + dos + "\\old2.hvf."));
    EXPECT_TRUE(Entries(m_temporary).empty());
    EXPECT_TRUE(Ide()->m_libraries.empty());
}

TEST_F(FoldersAsFiles, AUserLibraryThatIsAFolderCannotBeParsed) {
    ASSERT_EQ(std::remove((m_library + "/modules.hvf").c_str()), 0);
    MakeFolder(m_library + "/modules.hvf");
    Captured captured;
    EXPECT_FALSE(Load(captured));
    const std::string cannotParse =
        ErrorLine(100100, "Cannot parse the Halvoro library " + InLibrary("modules.hvf") + ".");
    // Once as the user library, once by the scan of the library folder.
    EXPECT_EQ(captured.err, cannotParse + cannotParse);
    EXPECT_EQ(captured.out, Reading(InLibrary("modules.hvx")) + Decrypting(InLibrary("modules.hvx")) +
                                Reading(InLibrary("modules.hvf")) + Reading(InLibrary("carsim.hvx")) +
                                Decrypting(InLibrary("carsim.hvx")) + Reading(InLibrary("modules.hvf")));
    EXPECT_FALSE(Ide()->m_loadOk);
}
