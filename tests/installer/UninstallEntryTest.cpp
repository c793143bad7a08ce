/*
 * Tests FindUninstallEntry against uninstall entries that RegistryExport turns into a registry
 * export. Each UninstallEntry gives a 64-bit flag, a key name, and the raw value lines. The search
 * compares the display name, version and publisher with anchored patterns, in key order, within
 * one view, and copies the install location of the first entry that fits into its text argument.
 * The cases cover anchoring, missing values, views, expansion, values that are not strings,
 * control characters and a pattern that does not compile. The fixture names the export file in
 * SetUp, and each case writes its entries through Entries before searching.
 */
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
using installertest::Utf16Hex;
using testsupport::TempDir;
using testsupport::WriteFile;

// This is the publisher that the helper-built entries carry, as the publisher-only case shows.
const char PUBLISHER[] = "Mechanical Simulation Corporation";

class UninstallSearch : public testing::Test {
protected:
    // The variable names a file that does not exist yet; Entries creates it before each search.
    void SetUp() override { setenv("WIN32_COMPAT_REGISTRY", m_dir.File("registry.reg").c_str(), 1); }
    void TearDown() override { unsetenv("WIN32_COMPAT_REGISTRY"); }

    // The whole export is rewritten, so each case sees only its own entries, and an empty list
    // leaves no uninstall key at all.
    void Entries(const std::vector<UninstallEntry>& entries) const {
        WriteFile(m_dir.File("registry.reg"), RegistryExport(entries));
    }

    TempDir m_dir;
};

// what labels the case, entries build the export, the three patterns and the view are the search
// arguments, and found is the expected result.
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

// Patterns must match the whole value and are case-sensitive, so a prefix, "8.2.1" against "8\.2"
// and lower case all fail. When all three patterns are empty, no search is made. An empty pattern
// accepts any value, including a missing one, but a non-empty pattern fails on a missing value.
// All three values must match within one entry. Keys are taken in case-insensitive order, so
// "A-first" wins over "b-second". "a|b" matches "a and more" because only the first alternative is
// tied to the start.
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
        {"entry of the same name in both views: the searched view's is read",
         {{true, "A", CarSimValues("CarSim 2016.1", "2016.1", "/64")},
          {false, "A", CarSimValues("CarSim 9.0.1", "9.0.1", "/32")}},
         "CarSim 9\\.0\\.1.*",
         "9\\.0\\.1",
         PUBLISHER,
         REGVIEW_32,
         true,
         "/32"},
        {"only a version pattern",
         {{true, "A", CarSimValues("CarSim 8.2", "8.2", "/a")}},
         "",
         "8\\.2",
         "",
         REGVIEW_64,
         true,
         "/a"},
        {"only a publisher pattern",
         {{true, "A", CarSimValues("CarSim 8.2", "8.2", "/a")}},
         "",
         "",
         PUBLISHER,
         REGVIEW_64,
         true,
         "/a"},
        {"no uninstall key at all", {}, "CarSim.*", "", "", REGVIEW_64, false, "unchanged"},
    };
    // The installer passes an empty location: a match without one is still found, and the text
    // stays empty.
    for (const char* start : {"unchanged", ""}) {
        // Every case runs twice, once with the location starting as "unchanged" and once starting
        // empty.
        for (const SearchCase& test : cases) {
            SCOPED_TRACE(std::string(test.what) + ", location starting as \"" + start + "\"");
            Entries(test.entries);
            LogRecorder log;
            wxString location = start;
            EXPECT_EQ(FindUninstallEntry(test.namePattern, test.versionPattern, test.publisherPattern,
                                         location, test.view),
                      test.found);
            // The expected value "unchanged" means the location keeps whatever text it started
            // with.
            EXPECT_EQ(location,
                      std::string(test.location) == "unchanged" ? wxString(start) : wxString(test.location));
            // gtest evaluates the streamed message only when the check fails, so the [0] is
            // reached only when there is an entry to read.
            EXPECT_TRUE(log.Texts().empty()) << log.Texts()[0];
        }
    }
}

