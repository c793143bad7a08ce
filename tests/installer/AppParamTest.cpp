#include <gtest/gtest.h>
#include <wx/filefn.h>

#include <filesystem>
#include <string>

#include "CHalvUIAppParam.h"
#include "InstallerTestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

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

TEST(ParamKeyPath, GroupAndKeyJoinWithASlash) {
    EXPECT_EQ(CHalvUIAppParam::MakeKeyPath("Model", "InstalledVersions210"), "Model/InstalledVersions210");
}

}  // namespace
