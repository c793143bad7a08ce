#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstallerTestSupport.h"
#include "UninstallEntry.h"

namespace {

using installertest::CarSimValues;
using installertest::LogRecorder;
using installertest::RegistryExport;
using installertest::UninstallEntry;
using testsupport::TempDir;
using testsupport::WriteFile;

const char PUBLISHER[] = "Mechanical Simulation Corporation";

class UninstallSearch : public testing::Test {
protected:
    void SetUp() override { setenv("WIN32_COMPAT_REGISTRY", m_dir.File("registry.reg").c_str(), 1); }
    void TearDown() override { unsetenv("WIN32_COMPAT_REGISTRY"); }

    void Entries(const std::vector<UninstallEntry>& entries) const {
        WriteFile(m_dir.File("registry.reg"), RegistryExport(entries));
    }

    TempDir m_dir;
};

struct SearchCase {
    const char* what;
    std::vector<UninstallEntry> entries;
    const char* namePattern;
    const char* versionPattern;
    const char* publisherPattern;
    RegistryView view;
    bool found;
    const char* location;  // what `location` holds afterwards; it starts as "unchanged"
};

TEST_F(UninstallSearch, EntriesAreJudgedOneByOneWithAnchoredPatterns) {
    const std::vector<SearchCase> cases = {
        {"all patterns empty: no search",
         {{true, "A", CarSimValues("CarSim 8.2", "8.2", "/a")}},
         "",
         "",
         "",
         REGVIEW_64,
         false,
         "unchanged"},
        {"exact name",
         {{true, "A", CarSimValues("CarSim 8.2", "8.2", "/a")}},
         "CarSim 8\\.2.*",
         "8\\.2",
         PUBLISHER,
         REGVIEW_64,
         true,
         "/a"},
        {"name with a suffix",
         {{true, "A", CarSimValues("CarSim 8.2 (x64)", "8.2", "/a")}},
         "CarSim 8\\.2.*",
         "8\\.2",
         PUBLISHER,
         REGVIEW_64,
         true,
         "/a"},
        {"name with a prefix",
         {{true, "A", CarSimValues("My CarSim 8.2", "8.2", "/a")}},
         "CarSim 8\\.2.*",
         "8\\.2",
         PUBLISHER,
         REGVIEW_64,
         false,
         "unchanged"},
        {"longer version",
         {{true, "A", CarSimValues("CarSim 8.2.1", "8.2.1", "/a")}},
         "CarSim 8\\.2.*",
         "8\\.2",
         PUBLISHER,
         REGVIEW_64,
         false,
         "unchanged"},
        {"case matters",
         {{true, "A", CarSimValues("carsim 8.2", "8.2", "/a")}},
         "CarSim 8\\.2.*",
         "8\\.2",
         PUBLISHER,
         REGVIEW_64,
         false,
         "unchanged"},
        {"no install location",
         {{true, "A", CarSimValues("CarSim 2017", "2017", "")}},
         "CarSim 2017.*",
         "2017",
         PUBLISHER,
         REGVIEW_64,
         true,
         "unchanged"},
        {"matches split over two entries",
         {{true, "A", CarSimValues("CarSim 9.0", "9.1", "/a")},
          {true, "B", CarSimValues("Other", "9.0", "/b")}},
         "CarSim 9\\.0.*",
         "9\\.0",
         PUBLISHER,
         REGVIEW_64,
         false,
         "unchanged"},
        {"first match in key order wins",
         {{true, "b-second", CarSimValues("CarSim 9.0", "9.0", "/second")},
          {true, "A-first", CarSimValues("CarSim 9.0 (x64)", "9.0", "/first")}},
         "CarSim 9\\.0.*",
         "9\\.0",
         PUBLISHER,
         REGVIEW_64,
         true,
         "/first"},
        {"empty publisher pattern needs no publisher",
         {{true, "A",
           "\"DisplayName\"=\"CarSim 9.0\"\r\n\"DisplayVersion\"=\"9.0\"\r\n\"InstallLocation\"=\"/a\"\r\n"}},
         "CarSim 9\\.0.*",
         "9\\.0",
         "",
         REGVIEW_64,
         true,
         "/a"},
        {"missing value fails its pattern",
         {{true, "A", "\"DisplayName\"=\"CarSim 9.0\"\r\n\"InstallLocation\"=\"/a\"\r\n"}},
         "CarSim 9\\.0.*",
         "9\\.0",
         "",
         REGVIEW_64,
         false,
         "unchanged"},
        {"alternation is anchored only at its ends",
         {{true, "A", "\"DisplayName\"=\"a and more\"\r\n\"InstallLocation\"=\"/a\"\r\n"}},
         "a|b",
         "",
         "",
         REGVIEW_64,
         true,
         "/a"},
        {"32-bit entry not seen in the 64-bit view",
         {{false, "A", CarSimValues("CarSim 9.0.1", "9.0.1", "/a")}},
         "CarSim 9\\.0\\.1.*",
         "9\\.0\\.1",
         PUBLISHER,
         REGVIEW_64,
         false,
         "unchanged"},
        {"32-bit entry in the 32-bit view",
         {{false, "A", CarSimValues("CarSim 9.0.1", "9.0.1", "/a")}},
         "CarSim 9\\.0\\.1.*",
         "9\\.0\\.1",
         PUBLISHER,
         REGVIEW_32,
         true,
         "/a"},
        {"64-bit entry not seen in the 32-bit view",
         {{true, "A", CarSimValues("CarSim 9.0.1", "9.0.1", "/a")}},
         "CarSim 9\\.0\\.1.*",
         "9\\.0\\.1",
         PUBLISHER,
         REGVIEW_32,
         false,
         "unchanged"},
        {"no uninstall key at all", {}, "CarSim.*", "", "", REGVIEW_64, false, "unchanged"},
    };
    for (const SearchCase& test : cases) {
        SCOPED_TRACE(test.what);
        Entries(test.entries);
        LogRecorder log;
        wxString location = "unchanged";
        EXPECT_EQ(FindUninstallEntry(test.namePattern, test.versionPattern, test.publisherPattern, location,
                                     test.view),
                  test.found);
        EXPECT_EQ(location, test.location);
        EXPECT_TRUE(log.Texts().empty()) << log.Texts()[0];
    }
}

TEST_F(UninstallSearch, ExpandableLocationArrivesExpanded) {
    // "%CARSIM_TEST_PROGRAMS%\CarSim" as REG_EXPAND_SZ
    std::string hex;
    for (const char c : std::string("%CARSIM_TEST_PROGRAMS%\\CarSim")) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "%02x,00,", static_cast<unsigned char>(c));
        hex += byte;
    }
    Entries(
        {{true, "A",
          "\"DisplayName\"=\"CarSim 2017\"\r\n\"DisplayVersion\"=\"2017\"\r\n\"InstallLocation\"=hex(2):" +
              hex + "00,00\r\n"}});
    setenv("CARSIM_TEST_PROGRAMS", "D:\\Programs", 1);
    wxString location;
    EXPECT_TRUE(FindUninstallEntry("CarSim 2017.*", "2017", "", location, REGVIEW_64));
    EXPECT_EQ(location, "D:\\Programs\\CarSim");
    unsetenv("CARSIM_TEST_PROGRAMS");
}

TEST_F(UninstallSearch, PatternThatDoesNotCompileMatchesNothing) {
    Entries({{true, "A", CarSimValues("CarSim 2017", "2017", "/a")}});
    LogRecorder log;
    wxString location = "unchanged";
    EXPECT_FALSE(FindUninstallEntry("CarSim (2017", "2017", "", location, REGVIEW_64));
    EXPECT_EQ(location, "unchanged");
    EXPECT_FALSE(log.Texts().empty());  // the toolkit reports the pattern
}

}  // namespace