// A REG_EXPAND_SZ location is expanded with the environment at search time. The variable is set
// after the export is written, and expansion still picks it up.
TEST_F(UninstallSearch, ExpandableLocationArrivesExpanded) {
    Entries(
        {{true, "A",
          "\"DisplayName\"=\"CarSim 2017\"\r\n\"DisplayVersion\"=\"2017\"\r\n\"InstallLocation\"=hex(2):" +
              Utf16Hex("%CARSIM_TEST_PROGRAMS%\\CarSim") + ",00,00\r\n"}});
    setenv("CARSIM_TEST_PROGRAMS", "D:\\Programs", 1);
    wxString location;
    EXPECT_TRUE(FindUninstallEntry("CarSim 2017.*", "2017", "", location, REGVIEW_64));
    EXPECT_EQ(location, "D:\\Programs\\CarSim");
    unsetenv("CARSIM_TEST_PROGRAMS");
}

// values are the raw export lines for one entry; location is the expected text afterwards.
struct TypedEntryCase {
    const char* what;
    std::string values;
    const char* location;  // "unchanged" when the search leaves it alone
};

// Values of any type are the UTF-16 text their bytes form, for the display texts and the location.
TEST_F(UninstallSearch, ValuesThatAreNoStringsAreTakenAsUtf16Text) {
    // version is shared by name and by the odd-length name case, so that only the value under test
    // varies.
    const std::string version = "\"DisplayVersion\"=\"2017\"\r\n";
    const std::string name = "\"DisplayName\"=\"CarSim 2017\"\r\n" + version;
    // A location of 41 00 42 00 bytes reads "AB", and an odd trailing byte is dropped. The zero
    // unit inside the binary name ends it before the odd 7f, so the name is still exactly "CarSim
    // 2017". A DWORD-typed version holding text bytes reads as that text.
    const std::vector<TypedEntryCase> cases = {
        {"DWORD location", name + "\"InstallLocation\"=dword:00420041\r\n", "AB"},
        {"binary location", name + "\"InstallLocation\"=hex:" + Utf16Hex("C:\\A") + "\r\n", "C:\\A"},
        {"odd-length location", name + "\"InstallLocation\"=hex:" + Utf16Hex("C:\\A") + ",42\r\n", "C:\\A"},
        {"binary name of odd length",
         "\"DisplayName\"=hex:" + Utf16Hex("CarSim 2017") + ",00,00,7f\r\n" + version +
             "\"InstallLocation\"=\"/a\"\r\n",
         "/a"},
        {"DWORD version",
         "\"DisplayName\"=\"CarSim 2017\"\r\n\"DisplayVersion\"=hex(4):" + Utf16Hex("2017") +
             "\r\n\"InstallLocation\"=\"/a\"\r\n",
         "/a"},
    };
    for (const TypedEntryCase& test : cases) {
        SCOPED_TRACE(test.what);
        Entries({{true, "A", test.values}});
        LogRecorder log;
        wxString location = "unchanged";
        EXPECT_TRUE(FindUninstallEntry("CarSim 2017.*", "2017", "", location, REGVIEW_64));
        EXPECT_EQ(location, test.location);
        // As above, the message is built only on failure, so it always has an entry to print.
        EXPECT_TRUE(log.entries.empty()) << log.entries[0].full;
    }
}

