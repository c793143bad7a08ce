// Initialises the toolkit's base library once for a test program, as the program entry would.

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {

class WxEnvironment : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(wxInitialize());
        wxLog::SetLogLevel(wxLOG_Info);
    }
    void TearDown() override { wxUninitialize(); }
};

const testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace
