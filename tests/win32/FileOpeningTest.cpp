/*
 * Tests the file handling of the Win32 layer against the host file system. Temporary files made
 * through GetTempFileNameA must be readable and writable by their owner only, whatever the process
 * umask is. OpenFileStreamA must refuse a folder under every mode and spelling, yet still open and
 * create ordinary files. The fixture gives each test a fresh temporary folder with both its host
 * path and its DOS-style name, so a test can name a file either way and check the result with
 * stat.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "TestSupport.h"

#include <windows.h>

#include "win32/filestream.h"

using testsupport::DosName;

namespace {

class Win32FileOpening : public testing::Test {
protected:
    void SetUp() override {
        m_host = m_dir.Path().string();
        // The DOS-style name of the same folder is the prefix the Win32 calls put on generated
        // names; the checks below test for it and strip it.
        m_dos = DosName(m_host);
    }

    testsupport::TempDir m_dir;
    std::string m_host;
    std::string m_dos;
};

// Restores the process's file mode creation mask at the end of a test.
class UmaskScope {
public:
    // umask returns the mask it replaces, and that mask is kept so the destructor can put it back.
    explicit UmaskScope(mode_t mask) : m_saved(umask(mask)) {}
    ~UmaskScope() { umask(m_saved); }
    // Copying is deleted so the saved mask is restored exactly once.
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_saved;
};

}  // namespace

// The temporary folder may be shared by every user of the host; on Windows it is the user's own.
TEST_F(Win32FileOpening, TemporaryFilesAreReadableByTheirOwnerOnly) {
    // Pointing TMP at the test folder makes GetTempPathA give that folder, so the new file lands
    // where it can be checked and goes away with the folder.
    ASSERT_EQ(setenv("TMP", m_host.c_str(), 1), 0);
    // An open mask and the common 022 mask must both give 0600, so the mode cannot come from the
    // umask.
    for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
        SCOPED_TRACE(mask);
        const UmaskScope scope(mask);
        char folder[MAX_PATH];
        ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
        char name[MAX_PATH];
        ASSERT_NE(GetTempFileNameA(folder, "mod", 0, name), 0u);
        const std::string text = name;
        // The generated name must start with the folder's DOS name and a backslash; what follows
        // is the file's name inside the host folder.
        ASSERT_EQ(text.rfind(m_dos + "\\", 0), 0u) << text;
        struct stat status;
        ASSERT_EQ(stat((m_host + "/" + text.substr(m_dos.size() + 1)).c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
    unsetenv("TMP");
}

TEST_F(Win32FileOpening, AFolderDoesNotOpenAsAFileInAnyMode) {
    ASSERT_EQ(mkdir((m_host + "/sub.hvf").c_str(), 0755), 0);
    // The folder is tried by its DOS name, by its host path and with a trailing backslash.
    for (const std::string& name : {m_dos + "\\sub.hvf", m_host + "/sub.hvf", m_dos + "\\sub.hvf\\"}) {
        for (const char* mode : {"r", "rb", "w", "a", "r+", "w+"}) {
            SCOPED_TRACE(name + " " + mode);
            // errno is cleared so that EACCES shows the failed open set it, not some earlier call.
            errno = 0;
            FILE* stream = OpenFileStreamA(name.c_str(), mode);
            EXPECT_EQ(stream, nullptr);
            EXPECT_EQ(errno, EACCES);
            if (stream != nullptr) {
                std::fclose(stream);
            }
        }
    }
    // The refused write modes must have left the folder in place as a folder.
    struct stat status;
    ASSERT_EQ(stat((m_host + "/sub.hvf").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));

    // Files beside it still open, and writing still creates a missing file.
    for (const char* mode : {"w", "r", "a"}) {
        // "w" runs first and creates plain.txt, so "r" then finds it and "a" reopens it.
        SCOPED_TRACE(mode);
        FILE* stream = OpenFileStreamA((m_dos + "\\plain.txt").c_str(), mode);
        ASSERT_NE(stream, nullptr);
        std::fclose(stream);
    }
}