// A line break or another control character would end up in the parameter file as lines of its
// own: such a display text fails its pattern and such a location counts as missing.
TEST_F(UninstallSearch, TextsWithControlCharactersCountAsMissing) {
    // The name and version are written as hex(1) and the location as hex(2) with a terminator, so
    // any control character reaches the registry as a raw UTF-16 unit.
    const auto entry = [](const std::string& nameHex, const std::string& versionHex,
                          const std::string& locationHex) {
        return "\"DisplayName\"=hex(1):" + Utf16Hex(nameHex) +
               "\r\n\"DisplayVersion\"=hex(1):" + Utf16Hex(versionHex) + "\r\n\"Publisher\"=\"" + PUBLISHER +
               "\"\r\n\"InstallLocation\"=hex(2):" + Utf16Hex(locationHex) + ",00,00\r\n";
    };
    // C0 controls, DEL and the C1 range up to the last C1 control are rejected, while U+00A0
    // passes. A location containing one counts as missing, so the entry is still found but the
    // text stays unchanged. A name, version or publisher containing one fails its pattern even
    // when ".*" could cover it, and the search moves on to the next entry, which is why "/second"
    // is found.
    const std::vector<SearchCase> cases = {
        {"location with LF and a group",
         {{true, "A", entry("CarSim 2017", "2017", "C:\\CarSim\n[Display]\nTheme=injected")}},
         "CarSim 2017.*",
         "2017",
         PUBLISHER,
         REGVIEW_64,
         true,
         "unchanged"},
        {"location with CR",
         {{true, "A", entry("CarSim 2017", "2017", "C:\\CarSim\r")}},
         "CarSim 2017.*",
         "2017",
         PUBLISHER,
         REGVIEW_64,
         true,
         "unchanged"},
        {"location with a tab",
         {{true, "A", entry("CarSim 2017", "2017", "C:\\Car\tSim")}},
         "CarSim 2017.*",
         "2017",
         PUBLISHER,
         REGVIEW_64,
         true,
         "unchanged"},
        {"location with DEL",
         {{true, "A", entry("CarSim 2017", "2017", "C:\\Car\x7fSim")}},
         "CarSim 2017.*",
         "2017",
         PUBLISHER,
         REGVIEW_64,
         true,
         "unchanged"},
        {"location with a C1 next-line",
         {{true, "A", entry("CarSim 2017", "2017", "C:\\Car\x85Sim")}},
         "CarSim 2017.*",
         "2017",
         PUBLISHER,
         REGVIEW_64,
         true,
         "unchanged"},
        {"location with the last C1 control character",
         {{true, "A", entry("CarSim 2017", "2017", "C:\\Car\x9fSim")}},
         "CarSim 2017.*",
         "2017",
         PUBLISHER,
         REGVIEW_64,
         true,
         "unchanged"},
        {"location with U+00A0 is a name",
         {{true, "A", entry("CarSim 2017", "2017", "C:\\Car\xa0Sim")}},
         "CarSim 2017.*",
         "2017",
         PUBLISHER,
         REGVIEW_64,
         true,
         "C:\\Car\u00a0Sim"},
        {"name with LF skips the entry for the next one",
         {{true, "A", entry("CarSim 2017\nx", "2017", "/first")},
          {true, "B", entry("CarSim 2017", "2017", "/second")}},
         "CarSim 2017.*",
         "2017",
         PUBLISHER,
         REGVIEW_64,
         true,
         "/second"},
        {"name with CR matching only through .*",
         {{true, "A", entry("CarSim 2017\r", "2017", "/a")}},
         "CarSim 2017.*",
         "2017",
         PUBLISHER,
         REGVIEW_64,
         false,
         "unchanged"},
        {"version with a control character",
         {{true, "A", entry("CarSim 2017", "2017\x01", "/a")}},
         "CarSim 2017.*",
         "2017.*",
         PUBLISHER,
         REGVIEW_64,
         false,
         "unchanged"},
        {"publisher with a control character",
         {{true, "A",
           "\"DisplayName\"=\"CarSim 2017\"\r\n\"Publisher\"=hex(1):" + Utf16Hex("Mech\x1f") +
               "\r\n\"InstallLocation\"=\"/a\"\r\n"}},
         "CarSim 2017.*",
         "",
         "Mech.*",
         REGVIEW_64,
         false,
         "unchanged"},
    };
    // Each case writes a fresh export, so entries from earlier cases do not remain.
    for (const SearchCase& test : cases) {
        SCOPED_TRACE(test.what);
        Entries(test.entries);
        LogRecorder log;
        wxString location = "unchanged";
        EXPECT_EQ(FindUninstallEntry(test.namePattern, test.versionPattern, test.publisherPattern, location,
                                     test.view),
                  test.found);
        // FromUTF8 is needed because one expected location holds U+00A0 encoded as UTF-8.
        EXPECT_EQ(location, wxString::FromUTF8(test.location));
        EXPECT_TRUE(log.entries.empty());
    }
}

// An unbalanced parenthesis makes the search return false and leave the location alone. The only
// check on the log is that something was reported.
TEST_F(UninstallSearch, PatternThatDoesNotCompileMatchesNothing) {
    Entries({{true, "A", CarSimValues("CarSim 2017", "2017", "/a")}});
    LogRecorder log;
    wxString location = "unchanged";
    EXPECT_FALSE(FindUninstallEntry("CarSim (2017", "2017", "", location, REGVIEW_64));
    EXPECT_EQ(location, "unchanged");
    EXPECT_FALSE(log.Texts().empty());  // the toolkit reports the pattern
}

}  // namespace
