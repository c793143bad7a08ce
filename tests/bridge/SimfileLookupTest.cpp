// Finding the solver library from the simfile: the keyword rules, the composed default path and
// the fixed capacities of the texts involved.

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "VsApiLoader.h"

namespace {

using testsupport::StreamCapture;
using testsupport::TempDir;
using testsupport::WriteFile;

// The exact text on stderr when no solver library is found: the box text with its "[Sorry] "
// prefix and a line break.
const char kCannotFind[] = "[Sorry] Cannot find vehicle solve DLL file.\n";

// Replaces {DIR} by the test folder (with a trailing '/') and {LIB} by an existing library file.
std::string Expand(std::string text, const TempDir& dir) {
    // Values are built with '/' as the separator, so {DIR} text can be followed directly by a file
    // name.
    const std::string folder = dir.Path().string() + "/";
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{DIR}", folder},
                                     std::pair<std::string, std::string>{"{LIB}", folder + "given.dll"}}) {
        // Each search resumes after the inserted value, so a value that contained the key would
        // not be expanded again. {DIR} is handled before {LIB}, and the {LIB} value already holds
        // the folder.
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

// simfile and path may hold {DIR} and {LIB}; they are expanded against each case's own folder.
// result is 0 for a found library and -1 otherwise.
struct LookupCase {
    const char* title;
    const char* simfile;
    int result;
    const char* path;  // expected path on success
};

// Lets gtest print a failing case by its title instead of the raw bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.title;
}

class SimfileLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(SimfileLookupTest, FindsTheLibraryTheSimfileNames) {
    const LookupCase& c = GetParam();
    TempDir dir;
    // The files that exist: the given library and a few composed default libraries, among them the
    // one that an empty vehicle code would compose.
    for (const char* file : {"given.dll", "Programs/solvers/Default/.dll", "Programs/solvers/Default/i_i.dll",
                             "Programs/solvers/Default/c_c.dll", "Programs/solvers/Default/ i_i.dll",
                             "Programs/solvers/Default/i_i .dll", "other/Programs/solvers/Default/i_i.dll"}) {
        // "Programs/solvers/Default/.dll" makes a composed path with an empty code name a real
        // file. Cases that must fail still fail because of the keyword rules, not because the file
        // is absent.
        WriteFile(dir.File(file), "library");
    }
    const std::string simfile = dir.File("run.sim");
    WriteFile(simfile, Expand(c.simfile, dir));

    char path[260];
    // Boxes arrive as text on stderr and are captured here. The capture is read before the
    // expectations run.
    StreamCapture boxes(stderr);
    const int result = vs_get_dll_path(simfile.c_str(), path);
    const std::string shown = boxes.Text();

    EXPECT_EQ(c.result, result);
    if (c.result == 0) {
        // A composed path is the folder exactly as given plus
        // "Programs\solvers\Default\<code>.dll". For example, PROGDIR "/t/" and code i_i give
        // "/t/Programs\solvers\Default\i_i.dll".
        EXPECT_EQ(Expand(c.path, dir), path);
        EXPECT_EQ("", shown);
    } else {
        // A failure shows exactly one box, and it is the cannot-find message.
        EXPECT_EQ(kCannotFind, shown);
    }
}

