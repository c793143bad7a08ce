// Binding the VS API of a loaded solver library into the function slots.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestSupport.h"
#include "VsApiLoader.h"

namespace {

using testsupport::StreamCapture;

void Sentinel() {}

FARPROC SlotValue(std::size_t i) {
    FARPROC value;
    std::memcpy(&value, g_vsApiSlots[i].m_slot, sizeof value);
    return value;
}

std::size_t IndexOf(const char* name) {
    for (std::size_t i = 0; i < g_vsApiSlotCount; ++i) {
        if (std::strcmp(g_vsApiSlots[i].m_name, name) == 0) {
            return i;
        }
    }
    return g_vsApiSlotCount;
}

// Every slot holds a recognisable address, so that "untouched" can be seen.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sentinel = reinterpret_cast<FARPROC>(&Sentinel);
        for (std::size_t i = 0; i < g_vsApiSlotCount; ++i) {
            std::memcpy(g_vsApiSlots[i].m_slot, &m_sentinel, sizeof m_sentinel);
        }
    }
    void TearDown() override {
        if (m_library != nullptr) {
            FreeLibrary(m_library);
        }
    }
    HINSTANCE Load(const char* path) {
        m_library = LoadLibraryA(path);
        EXPECT_NE(nullptr, m_library) << path;
        return m_library;
    }

    FARPROC m_sentinel = nullptr;
    HINSTANCE m_library = nullptr;
};

TEST_F(BindingTest, TableHoldsTheNamesInLookupOrder) {
    ASSERT_EQ(178u, g_vsApiSlotCount);
    EXPECT_STREQ("vs_run", g_vsApiSlots[0].m_name);
    EXPECT_STREQ("vs_table_ntab", g_vsApiSlots[121].m_name);
    EXPECT_STREQ("vs_statement", g_vsApiSlots[177].m_name);
    EXPECT_EQ(static_cast<void*>(&vs_initialize), g_vsApiSlots[IndexOf("vs_initialize")].m_slot);
    for (std::size_t i = 0; i < g_vsApiSlotCount; ++i) {
        for (std::size_t j = i + 1; j < g_vsApiSlotCount; ++j) {
            EXPECT_STRNE(g_vsApiSlots[i].m_name, g_vsApiSlots[j].m_name);
        }
    }
}

TEST_F(BindingTest, CompleteLibraryBindsEverySlotSilently) {
    HINSTANCE library = Load(VS_SOLVER_LIBRARY);
    StreamCapture boxes(stderr);
    EXPECT_EQ(0, vs_get_api(library, VS_SOLVER_LIBRARY));
    EXPECT_EQ("", boxes.Text());
    for (std::size_t i = 0; i < g_vsApiSlotCount; ++i) {
        SCOPED_TRACE(g_vsApiSlots[i].m_name);
        EXPECT_EQ(GetProcAddress(library, g_vsApiSlots[i].m_name), SlotValue(i));
        EXPECT_NE(nullptr, SlotValue(i));
    }
    // The typed slots call into the library.
    EXPECT_STREQ("CarSim 2016.1", vs_get_version_product());
}

TEST_F(BindingTest, LibraryLackingOnlyStatementBinds177AndNamesIt) {
    HINSTANCE library = Load(VS_SOLVER_NO_STATEMENT);
    StreamCapture boxes(stderr);
    EXPECT_EQ(-2, vs_get_api(library, "solver.dll"));
    EXPECT_EQ(
        "[Sorry] The function vs_get_api could not get the requested VS API function \"vs_statement\" from "
        "the DLL: "
        "\"solver.dll\".\n",
        boxes.Text());
    for (std::size_t i = 0; i + 1 < g_vsApiSlotCount; ++i) {
        SCOPED_TRACE(g_vsApiSlots[i].m_name);
        EXPECT_EQ(GetProcAddress(library, g_vsApiSlots[i].m_name), SlotValue(i));
        EXPECT_NE(nullptr, SlotValue(i));
    }
    EXPECT_EQ(nullptr, vs_statement);
}

