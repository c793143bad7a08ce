// The callbacks on their own, with recording stand-ins in the function slots.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "ExternalModel.h"
#include "TestSupport.h"
#include "VsApiLoader.h"

namespace {

std::vector<std::string> g_echoTexts;
std::vector<double> g_terminations;

void RecordEcho(const char* text) {
    g_echoTexts.emplace_back(text);
}
void RecordTerminate(double t, vs_echo_function*) {
    g_terminations.push_back(t);
}

class ExternalModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_echoTexts.clear();
        g_terminations.clear();
        vs_write_to_echo_file = &RecordEcho;
        vs_terminate = &RecordTerminate;
    }
};

// Locations 0 to 7 are tried once each, and only one of them writes the note. A later call with
// VS_LOC_ECHO_TOP writes it again, so the note is not limited to once per run.
TEST_F(ExternalModelTest, EchoWritesTheNoteOnlyAtLocationZero) {
    for (int where = 0; where < 8; ++where) {
        external_echo(static_cast<vs_ext_loc>(where));
    }
    ASSERT_EQ(1u, g_echoTexts.size());
    EXPECT_EQ("! This model was extended with custom C code to provide a coupling\n! for Halvoro.\n\n",
              g_echoTexts[0]);
    external_echo(VS_LOC_ECHO_TOP);
    EXPECT_EQ(2u, g_echoTexts.size());
}

// The values 4 and 5 are left out of this list, which also holds the out-of-range -1 and 1000.
// Each call still stores its time in the manager's time cell.
TEST_F(ExternalModelTest, EveryCalculationCallRecordsItsTime) {
    const int others[] = {0, 1, 2, 3, 6, 7, -1, 1000};
    double t = 1.0;
    for (int where : others) {
        SCOPED_TRACE(where);
        t += 0.25;
        external_calc(t, static_cast<vs_ext_loc>(where));
        EXPECT_EQ(t, *halvoroManager.m_pTime);
    }
    // A step without a connected manager records the time and does nothing else.
    ASSERT_FALSE(halvoroManager.isInitialisationSucceed());
    external_calc(7.5, VS_LOC_STEP);
    EXPECT_EQ(7.5, *halvoroManager.m_pTime);
    EXPECT_TRUE(g_terminations.empty());
    EXPECT_TRUE(g_echoTexts.empty());
}

// A zero result means "not recognised"; the keyword buffer is left unchanged, and null arguments
// are accepted.
TEST_F(ExternalModelTest, ScanRecognisesNothingAndSetdefDoesNothing) {
    char keyword[] = "PROGDIR";
    char rest[] = "C:\\CarSim\\";
    EXPECT_EQ(0, external_scan(keyword, rest));
    EXPECT_EQ(0, external_scan(nullptr, nullptr));
    EXPECT_STREQ("PROGDIR", keyword);
    external_setdef();
}

// A solver that fills a whole name buffer without a terminator: the bridge reads no further.
int FillWholeBuffers(char** names) {
    std::memset(names[0], 'N', VS_NAME_CAPACITY + 1);
    return 1;
}
double* NoVariable(char*) {
    return nullptr;
}
int IgnoreStatement(const char*, const char*, int) {
    return 0;
}
char g_version[] = "Solver 1.0";
char* Version() {
    return g_version;
}

// The set-up changes the singleton manager and the global slots, so it runs in a child process
// that leaves the test process unchanged.
TEST_F(ExternalModelTest, NamesFillingTheirBuffersAreCutAtTheCapacity) {
    testsupport::TempDir dir;
    const testsupport::ChildOutcome run = testsupport::RunInChild(dir, "x", []() {
        // The key is 0x45000000 plus the low 24 bits of the pid, so pid 0x1234 gives 0x45001234, a
        // key under which no bus runs.
        setenv("HALVORO_BUS_KEY", std::to_string(0x45000000 + (getpid() & 0xffffff)).c_str(), 1);
        vs_get_export_names = &FillWholeBuffers;
        vs_get_import_names = &FillWholeBuffers;
        vs_get_var_ptr = &NoVariable;
        vs_statement = &IgnoreStatement;
        vs_get_version_model = vs_get_version_product = vs_get_version_vs = &Version;
        *halvoroManager.m_pNbExport = 1;
        *halvoroManager.m_pNbImport = 1;
        external_calc(0.0, VS_LOC_SETUP);
        const std::string name(VS_NAME_CAPACITY, 'N');
        // The port names must be exactly VS_NAME_CAPACITY characters, and the import's name
        // carries the IMP_ prefix; 0 is success.
        return halvoroManager.GetPort(name) != nullptr && halvoroManager.GetPort("IMP_" + name) != nullptr
                   ? 0
                   : 1;
    });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0, run.status) << run.out;
    const std::string name(VS_NAME_CAPACITY, 'N');
    // The listing must show the name cut at the capacity, with the next line following directly.
    EXPECT_NE(std::string::npos, run.out.find("\n Export variable name 0= " + name + "\n Number import"));
    EXPECT_NE(std::string::npos, run.out.find("\n Import variable name 0= " + name + "\n ---"));
}

TEST_F(ExternalModelTest, BoundToTheManagerSingleton) {
    // halvoroManager is a reference to the singleton, not a separate object.
    EXPECT_EQ(&HalvoroManager::Instance(), &halvoroManager);
}

}  // namespace
