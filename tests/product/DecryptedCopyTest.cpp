#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "LargeAllocationsFail.h"
#include "LibraryInstallation.h"
#include "files/FilePath.h"

namespace {

constexpr size_t LARGE = size_t{1} << 20;

// The build's library large-value.hvx holds one value of CARSIM_LARGE_VALUE_LENGTH characters,
// longer than LARGE: the reader's text of that value cannot grow.
static_assert(CARSIM_LARGE_VALUE_LENGTH > LARGE, "the large value must be longer than what may be allocated");

using DecryptedCopy = Loading;

}  // namespace

TEST_F(DecryptedCopy, IsRemovedWhenTheReaderThrows) {
    const std::string extra = m_scratch.Path() + "/extra";
    std::filesystem::create_directories(extra);
    CopyEncrypted("large-value.hvx", "modules.hvx");
    testsupport::WriteFile(extra + "/large.hvx", ReadWhole(Encrypted("large-value.hvx")));
    struct Case {
        const char* function;
        std::string library;
        std::function<bool()> load;
    };
    const Case cases[] = {
        {"CHalvIDE::Load", InLibrary("modules.hvx"), [] { return Ide()->Load(); }},
        {"CHalvIDE::LoadAdditionalLibs", DosName(extra) + "\\large.hvx",
         [&] { return Ide()->LoadAdditionalLibs(DosName(extra), false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        CHalvIDE::DeleteInstance();
        Ide()->m_root = m_root;
        bool result = true;
        const Captured captured = Capture([&] {
            const LargeAllocationsFail failing(LARGE);
            result = c.load();
        });
        EXPECT_FALSE(result);
        EXPECT_EQ(captured.err,
                  ErrorLine(100120, std::string("Exception catched in function: ") + c.function + "."));
        EXPECT_EQ(captured.out, Reading(c.library) + Decrypting(c.library));
        EXPECT_TRUE(Entries(m_temporary).empty()) << "the decrypted text was left behind";
    }
    // The catch of the load clears the flag as every other failure of the load does.
    CHalvIDE::DeleteInstance();
    Ide()->m_root = m_root;
    Capture([] {
        const LargeAllocationsFail failing(LARGE);
        Ide()->Load();
    });
    EXPECT_FALSE(Ide()->m_loadOk);
}

// The temporary folder may be shared by every user of the host: the plaintext is the owner's alone.
// The layer creates the file with the owner's permissions only, whatever the process's mask; on
// Windows the user's own temporary folder and the access list it hands down keep it so.
#ifndef _WIN32
TEST_F(DecryptedCopy, IsReadableByItsOwnerOnly) {
    const mode_t saved = umask(0);
    std::string plain;
    Capture([&] { plain = Ide()->DecryptLibrary(InLibrary("carsim.hvx"), false); });
    umask(saved);
    ASSERT_FALSE(plain.empty());
    const std::vector<std::string> entries = Entries(m_temporary);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(plain, DosName(m_temporary) + "\\" + entries[0]);
    struct stat status;
    ASSERT_EQ(stat((m_temporary + "/" + entries[0]).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadWhole(m_temporary + "/" + entries[0]), ReadWhole(Fixture("install/carsim.xml")));
    Capture([&] { FilePath(plain).Remove(); });
}
#endif