TEST_F(BindingTest, OnlyTheFirstMissingFunctionIsReportedAndLaterSlotsStayUntouched) {
    HINSTANCE library = Load(VS_SOLVER_FEW_FUNCTIONS);
    StreamCapture boxes(stderr);
    EXPECT_EQ(-2, vs_get_api(library, VS_SOLVER_FEW_FUNCTIONS));
    const std::string shown = boxes.Text();
    EXPECT_EQ(1, testsupport::CountOf(shown, "[Sorry]"));
    EXPECT_NE(std::string::npos, shown.find("\"vs_copy_io\""));
    const std::size_t missing = IndexOf("vs_copy_io");
    ASSERT_LT(missing, g_vsApiSlotCount);
    for (std::size_t i = 0; i < g_vsApiSlotCount; ++i) {
        SCOPED_TRACE(g_vsApiSlots[i].m_name);
        if (i < missing) {
            EXPECT_EQ(GetProcAddress(library, g_vsApiSlots[i].m_name), SlotValue(i));
        } else if (i == missing) {
            EXPECT_EQ(nullptr, SlotValue(i));
        } else {
            EXPECT_EQ(m_sentinel, SlotValue(i));
        }
    }
}

TEST_F(BindingTest, NullLibraryIsReportedAndNoSlotTouched) {
    StreamCapture boxes(stderr);
    EXPECT_EQ(-1, vs_get_api(nullptr, "C:\\CarSim\\solver.dll"));
    EXPECT_EQ(
        "[Sorry] The function vs_get_api was not given a valid DLL. \"C:\\CarSim\\solver.dll\" did not "
        "load.\n",
        boxes.Text());
    for (std::size_t i = 0; i < g_vsApiSlotCount; ++i) {
        EXPECT_EQ(m_sentinel, SlotValue(i)) << g_vsApiSlots[i].m_name;
    }
}

TEST_F(BindingTest, SingleSlotBinding) {
    HINSTANCE library = Load(VS_SOLVER_NO_STATEMENT);
    void* slot = g_vsApiSlots[IndexOf("vs_run")].m_slot;
    StreamCapture boxes(stderr);

    EXPECT_EQ(-1, vss_get(slot, nullptr, "vs_run", "solver.dll", "caller"));
    EXPECT_EQ(m_sentinel, SlotValue(IndexOf("vs_run")));

    EXPECT_EQ(0, vss_get(slot, library, "vs_run", "solver.dll", "caller"));
    EXPECT_EQ(GetProcAddress(library, "vs_run"), SlotValue(IndexOf("vs_run")));

    EXPECT_EQ(-2, vss_get(slot, library, "vs_statement", "solver.dll", "caller"));
    EXPECT_EQ(nullptr, SlotValue(IndexOf("vs_run")));
    EXPECT_EQ(
        "[Sorry] The function caller could not get the requested VS API function \"vs_statement\" from the "
        "DLL: "
        "\"solver.dll\".\n",
        boxes.Text());
}

// Each binding overwrites what an earlier one stored.
TEST_F(BindingTest, RebindingReplacesEarlierAddresses) {
    HINSTANCE first = Load(VS_SOLVER_LIBRARY);
    ASSERT_EQ(0, vs_get_api(first, VS_SOLVER_LIBRARY));
    HINSTANCE second = LoadLibraryA(VS_SOLVER_NO_STATEMENT);
    ASSERT_NE(nullptr, second);
    StreamCapture boxes(stderr);
    EXPECT_EQ(-2, vs_get_api(second, VS_SOLVER_NO_STATEMENT));
    EXPECT_EQ(GetProcAddress(second, "vs_run"), SlotValue(IndexOf("vs_run")));
    EXPECT_NE(GetProcAddress(first, "vs_run"), SlotValue(IndexOf("vs_run")));
    EXPECT_EQ(nullptr, vs_statement);
    FreeLibrary(second);
}

}  // namespace