// The rows fix the keyword rules. DLLFILE ends the reading, and a DLLFILE that names an absent
// file gives -1 without falling back to PROGDIR and VEHICLE_CODE. END stops the reading. A later
// value replaces an earlier one, but an empty value does not. Keywords are case sensitive and must
// match whole. One blank or tab ends the keyword, so a second blank begins the value. A tab ends
// the value, a trailing blank stays in it, and CR, LF or end of file ends the line.
const LookupCase kLookupCases[] = {
    {"DllfileWinsOverEarlierFolderAndCode", "PROGDIR {DIR}\nVEHICLE_CODE i_i\nDLLFILE {LIB}\n", 0, "{LIB}"},
    {"DllfileStopsTheReading", "DLLFILE {LIB}\nDLLFILE {DIR}other.dll\nEND\n", 0, "{LIB}"},
    {"MissingDllfileIsNotReplacedByComposedPath",
     "PROGDIR {DIR}\nVEHICLE_CODE i_i\nDLLFILE {DIR}missing.dll\n", -1, ""},
    {"DllfileWithoutValueIsSkipped", "DLLFILE\nPROGDIR {DIR}\nVEHICLE_CODE i_i\n", 0,
     "{DIR}Programs\\solvers\\Default\\i_i.dll"},
    {"EndStopsBeforeDllfile", "PROGDIR {DIR}\nEND\nDLLFILE {LIB}\n", -1, ""},
    {"EndStopsBeforeFolder", "VEHICLE_CODE i_i\nEND\nPROGDIR {DIR}\n", -1, ""},
    {"ComposedPathUsesFolderAsGiven", "VEHICLE_CODE i_i\nPROGDIR {DIR}\n", 0,
     "{DIR}Programs\\solvers\\Default\\i_i.dll"},
    {"NoSeparatorIsAddedAfterTheFolder", "VEHICLE_CODE i_i\nPROGDIR {DIR}other/\n", 0,
     "{DIR}other/Programs\\solvers\\Default\\i_i.dll"},
    {"FolderWithoutSeparatorNamesNothing", "VEHICLE_CODE i_i\nPROGDIR {DIR}other\n", -1, ""},
    {"OnlyFolder", "PROGDIR {DIR}\n", -1, ""},
    {"OnlyVehicleCode", "VEHICLE_CODE i_i\n", -1, ""},
    {"NeitherKeyword", "TSTART 0\nTSTOP 1\n", -1, ""},
    {"EmptySimfile", "", -1, ""},
    {"LaterValuesWin", "PROGDIR /nowhere/\nVEHICLE_CODE x_x\nPROGDIR {DIR}\nVEHICLE_CODE c_c\n", 0,
     "{DIR}Programs\\solvers\\Default\\c_c.dll"},
    {"KeywordsWithoutValueKeepEarlierValues", "PROGDIR {DIR}\nVEHICLE_CODE c_c\nPROGDIR\nVEHICLE_CODE \n", 0,
     "{DIR}Programs\\solvers\\Default\\c_c.dll"},
    {"KeywordsAreCaseSensitive", "dllfile {LIB}\nProgDir {DIR}\nVEHICLE_CODE i_i\n", -1, ""},
    {"KeywordsMustMatchWhole", "DLLFILEX {LIB}\nDLLFIL {LIB}\n", -1, ""},
    {"TwoBlanksStartTheValueWithABlank", "PROGDIR {DIR}\nVEHICLE_CODE  i_i\n", 0,
     "{DIR}Programs\\solvers\\Default\\ i_i.dll"},
    {"BlankThenTabDoesNotStartTheValueWithTheTab", "PROGDIR {DIR}\nVEHICLE_CODE \ti_i\n", 0,
     "{DIR}Programs\\solvers\\Default\\i_i.dll"},
    {"KeywordEndedByTab", "DLLFILE\t{LIB}\n", 0, "{LIB}"},
    {"TrailingBlankBelongsToTheValue", "PROGDIR {DIR}\nVEHICLE_CODE i_i \n", 0,
     "{DIR}Programs\\solvers\\Default\\i_i .dll"},
    {"TabEndsTheValue", "DLLFILE {LIB}\tthe solver\n", 0, "{LIB}"},
    {"LeadingBlanksAndEmptyLinesAreSkipped", "\n   \n\t\n  \t DLLFILE {LIB}\n", 0, "{LIB}"},
    {"CarriageReturnsEndLines", "PROGDIR {DIR}\r\nVEHICLE_CODE i_i\r\n", 0,
     "{DIR}Programs\\solvers\\Default\\i_i.dll"},
    {"LastLineWithoutLineBreak", "DLLFILE {LIB}", 0, "{LIB}"},
};

// Test names come from the titles, so every title must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SimfileLookupTest, ::testing::ValuesIn(kLookupCases),
                         [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.title; });

// Unlike the cannot-find box, this message quotes the simfile path exactly as it was passed in.
TEST(SimfileLookupTest, MissingSimfileIsNamedInTheBox) {
    TempDir dir;
    const std::string simfile = dir.File("absent.sim");
    char path[260];
    StreamCapture boxes(stderr);
    EXPECT_EQ(-1, vs_get_dll_path(simfile.c_str(), path));
    EXPECT_EQ("[Sorry] This program needs a simfile to obtain other file names. The file \"" + simfile +
                  "\" either does not exist or could not be opened.\n",
              boxes.Text());
}

// A line longer than a piece is read as several lines: the second piece is a line of its own.
TEST(SimfileLookupTest, LongLinesAreReadInPiecesOf254Characters) {
    TempDir dir;
    WriteFile(dir.File("given.dll"), "library");
    const std::string simfile = dir.File("run.sim");
    // "!" plus 253 'x' makes 254 characters and fills the first piece exactly. "DLLFILE ..." then
    // starts the next piece and is read as a line of its own.
    WriteFile(simfile, "!" + std::string(253, 'x') + "DLLFILE " + dir.File("given.dll") + "\n");
    char path[260];
    StreamCapture boxes(stderr);
    EXPECT_EQ(0, vs_get_dll_path(simfile.c_str(), path));
    EXPECT_EQ(dir.File("given.dll"), path);
    EXPECT_EQ("", boxes.Text());

    // With one 'x' fewer, the first piece ends with the 'D'. The next piece begins "LLFILE", which
    // matches no keyword, so the result is -1.
    WriteFile(simfile, "!" + std::string(252, 'x') + "DLLFILE " + dir.File("given.dll") + "\n");
    // A new capture, so only the second call's box is compared.
    StreamCapture again(stderr);
    EXPECT_EQ(-1, vs_get_dll_path(simfile.c_str(), path));
    EXPECT_EQ(kCannotFind, again.Text());
}

// Values that do not fit their texts are refused rather than cut: a cut name names another file.
TEST(SimfileLookupTest, OverlongValuesStayWithinTheirCapacities) {
    TempDir dir;
    // 24 characters of vehicle code are accepted and 25 are refused. This is shown by the return
    // value and the box, not by which file was picked.
    const std::string code24(24, 'c');
    const std::string code25(25, 'c');
    // A code cut to 24 characters would name the first file, a code held whole the second.
    WriteFile(dir.File("Programs/solvers/Default/" + code24 + ".dll"), "library");
    WriteFile(dir.File("Programs/solvers/Default/" + code25 + ".dll"), "library");
    const std::string simfile = dir.File("run.sim");
    char path[260];

    WriteFile(simfile, "PROGDIR " + dir.Path().string() + "/\nVEHICLE_CODE " + code24 + "\n");
    {
        StreamCapture boxes(stderr);
        EXPECT_EQ(0, vs_get_dll_path(simfile.c_str(), path));
        EXPECT_EQ("", boxes.Text());
    }
    WriteFile(simfile, "PROGDIR " + dir.Path().string() + "/\nVEHICLE_CODE " + code25 + "\n");
    {
        StreamCapture boxes(stderr);
        EXPECT_EQ(-1, vs_get_dll_path(simfile.c_str(), path));
        EXPECT_EQ(kCannotFind, boxes.Text());
    }
    // A folder of 240 characters and a code of 24 would compose a path of 293 characters.
    WriteFile(simfile, "PROGDIR /" + std::string(239, 'f') + "\nVEHICLE_CODE " + code24 + "\n");
    {
        StreamCapture boxes(stderr);
        // An overlong composed path is refused with the same box as a library that does not exist.
        EXPECT_EQ(-1, vs_get_dll_path(simfile.c_str(), path));
        EXPECT_EQ(kCannotFind, boxes.Text());
    }
    // A value that fills the whole piece: 8 characters of keyword and blank and 246 of value.
    WriteFile(simfile, "DLLFILE /" + std::string(400, 'd') + "\n");
    {
        StreamCapture boxes(stderr);
        // The rest of the line is read as further pieces, and those match no keyword, so nothing
        // else can name a library.
        EXPECT_EQ(-1, vs_get_dll_path(simfile.c_str(), path));
        EXPECT_EQ(kCannotFind, boxes.Text());
    }
}

