// The callbacks on their own, with recording stand-ins in the function slots.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExternalModel.h"
#include "VsApiLoader.h"

namespace {

std::vector<std::string> g_echoTexts;
std::vector<double> g_terminations;

void RecordEcho(const char* text) { g_echoTexts.emplace_back(text); }
void RecordTerminate(double t, vs_echo_function*) { g_terminations.push_back(t); }

class ExternalModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_echoTexts.clear();
        g_terminations.clear();
        vs_write_to_echo_file = &RecordEcho;
        vs_terminate = &RecordTerminate;
    }
};

TEST_F(ExternalModelTest, EchoWritesTheNoteOnlyAtLocationZero) {
    for (int where = 0; where < 8; ++where) {
        external_echo(static_cast<vs_ext_loc>(where));
    }
    ASSERT_EQ(1u, g_echoTexts.size());
    EXPECT_EQ("! This model was extended with custom C code to provide a coupling\n! for Halvoro.\n\n", g_echoTexts[0]);
    external_echo(VS_LOC_ECHO_TOP);
    EXPECT_EQ(2u, g_echoTexts.size());
}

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

TEST_F(ExternalModelTest, ScanRecognisesNothingAndSetdefDoesNothing) {
    char keyword[] = "PROGDIR";
    char rest[] = "C:\\CarSim\\";
    EXPECT_EQ(0, external_scan(keyword, rest));
    EXPECT_EQ(0, external_scan(nullptr, nullptr));
    EXPECT_STREQ("PROGDIR", keyword);
    external_setdef();
}

TEST_F(ExternalModelTest, BoundToTheManagerSingleton) { EXPECT_EQ(&HalvoroManager::Instance(), &halvoroManager); }

}  // namespace
