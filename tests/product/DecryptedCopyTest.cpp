#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "LargeAllocationsFail.h"
#include "LibraryInstallation.h"
#include "files/FilePath.h"

namespace {

constexpr size_t LARGE = size_t{1} << 20;

// A library whose one value is longer than LARGE: the reader's text of that value cannot grow.
std::string LibraryWithALargeValue() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Libraries>\n  <Library Name=\"Large\">\n"
           "    <Module Name=\"Large\" Id=\"x9\">\n"
           "      <Property Name=\"Text\" Type=\"string\"><Value>" +
           std::string(LARGE + LARGE / 2, 'a') +
           "</Value></Property>\n    </Module>\n  </Library>\n</Libraries>\n";
}

class DecryptedCopy : public Loading {
protected:
    // Encrypts a plain library under the default key into the given file.
    void Encrypt(const std::string& plain, const std::string& encrypted) const {
        const std::string plainFile = m_scratch.Write("plain.xml", plain);
        const std::string command = std::string(CARSIM_ENCRYPT_LIBRARY) + " '" + DEFAULT_KEY + "' '" +
                                    plainFile + "' '" + encrypted + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
};

}  // namespace

TEST_F(DecryptedCopy, IsRemovedWhenTheReaderThrows) {
    const std::string extra = m_scratch.Path() + "/extra";
    ASSERT_EQ(std::system(("mkdir -p '" + extra + "'").c_str()), 0);
    Encrypt(LibraryWithALargeValue(), m_library + "/modules.hvx");
    Encrypt(LibraryWithALargeValue(), extra + "/large.hvx");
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