TEST(SimfileLookupTest, ComposedPathOfExactly259CharactersIsUsed) {
    TempDir dir;
    // The tail is 25 characters of "Programs\solvers\Default\", 20 of code and 4 of ".dll": 49 in
    // all.
    const std::string tail = "Programs\\solvers\\Default\\" + std::string(20, 'v') + ".dll";
    std::string folder = dir.Path().string() + "/";
    // The fill leaves room for the trailing '/'. For example, a 30-character folder path gives a
    // folder of 31, a fill of 259-31-49-1 = 178, and a folder of 210; 210 + 49 = 259.
    folder += std::string(259 - folder.size() - tail.size() - 1, 'f') + "/";
    ASSERT_EQ(259u, folder.size() + tail.size());
    WriteFile(folder + "Programs/solvers/Default/" + std::string(20, 'v') + ".dll", "library");
    const std::string simfile = dir.File("run.sim");
    WriteFile(simfile, "PROGDIR " + folder + "\nVEHICLE_CODE " + std::string(20, 'v') + "\n");
    // 259 characters plus the terminating null fill the 260-character buffer exactly.
    char path[260];
    StreamCapture boxes(stderr);
    EXPECT_EQ(0, vs_get_dll_path(simfile.c_str(), path));
    EXPECT_EQ(folder + tail, path);
    EXPECT_EQ("", boxes.Text());
}

// One character more is refused, even though the path cut to 259 characters names a file.
TEST(SimfileLookupTest, ComposedPathOf260CharactersIsRefused) {
    TempDir dir;
    const std::string code(20, 'v');
    const std::string tail = "Programs\\solvers\\Default\\" + code + ".dll";
    std::string folder = dir.Path().string() + "/";
    folder += std::string(260 - folder.size() - tail.size() - 1, 'f') + "/";
    ASSERT_EQ(260u, folder.size() + tail.size());
    // Only the path cut to 259 characters, ending in ".dl", exists on disk. The -1 therefore shows
    // that the composed path is refused, not truncated.
    WriteFile(folder + "Programs/solvers/Default/" + code + ".dl", "library");
    const std::string simfile = dir.File("run.sim");
    WriteFile(simfile, "PROGDIR " + folder + "\nVEHICLE_CODE " + code + "\n");
    char path[260];
    StreamCapture boxes(stderr);
    EXPECT_EQ(-1, vs_get_dll_path(simfile.c_str(), path));
    EXPECT_EQ(kCannotFind, boxes.Text());
}

TEST(ReporterTest, MessagesAreCutTo359Characters) {
#ifdef _WIN32
    GTEST_SKIP() << "the box is a window on Windows; the tests read boxes through a reporter of their own";
#endif
    StreamCapture boxes(stderr);
    const std::string longName(500, 'n');
    // The return value is the number of message characters kept: a 500-character argument is
    // reduced to 359.
    EXPECT_EQ(359, vss_message_box_error("%s", longName.c_str()));
    // 7 is the length of "short 7"; 7 * 1 is just an int for the %d.
    EXPECT_EQ(7, vss_message_box_error("%s %d", "short", 7 * 1));
    EXPECT_EQ("[Sorry] " + std::string(359, 'n') + "\n[Sorry] short 7\n", boxes.Text());
}

TEST(ReporterTest, ReporterIsTheMessageBox) {
#ifdef _WIN32
    GTEST_SKIP() << "the box is a window on Windows; the tests read boxes through a reporter of their own";
#endif
    // Off Windows, the error reporter pointer refers to the message box function itself.
    EXPECT_EQ(&vss_message_box_error, vss_printf_error);
}

}  // namespace
