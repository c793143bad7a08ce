#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/filefn.h>

#include <fcntl.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CHalvUIAppParam.h"
#include "ChildRun.h"
#include "FinalFileName.h"
#include "HeldSaveLock.h"
#include "InstallerTestSupport.h"

namespace {

using installertest::LogRecorder;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The lock file that serialises the saves of every installer beside the parameter file.
const char LOCK_FILE[] = "halvoro.ini.lock";

// A parameter file of the given number of entries in a group of their own, besides the group Model.
std::string LargeFile(int entries) {
    std::string text = "; other tools\r\n[Model]\r\nDefaultVersion150=4.2\r\n[Other]\r\n";
    for (int i = 0; i < entries; ++i) {
        text += "Entry" + std::to_string(i) + "=value of entry " + std::to_string(i) + "\r\n";
    }
    return text;
}

// Everything in a folder but the parameter file and the lock file: what a save left behind.
std::set<std::string> LeftBehind(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "halvoro.ini" && name != LOCK_FILE) {
            names.insert(name);
        }
    }
    return names;
}

// Another process that holds an exclusive lock on a file until it is released.
class LockHolder {
public:
    explicit LockHolder(const std::string& file) {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) {
            throw std::runtime_error("pipe failed");
        }
        m_child = fork();
        if (m_child == 0) {
            close(ready[0]);
            close(release[1]);
            const int fd = open(file.c_str(), O_RDONLY);
            const char locked = fd >= 0 && flock(fd, LOCK_EX) == 0 ? '1' : '0';
            if (write(ready[1], &locked, 1) != 1) {
                _exit(1);
            }
            char ignored;
            while (read(release[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char locked = '0';
        m_locked = read(ready[0], &locked, 1) == 1 && locked == '1';
        close(ready[0]);
    }
    ~LockHolder() {
        close(m_release);
        waitpid(m_child, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Locked() const { return m_locked; }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_locked = false;
};

// Runs the bodies in child processes at the same time and hands their process ids to
// `whileRunning`; the exit status of each.
std::vector<int> RunAtOnce(const std::vector<std::function<int()>>& bodies,
                           const std::function<void(const std::vector<pid_t>&)>& whileRunning) {
    std::vector<pid_t> children;
    std::fflush(stdout);
    std::fflush(stderr);
    for (const auto& body : bodies) {
        const pid_t child = fork();
        if (child == 0) {
            const int result = body();
            std::fflush(stderr);
            _exit(result & 0xff);
        }
        children.push_back(child);
    }
    whileRunning(children);
    std::vector<int> results;
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        results.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return results;
}

// A parameter file in a folder of its own, with the temporary folder of the save kept apart.
class ParamFile : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir.File("tmp"));
        setenv("TMPDIR", m_dir.File("tmp").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        EXPECT_TRUE(std::filesystem::is_empty(m_dir.File("tmp"))) << "the save left a temporary file";
    }

    std::string File() const { return m_dir.File("halvoro.ini"); }
    void Write(const std::string& content) const { WriteFile(File(), content); }
    std::string Read() const { return ReadFile(File()); }

    TempDir m_dir;
};

TEST_F(ParamFile, SaveMergesOnlyTheLoggedKeysIntoTheFileAsItIsNow) {
    Write("; comment\r\n[General]\r\nLanguage=en\r\n\r\n[Model]\r\nA=1\r\nB=2\r\n");
    CHalvUIAppParam param(File());
    EXPECT_EQ(param.ReadValue("General", "Language"), "en");
    param.WriteValue("Model", "B", "object");
    param.WriteValue("Model", "C", "new");
    // Another program changes the file meanwhile.
    Write("; comment\r\n[General]\r\nLanguage=fr\r\n\r\n[Model]\r\nA=other\r\nB=other\r\n[Extra]\r\nX=1\r\n");
    ASSERT_TRUE(param.SaveChanges());
    EXPECT_EQ(Read(),
              "; comment\r\n[General]\r\nLanguage=fr\r\n\r\n[Model]\r\nA=other\r\nB=object\r\nC=new\r\n"
              "[Extra]\r\nX=1\r\n");
}

struct SequenceCase {
    const char* what;
    bool writeFirst;
    bool present;
};

TEST_F(ParamFile, TheLastChangeOfAKeyBeforeTheSaveWins) {
    const SequenceCase cases[] = {
        {"write, then delete", true, false},
        {"delete, then write", false, true},
    };
    for (const SequenceCase& test : cases) {
        SCOPED_TRACE(test.what);
        Write("[Model]\r\nKeep=1\r\nK=disk\r\n");
        CHalvUIAppParam param(File());
        if (test.writeFirst) {
            param.WriteValue("Model", "K", "written");
            param.DeleteValue("Model", "K");
        } else {
            param.DeleteValue("Model", "K");
            param.WriteValue("Model", "K", "written");
        }
        ASSERT_TRUE(param.SaveChanges());
        EXPECT_EQ(Read(), test.present ? "[Model]\r\nKeep=1\r\nK=written\r\n" : "[Model]\r\nKeep=1\r\n");
    }
}

TEST_F(ParamFile, DeletingTheLastKeyOfAGroupDropsItsHeaderFromTheFileOnly) {
    Write("[First]\r\nA=1\r\n[Model]\r\nK=1\r\n[Last]\r\nZ=1\r\n");
    CHalvUIAppParam param(File());
    EXPECT_TRUE(param.DeleteValue("Model", "K"));
    ASSERT_TRUE(param.SaveChanges());
    EXPECT_EQ(Read(), "[First]\r\nA=1\r\n[Last]\r\nZ=1\r\n");
    EXPECT_TRUE(param.HasGroup("Model"));
}

struct ParamChangeCase {
    bool deleted;
    const char* key;
    const char* value;
};

struct RepeatedKeyCase {
    const char* what;
    std::string content;
    std::vector<ParamChangeCase> changes;
    std::string saved;
};

// Another program may leave a key twice in one group; lookups see its last line. A key that the
// object deletes goes with every line it stands on, so that no earlier line comes back in its
// place, or in the group above once the emptied group loses its header.
TEST_F(ParamFile, ADeletedKeyGoesWithEveryLineItStandsOn) {
    const std::vector<RepeatedKeyCase> cases = {
        {"the only key of the group, twice",
         "[Model]\r\nDefaultVersion150=4.2\r\nDefaultVersion150=4.3\r\n",
         {{true, "DefaultVersion150", ""}},
         ""},
        {"after another group, three times",
         "[Other]\r\nX=1\r\n[Model]\r\nK=1\r\nK=2\r\nk=3\r\n",
         {{true, "K", ""}},
         "[Other]\r\nX=1\r\n"},
        {"around another key", "[Model]\r\nK=1\r\nA=1\r\nK=2\r\n", {{true, "K", ""}}, "[Model]\r\nA=1\r\n"},
        {"deleted, then written, below a comment",
         "[Model]\r\nA=1\r\nK=1\r\n; comment\r\nK=2\r\n",
         {{true, "K", ""}, {false, "K", "written"}},
         "[Model]\r\nA=1\r\nK=written\r\n; comment\r\n"},
        {"written only: the line lookups see takes the value",
         "[Model]\r\nK=1\r\nA=1\r\nK=2\r\n",
         {{false, "K", "written"}},
         "[Model]\r\nK=1\r\nA=1\r\nK=written\r\n"},
    };
    for (const RepeatedKeyCase& test : cases) {
        SCOPED_TRACE(test.what);
        Write(test.content);
        CHalvUIAppParam param(File());
        for (const ParamChangeCase& change : test.changes) {
            if (change.deleted) {
                param.DeleteValue("Model", change.key);
            } else {
                param.WriteValue("Model", change.key, change.value);
            }
        }
        ASSERT_TRUE(param.SaveChanges());
        EXPECT_EQ(Read(), test.saved);
    }
}

TEST_F(ParamFile, DeletingAMissingKeyIsLoggedAndReplayedAtSaveTime) {
    Write("[Model]\r\nKeep=1\r\n");
    CHalvUIAppParam param(File());
    EXPECT_FALSE(param.DeleteValue("Model", "Late"));
    ASSERT_EQ(param.m_changes.size(), 1u);
    EXPECT_TRUE(param.m_changes[0].deleted);
    Write("[Model]\r\nKeep=1\r\nLate=arrived\r\n");
    ASSERT_TRUE(param.SaveChanges());
    EXPECT_EQ(Read(), "[Model]\r\nKeep=1\r\n");
}

TEST_F(ParamFile, ValuesAreStoredAndReadVerbatim) {
    const std::string value = "C:\\Program Files\\\"CarSim\" 100% $(HALVORO_DIR) %TEMP% $HOME";
    {
        CHalvUIAppParam param(File());
        param.WriteValue("Model", "Path", wxString::FromUTF8(value));
        EXPECT_EQ(param.ReadValue("Model", "Path").utf8_string(), value);
        ASSERT_TRUE(param.SaveChanges());
    }
    EXPECT_EQ(Read(), "[Model]\r\nPath=" + value + "\r\n");
    CHalvUIAppParam again(File());
    wxString read;
    EXPECT_TRUE(again.ReadValue("Model", "Path", &read));
    EXPECT_EQ(read.utf8_string(), value);
    EXPECT_FALSE(again.ReadValue("Model", "Absent", &read));
    EXPECT_EQ(read, "");
    EXPECT_FALSE(again.ReadValue("Model", "Path", nullptr));
}

TEST_F(ParamFile, MissingFileStartsEmptyAndTheSaveCreatesItWithTheLoggedKeys) {
    CHalvUIAppParam param(File());
    EXPECT_EQ(param.GetNumberOfGroups(), 0u);
    param.WriteValue("Model", "InstalledVersions210", "2016.1,2017");
    ASSERT_TRUE(param.SaveChanges());
    EXPECT_EQ(Read(), "[Model]\r\nInstalledVersions210=2016.1,2017\r\n");
}

TEST_F(ParamFile, ByteOrderMarkIsReadAndNotWrittenBack) {
    Write(
        "\xEF\xBB\xBF[Model]\r\nName=Gr\xC3\xBC\xC3\x9F"
        "e\r\n");
    CHalvUIAppParam param(File());
    EXPECT_EQ(param.ReadValue("Model", "Name"), wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F"
                                                                   "e"));
    param.WriteValue("Model", "Other", "x");
    ASSERT_TRUE(param.SaveChanges());
    EXPECT_EQ(Read(),
              "[Model]\r\nName=Gr\xC3\xBC\xC3\x9F"
              "e\r\nOther=x\r\n");
}

TEST_F(ParamFile, EverySaveReplaysTheWholeLogWithTheCurrentValues) {
    CHalvUIAppParam param(File());
    param.WriteValue("Model", "K", "first");
    ASSERT_TRUE(param.SaveChanges());
    Write("[Model]\r\nK=other program\r\nMine=theirs\r\n");
    param.WriteValue("Model", "Second", "2");
    ASSERT_TRUE(param.SaveChanges());
    EXPECT_EQ(Read(), "[Model]\r\nK=first\r\nMine=theirs\r\nSecond=2\r\n");
}

TEST_F(ParamFile, ReleaseAfterASuccessfulSaveWritesNothing) {
    Write("[Model]\r\nA=1\r\n");
    {
        CHalvUIAppParam param(File());
        param.WriteValue("Model", "B", "2");
        ASSERT_TRUE(param.SaveChanges());
        Write("[Model]\r\nchanged=afterwards\r\n");
    }
    EXPECT_EQ(Read(), "[Model]\r\nchanged=afterwards\r\n");
}

TEST_F(ParamFile, FailedSaveKeepsTheChangesAndLeavesTheFileAlone) {
    const std::string missingFolder = m_dir.File("missing/halvoro.ini");
    Write("[Model]\r\nA=1\r\n");
    CHalvUIAppParam param(File());
    param.WriteValue("Model", "B", "2");
    EXPECT_FALSE(param.SaveChangesTo(missingFolder));
    EXPECT_FALSE(std::filesystem::exists(missingFolder));
    EXPECT_EQ(Read(), "[Model]\r\nA=1\r\n");
    EXPECT_EQ(param.ReadValue("Model", "B"), "2");
    ASSERT_TRUE(param.SaveChanges());  // the log is still there for the next save
    EXPECT_EQ(Read(), "[Model]\r\nA=1\r\nB=2\r\n");
}

TEST_F(ParamFile, UnsavedChangesAreWrittenOnReleaseUnlessDiscarded) {
    Write("[Model]\r\nA=1\r\n");
    {
        CHalvUIAppParam param(File());
        param.WriteValue("Model", "B", "2");
    }
    EXPECT_EQ(testsupport::CountOf(Read(), "B=2"), 1);
    Write("[Model]\r\nA=1\r\n");
    {
        CHalvUIAppParam param(File());
        param.WriteValue("Model", "B", "2");
        param.DiscardUnsavedChanges();
    }
    EXPECT_EQ(Read(), "[Model]\r\nA=1\r\n");
}

// A file read in the 8-bit fallback goes back in it when the object's own content is written on
// release, as the toolkit writes every file it fell back on: an overlong form as the Latin-1 file.
TEST_F(ParamFile, ReleaseWritesAnEightBitFileBackInEightBits) {
    for (const char* value : {"J\xFCrgen",
                              "a\xE0\x80\x8A"
                              "b"}) {
        SCOPED_TRACE(testing::PrintToString(value));
        Write(std::string("[General]\r\nUserName=") + value + "\r\n");
        {
            CHalvUIAppParam param(File());
            param.WriteValue("Model", "K", "2");
        }
        EXPECT_EQ(testsupport::CountOf(Read(), std::string("UserName=") + value + "\n"), 1) << Read();
    }
}

struct NotTextCase {
    const char* what;
    std::string content;
};

// A UTF-32 text (little-endian, behind its byte-order mark) of the given code units.
std::string Utf32(const std::vector<uint32_t>& units) {
    std::string text("\xFF\xFE\0\0", 4);
    for (const uint32_t unit : units) {
        for (int shift = 0; shift < 32; shift += 8) {
            text += static_cast<char>((unit >> shift) & 0xFF);
        }
    }
    return text;
}

// The code units of a text of ASCII characters around one code unit of its own.
std::vector<uint32_t> UnitsAround(const std::string& before, uint32_t unit, const std::string& after) {
    std::vector<uint32_t> units(before.begin(), before.end());
    units.push_back(unit);
    units.insert(units.end(), after.begin(), after.end());
    return units;
}

// The toolkit reads such a file as no lines at all, or cuts its lines at the NUL: saving the merge
// would wipe or corrupt what the file holds.
TEST_F(ParamFile, AFileThatDoesNotReadAsTextIsNeverWritten) {
    const std::vector<NotTextCase> cases = {
        {"UTF-8 byte-order mark and a Latin-1 byte",
         "\xEF\xBB\xBF[General]\r\nUser=J\xFCrgen\r\n[Model]\r\nDefaultVersion210=2017\r\n"},
        {"UTF-16 with an odd byte count", std::string("\xFF\xFE[\0G\0]\0\r\0\n\0x", 13)},
        {"a NUL in a comment line", std::string(";\0\r\n[G]\r\nA=1\r\n[Model]\r\nK=1\r\n", 28)},
        {"a NUL in a UTF-16 text", std::string("\xFF\xFE[\0G\0]\0\r\0\n\0A\0=\0\0\0\r\0\n\0", 22)},
        // The toolkit reads a character beyond U+10FFFF, and saves its line as nothing at all, or
        // with the character cut to its low 31 bits (a NUL, a line feed).
        {"UTF-8 of a code point beyond U+10FFFF",
         "[General]\r\nUserName=J\xC3\xB6rg \xF4\x90\x80\x80 x\r\n[Model]\r\nK=1\r\n"},
        {"the same behind a byte-order mark", "\xEF\xBB\xBF[General]\r\nUserName=\xF4\x90\x80\x80\r\n"},
        {"the highest UTF-8 sequence that starts with F4", "[General]\r\nUserName=\xF4\xBF\xBF\xBF\r\n"},
        {"UTF-32 of a code point beyond U+10FFFF",
         Utf32(UnitsAround("[General]\r\nUserName=", 0x110000, "\r\n[Model]\r\nK=1\r\n"))},
        {"UTF-32 of a line feed with the top bit set",
         Utf32(UnitsAround("[General]\r\nUserName=a", 0x8000000A, "b\r\n"))},
        // Declared UTF-8, and no valid UTF-8: the toolkit would read a line break.
        {"UTF-8 byte-order mark and an overlong line feed",
         "\xEF\xBB\xBF[General]\r\nUserName=a\xE0\x80\x8A"
         "b\r\n"},
        {"UTF-8 byte-order mark and an overlong four-byte form",
         "\xEF\xBB\xBF[General]\r\nUserName=a\xF0\x80\x80\x8D"
         "b\r\n"},
    };
    for (const NotTextCase& test : cases) {
        SCOPED_TRACE(test.what);
        for (const bool deleting : {false, true}) {
            Write(test.content);
            LogRecorder log;
            CHalvUIAppParam param(File());
            if (deleting) {
                param.DeleteValue("Model", "K");
            } else {
                param.WriteValue("Model", "K", "2");
            }
            EXPECT_FALSE(param.SaveChanges());
            EXPECT_EQ(Read(), test.content);
            EXPECT_EQ(log.Texts(),
                      (std::vector<std::string>{"The parameter file \"" + File() +
                                                "\" cannot be read as text; it is left unchanged."}));
            param.DiscardUnsavedChanges();
        }
    }
}

struct KeptTextCase {
    const char* what;
    std::string content;
    std::string saved;  // its general group as saved
};

// Each file, saved with one key written, holds its general group as the case gives it.
void ExpectSavedWithAKey(const std::string& fileName, const std::vector<KeptTextCase>& cases) {
    for (const KeptTextCase& test : cases) {
        SCOPED_TRACE(test.what);
        WriteFile(fileName, test.content);
        CHalvUIAppParam param(fileName);
        param.WriteValue("Model", "K", "2");
        ASSERT_TRUE(param.SaveChanges());
        EXPECT_EQ(ReadFile(fileName), test.saved + "[Model]\r\nK=2\r\n");
    }
}

// Up to U+10FFFF the toolkit writes back in UTF-8 what it read, surrogate code units included.
TEST_F(ParamFile, EveryCharacterUpToU10FFFFIsSavedAsRead) {
    const std::vector<KeptTextCase> cases = {
        {"U+10FFFF in UTF-8", "[General]\r\nUserName=\xF4\x8F\xBF\xBF\r\n",
         "[General]\r\nUserName=\xF4\x8F\xBF\xBF\r\n"},
        {"a surrogate in UTF-8", "[General]\r\nUserName=\xED\xA0\x80\r\n",
         "[General]\r\nUserName=\xED\xA0\x80\r\n"},
        {"U+10FFFF in UTF-32", Utf32(UnitsAround("[General]\r\nUserName=", 0x10FFFF, "\r\n")),
         "[General]\r\nUserName=\xF4\x8F\xBF\xBF\r\n"},
        {"a surrogate in UTF-32", Utf32(UnitsAround("[General]\r\nUserName=", 0xDFFF, "\r\n")),
         "[General]\r\nUserName=\xED\xBF\xBF\r\n"},
    };
    ExpectSavedWithAKey(File(), cases);
}

// Text without byte-order mark that is not valid UTF-8 is read in the 8-bit fallback (Latin-1) as a
// whole, and written back in UTF-8. Overlong forms are not valid UTF-8: the toolkit alone would read
// E0 80 8A as a line feed and split a line that no other program sees split.
TEST_F(ParamFile, TextThatIsNotValidUtf8IsReadAsLatin1) {
    const std::vector<KeptTextCase> cases = {
        {"a Latin-1 byte", "[General]\r\nUserName=J\xFCrgen\r\n", "[General]\r\nUserName=J\xC3\xBCrgen\r\n"},
        {"an overlong line feed",
         "[General]\r\nUserName=a\xE0\x80\x8A"
         "b\r\n",
         "[General]\r\nUserName=a\xC3\xA0\xC2\x80\xC2\x8A"
         "b\r\n"},
        {"an overlong carriage return",
         "[General]\r\nUserName=a\xE0\x80\x8D"
         "b\r\n",
         "[General]\r\nUserName=a\xC3\xA0\xC2\x80\xC2\x8D"
         "b\r\n"},
        {"an overlong four-byte line feed",
         "[General]\r\nUserName=a\xF0\x80\x80\x8A"
         "b\r\n",
         "[General]\r\nUserName=a\xC3\xB0\xC2\x80\xC2\x80\xC2\x8A"
         "b\r\n"},
        {"the highest overlong three-byte form", "[General]\r\nUserName=\xE0\x9F\xBF\r\n",
         "[General]\r\nUserName=\xC3\xA0\xC2\x9F\xC2\xBF\r\n"},
        {"an overlong form after valid UTF-8: the whole text is Latin-1",
         "[General]\r\nUserName=J\xC3\xB6rg\r\nOther=\xE0\x80\x8A\r\n",
         "[General]\r\nUserName=J\xC3\x83\xC2\xB6rg\r\nOther=\xC3\xA0\xC2\x80\xC2\x8A\r\n"},
    };
    ExpectSavedWithAKey(File(), cases);
}

TEST_F(ParamFile, AnEmptyFileOrOneWithOnlyAByteOrderMarkIsSaved) {
    for (const char* content : {"", "\xEF\xBB\xBF", "\xFF\xFE"}) {
        SCOPED_TRACE(testing::PrintToString(content));
        Write(content);
        CHalvUIAppParam param(File());
        param.WriteValue("Model", "K", "2");
        ASSERT_TRUE(param.SaveChanges());
        EXPECT_EQ(Read(), "[Model]\r\nK=2\r\n");
    }
}

// As on Windows, where the read-only attribute and another process's handle stop even an
// administrator from replacing the file.
TEST_F(ParamFile, AReadOnlyFileOrOneLockedByAnotherProcessIsLeftWhole) {
    const std::string content = "[Model]\r\nA=1\r\n";
    // A save that fails with the given Windows error and leaves the file and its folder as they were.
    const auto expectLeftWhole = [&](int error) {
        LogRecorder log;
        CHalvUIAppParam param(File());
        param.WriteValue("Model", "B", "2");
        EXPECT_FALSE(param.SaveChanges());
        EXPECT_EQ(Read(), content);
        EXPECT_EQ(log.Texts(),
                  (std::vector<std::string>{"Cannot write the parameter file \"" + File() + "\" (error " +
                                            std::to_string(error) + "); it is left unchanged."}));
        EXPECT_EQ(LeftBehind(m_dir.Path()), (std::set<std::string>{"tmp"}));
        param.DiscardUnsavedChanges();
    };
    {
        SCOPED_TRACE("read-only");
        Write(content);
        chmod(File().c_str(), 0444);
        expectLeftWhole(5);
        chmod(File().c_str(), 0644);
    }
    {
        SCOPED_TRACE("locked by another process");
        Write(content);
        LockHolder holder(File());
        ASSERT_TRUE(holder.Locked());
        expectLeftWhole(32);
    }
}

// The save changes the content of the file the name leads to and nothing else about it: a link
// stays a link to the file that gets the keys, and the file keeps its permissions and owner.
TEST_F(ParamFile, TheSaveKeepsLinksPermissionsAndOwner) {
    std::filesystem::create_directories(m_dir.File("shared"));
    const std::string shared = m_dir.File("shared/halvoro.ini");
    WriteFile(shared, "[Model]\r\nA=1\r\n");
    ASSERT_EQ(symlink("shared/halvoro.ini", File().c_str()), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    const uid_t owner = root ? 65534 : geteuid();  // nobody
    const gid_t group = root ? 65534 : getegid();
    ASSERT_EQ(chown(shared.c_str(), owner, group), 0);
    {
        CHalvUIAppParam param(File());
        param.WriteValue("Model", "B", "2");
        ASSERT_TRUE(param.SaveChanges());
    }
    struct stat status {};
    ASSERT_EQ(lstat(File().c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(ReadFile(shared), "[Model]\r\nA=1\r\nB=2\r\n");
    ASSERT_EQ(stat(shared.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
    EXPECT_EQ(LeftBehind(m_dir.File("shared")), std::set<std::string>{}) << "a temporary file was left";
}

// Runs a save in a child process that a file-size limit kills (SIGXFSZ) while it writes the new
// file, after part of the content went there. The signal that ended the child, or 0.
int SaveKilledWhileWriting(const std::string& fileName) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        umask(022);
        const rlimit noCore{0, 0};
        const rlimit limit{4096, 4096};
        signal(SIGXFSZ, SIG_DFL);
        if (setrlimit(RLIMIT_CORE, &noCore) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(2);
        }
        CHalvUIAppParam param(fileName);
        param.WriteValue("Model", "K", "2");
        param.SaveChanges();
        param.DiscardUnsavedChanges();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// A save killed before its new file took the old one's place: that file never granted anyone more
// than the old one (it holds part of the content), and the next save removes it. Files of the form
// that the temporary-name function gives, which no save makes, stay.
TEST_F(ParamFile, TheFileOfAKilledSaveGrantsNoMoreThanTheOldOneAndTheNextSaveRemovesIt) {
    const std::string content = LargeFile(400);
    ASSERT_GT(content.size(), 8192u);
    const std::set<std::string> others = {"ini1.TMP", "ini1.tmp", "ini2.TMP"};
    for (const std::string& other : others) {
        WriteFile(m_dir.File(other), "another program's");
    }
    for (const mode_t mode : {0600, 0640}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        Write(content);
        ASSERT_EQ(chmod(File().c_str(), mode), 0);
        ASSERT_EQ(SaveKilledWhileWriting(File()), SIGXFSZ);
        EXPECT_TRUE(Read() == content) << "the file was changed";
        std::set<std::string> expected = others;
        expected.insert({"tmp", "halvoro.ini.new"});
        ASSERT_EQ(LeftBehind(m_dir.Path()), expected);
        struct stat status {};
        ASSERT_EQ(stat(m_dir.File("halvoro.ini.new").c_str(), &status), 0);
        EXPECT_GT(status.st_size, 0);
        EXPECT_EQ(status.st_mode & 0777 & ~mode, 0u) << std::oct << (status.st_mode & 0777);

        CHalvUIAppParam param(File());
        param.WriteValue("Model", "K", "3");
        ASSERT_TRUE(param.SaveChanges());
        expected.erase("halvoro.ini.new");
        EXPECT_EQ(LeftBehind(m_dir.Path()), expected);
        for (const std::string& other : others) {
            EXPECT_EQ(ReadFile(m_dir.File(other)), "another program's") << other;
        }
        EXPECT_EQ(testsupport::CountOf(Read(), "\nK=3\r\n"), 1);
    }
}

// The save owns one name beside the file it writes: the file's name with ".new". It removes nothing
// else, whatever the lock file holds (a former save noted its new file's name there), and never
// writes through a link at that name.
TEST_F(ParamFile, ASaveRemovesNothingButItsOwnNewFileName) {
    for (const char* folder : {"bin", "lib"}) {
        std::filesystem::create_directories(m_dir.File(folder));
    }
    const std::string file = m_dir.File("bin/halvoro.ini");
    const std::string lockFile = file + ".lock";
    const auto save = [&] {
        CHalvUIAppParam param(file);
        param.WriteValue("Model", "B", "2");
        return param.SaveChanges();
    };
    const std::vector<std::string> kept = {
        m_dir.File("bin/iniFFFF.TMP"),      m_dir.File("bin/ini2.tmp"),
        m_dir.File("bin/halvoro.ini.keep"), m_dir.File("bin/halvoro.ini.new.keep"),
        m_dir.File("lib/halvoro.ini.new"),
    };
    for (const std::string& other : kept) {
        SCOPED_TRACE(other);
        WriteFile(other, "kept");
        WriteFile(file, "[Model]\r\nA=1\r\n");
        const std::string note = testsupport::DosName(other);
        WriteFile(lockFile, note);
        ASSERT_TRUE(save());
        EXPECT_EQ(ReadFile(other), "kept");
        EXPECT_EQ(ReadFile(lockFile), note) << "the save wrote to its lock file";
        EXPECT_EQ(ReadFile(file), "[Model]\r\nA=1\r\nB=2\r\n");
        std::filesystem::remove(other);
    }
    // A link at the save's own name goes; what it leads to stays as it was.
    const std::string elsewhere = m_dir.File("lib/elsewhere");
    WriteFile(elsewhere, "kept");
    ASSERT_EQ(symlink(elsewhere.c_str(), (file + ".new").c_str()), 0);
    ASSERT_TRUE(save());
    EXPECT_EQ(ReadFile(elsewhere), "kept");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file + ".new")));
}

// A full disk or a file-size limit stops the write part-way: the old file stays whole.
TEST_F(ParamFile, ASaveCutShortLeavesTheOldFileWholeAndNoTemporaryFile) {
    const std::string content = LargeFile(2000);
    ASSERT_GT(content.size(), 40000u);
    Write(content);
    const testsupport::ChildOutcome outcome = testsupport::RunInChild(m_dir, "", [this] {
        // Ignored, the limit makes the write fail instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16384, 16384};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 2;
        }
        CHalvUIAppParam param(File());
        param.WriteValue("Model", "K", "2");
        const bool saved = param.SaveChanges();
        param.DiscardUnsavedChanges();
        return saved ? 1 : 0;
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(Read() == content) << "the file was changed";
    EXPECT_NE(outcome.err.find("Cannot write the parameter file \"" + File() + "\" (error 112)"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(LeftBehind(m_dir.Path()),
              (std::set<std::string>{"tmp", "child.stdin", "child.stdout", "child.stderr"}));
}

struct TwoSaversCase {
    const char* what;
    bool throughLinks;  // each saves through a link of its own to one file
};

// Two programs saving at once, each its own keys: every save sees the other's last one. The lock
// is held until the first saves of both wait for it, so that they go on together: a save that takes
// no lock does not wait, and one that read the file before the lock writes back what it read. Two
// installations whose parameter files are links to one file take the one lock beside that file.
TEST_F(ParamFile, SavesOfTwoProcessesAtOnceLoseNothing) {
    constexpr int SAVES = 10;
    const std::string content = LargeFile(20);
    for (const TwoSaversCase& test : {TwoSaversCase{"one name", false}, TwoSaversCase{"two links", true}}) {
        SCOPED_TRACE(test.what);
        std::string file = File();
        std::vector<std::string> names = {File(), File()};
        if (test.throughLinks) {
            file = m_dir.File("shared/halvoro.ini");
            names = {m_dir.File("first/halvoro.ini"), m_dir.File("second/halvoro.ini")};
            for (const std::string& name : names) {
                std::filesystem::create_directories(std::filesystem::path(name).parent_path());
                ASSERT_EQ(symlink(file.c_str(), name.c_str()), 0);
            }
        }
        WriteFile(file, content);
        installertest::HeldSaveLock lock(file + ".lock");
        ASSERT_TRUE(lock.IsHeld());
        std::vector<std::function<int()>> savers;
        for (int saver = 0; saver < 2; ++saver) {
            savers.push_back([&names, saver] {
                for (int i = 0; i < SAVES; ++i) {
                    CHalvUIAppParam param(names[saver]);
                    param.WriteValue("Model", "Saver" + std::to_string(saver) + "_" + std::to_string(i),
                                     "saved");
                    if (!param.SaveChanges()) {
                        return 1;
                    }
                }
                return 0;
            });
        }
        const std::vector<int> results = RunAtOnce(savers, [&lock](const std::vector<pid_t>& children) {
            EXPECT_TRUE(lock.AllWaiting(children, 60)) << "a save went on without waiting for the lock";
            lock.Release();
        });
        EXPECT_EQ(results, (std::vector<int>{0, 0}));
        EXPECT_TRUE(lock.IsNamedBy(file + ".lock")) << "the lock file was removed";
        const std::string saved = ReadFile(file);
        EXPECT_EQ(saved.rfind("; other tools\r\n[Model]\r\nDefaultVersion150=4.2\r\n", 0), 0u);
        EXPECT_NE(saved.find(content.substr(content.find("[Other]"))), std::string::npos)
            << "entries were lost";
        for (int saver = 0; saver < 2; ++saver) {
            for (int i = 0; i < SAVES; ++i) {
                const std::string key = "Saver" + std::to_string(saver) + "_" + std::to_string(i);
                EXPECT_EQ(testsupport::CountOf(saved, "\n" + key + "=saved\r\n"), 1) << key;
            }
        }
    }
}

// A save finds the file a name leads to while another save may replace it: the name that a handle
// of the old file gives is no longer that file's, and counts only while it still leads to it.
TEST(FinalFileName, ANameCountsOnlyWhileItStillLeadsToTheFileOfTheHandle) {
    TempDir dir;
    const std::string file = dir.File("halvoro.ini");
    WriteFile(file, "old");
    const HANDLE handle = CreateFileA(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    std::string named;
    DWORD error = ERROR_SUCCESS;
    ASSERT_TRUE(FinalNameOf(handle, named, error));
    EXPECT_EQ(named, testsupport::DosName(file));
    EXPECT_TRUE(IsStillNamed(handle, named));

    WriteFile(dir.File("halvoro.ini.new"), "new");
    ASSERT_EQ(std::rename(dir.File("halvoro.ini.new").c_str(), file.c_str()), 0);
    std::string stale;
    if (FinalNameOf(handle, stale, error)) {
        EXPECT_FALSE(IsStillNamed(handle, stale)) << stale;
    }
    EXPECT_FALSE(IsStillNamed(handle, named)) << "another file has the name now";
    EXPECT_FALSE(IsStillNamed(handle, named + ".missing"));
    CloseHandle(handle);

    std::string found;
    ASSERT_TRUE(FinalFileName(file, found, error));
    EXPECT_EQ(found, testsupport::DosName(file));
}

TEST(ParamKeyPath, GroupAndKeyJoinWithASlash) {
    EXPECT_EQ(CHalvUIAppParam::MakeKeyPath("Model", "InstalledVersions210"), "Model/InstalledVersions210");
}

}  // namespace
