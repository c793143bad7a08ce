// Binding the VS API of a loaded solver library into the function slots.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VsApiLoader.h"

namespace {

using testsupport::StreamCapture;

// Its address marks a slot as untouched: it differs from null and from any address a library can
// hand out.
void Sentinel() {}

// m_slot holds the address of a function-pointer variable, so the pointer stored in that variable
// is copied out bytewise rather than read through a cast of the object pointer.
FARPROC SlotValue(std::size_t i) {
    FARPROC value;
    std::memcpy(&value, g_vsApiSlots[i].m_slot, sizeof value);
    return value;
}

// Gives g_vsApiSlotCount for an unknown name, one past the last index; callers that may miss
// compare against the count first.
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
    // The slots are globals that keep their values from test to test, so every one is reset to the
    // sentinel before each test; a slot still holding it afterwards was never written.
    void SetUp() override {
        m_sentinel = reinterpret_cast<FARPROC>(&Sentinel);
        for (std::size_t i = 0; i < g_vsApiSlotCount; ++i) {
            std::memcpy(g_vsApiSlots[i].m_slot, &m_sentinel, sizeof m_sentinel);
        }
    }
    // Only the library opened through Load is tracked here; a test that opens a second one frees
    // it itself.
    void TearDown() override {
        if (m_library != nullptr) {
            FreeLibrary(m_library);
        }
    }
    // The check is non-fatal, so a library that fails to load still reaches the call under test as
    // null.
    HINSTANCE Load(const char* path) {
        m_library = LoadLibraryA(path);
        EXPECT_NE(nullptr, m_library) << path;
        return m_library;
    }

    // Set in SetUp and compared with slot contents afterwards.
    FARPROC m_sentinel = nullptr;
    // Stays null unless Load is called, so TearDown frees nothing in tests that load no library.
    HINSTANCE m_library = nullptr;
};

// Spot-checks the table's size, its first and last names and the index 121 where the in-place part
// (indices 0 to 120) ends; 121 plus the remaining 57 gives 178.
TEST_F(BindingTest, TableHoldsTheNamesInLookupOrder) {
    ASSERT_EQ(178u, g_vsApiSlotCount);
    EXPECT_STREQ("vs_run", g_vsApiSlots[0].m_name);
    EXPECT_STREQ("vs_table_ntab", g_vsApiSlots[121].m_name);
    EXPECT_STREQ("vs_statement", g_vsApiSlots[177].m_name);
    // A slot is the address of the typed global itself, so binding writes straight into
    // vs_initialize.
    EXPECT_EQ(static_cast<void*>(&vs_initialize), g_vsApiSlots[IndexOf("vs_initialize")].m_slot);
    // Each pair is compared once, 178 * 177 / 2 = 15753 comparisons, so no name is bound twice.
    for (std::size_t i = 0; i < g_vsApiSlotCount; ++i) {
        for (std::size_t j = i + 1; j < g_vsApiSlotCount; ++j) {
            EXPECT_STRNE(g_vsApiSlots[i].m_name, g_vsApiSlots[j].m_name);
        }
    }
}

// The names the bridge must bind, in the order it must look them up: the solver's published
// interface, the first 121 bound in place, the last 57 from vs_table_ntab on through vss_get.
const char* const kLookupOrder[] = {
    "vs_run",
    "vs_copy_export_vars",
    "vs_copy_import_vars",
    "vs_copy_io",
    "vs_integrate_io",
    "vs_integrate_IO",
    "vs_read_configuration",
    "vs_scale_import_vars",
    "vs_terminate_run",
    "vs_during_event",
    "vs_error_occurred",
    "vs_get_tstep",
    "vs_opt_pause",
    "vs_clear_output_message",
    "vs_clear_error_message",
    "vs_get_echofile_name",
    "vs_get_endfile_name",
    "vs_get_erdfile_name",
    "vs_get_error_message",
    "vs_get_infile_name",
    "vs_get_logfile_name",
    "vs_get_output_message",
    "vs_get_simfile_name",
    "vs_get_version_model",
    "vs_get_version_product",
    "vs_get_version_vs",
    "vs_printf",
    "vs_printf_error",
    "vs_bar_graph_update",
    "vs_free_all",
    "vs_initialize",
    "vs_integrate",
    "vs_integrate_io_2",
    "vs_setdef",
    "vs_read",
    "vs_setdef_and_read",
    "vs_stop_run",
    "vs_terminate",
    "vs_install_calc_function",
    "vs_install_echo_function",
    "vs_install_setdef_function",
    "vs_install_scan_function",
    "vs_install_free_function",
    "vs_install_calc_function2",
    "vs_install_echo_function2",
    "vs_install_setdef_function2",
    "vs_install_scan_function2",
    "vs_install_free_function2",
    "vs_define_import",
    "vs_define_indexed_parameter_array",
    "vs_define_output",
    "vs_define_parameter",
    "vs_define_parameter_int",
    "vs_add_echo_header",
    "vs_define_units",
    "vs_define_variable",
    "vs_get_sym_attribute",
    "vs_get_var_id",
    "vs_get_var_ptr",
    "vs_get_var_ptr_int",
    "vs_have_keyword_in_database",
    "vs_import_result",
    "vs_install_calc_func",
    "vs_install_symbolic_func",
    "vs_read_next_line",
    "vs_set_stop_run",
    "vs_set_sym_attribute",
    "vs_set_sym_int",
    "vs_set_sym_real",
    "vs_set_units",
    "vs_string_copy_internal",
    "vs_write_f_to_echo_file",
    "vs_write_header_to_echo_file",
    "vs_write_i_to_echo_file",
    "vs_write_to_echo_file",
    "vs_write_to_logfile",
    "vs_define_imp",
    "vs_define_out",
    "vs_define_par",
    "vs_define_sypar",
    "vs_define_ipar_1d",
    "vs_define_ipar_2d",
    "vs_define_ipar_3d",
    "vs_define_ipar_4d",
    "vs_define_ipar_5d",
    "vs_define_sv",
    "vs_get_dzds_dzdl",
    "vs_get_dzds_dzdl_i",
    "vs_get_road_contact",
    "vs_get_road_contact_sl",
    "vs_get_road_start_stop",
    "vs_get_road_xyz",
    "vs_road_curv_i",
    "vs_road_l",
    "vs_road_l_i",
    "vs_road_pitch_sl_i",
    "vs_road_roll_sl_i",
    "vs_road_s",
    "vs_road_s_i",
    "vs_road_x",
    "vs_road_x_i",
    "vs_road_x_sl_i",
    "vs_road_y",
    "vs_road_y_i",
    "vs_road_y_sl_i",
    "vs_road_yaw",
    "vs_road_yaw_i",
    "vs_road_z",
    "vs_road_z_i",
    "vs_road_z_sl_i",
    "vs_s_loop",
    "vs_target_heading",
    "vs_target_l",
    "vs_define_moving_objects",
    "vs_define_sensors",
    "vs_free_sensors_and_objects",
    "vs_get_n_export_sensor",
    "vs_get_sensor_connections",
    "vs_define_table",
    "vs_table_calc",
    "vs_table_index",
    "vs_table_ntab",
    "vs_table_ninst",
    "vs_copy_table_data",
    "vs_install_keyword_tab_group",
    "vs_malloc_table_data",
    "vs_free_saved_states",
    "vs_get_request_to_restore",
    "vs_get_request_to_save",
    "vs_restore_state",
    "vs_save_state",
    "vs_set_request_to_restore",
    "vs_start_save_timer",
    "vs_stop_save_timer",
    "vs_get_saved_state_time",
    "vs_copy_all_state_vars_from_array",
    "vs_copy_all_state_vars_to_array",
    "vs_copy_differential_state_vars_from_array",
    "vs_copy_differential_state_vars_to_array",
    "vs_copy_extra_state_vars_from_array",
    "vs_copy_extra_state_vars_to_array",
    "vs_get_export_names",
    "vs_get_import_names",
    "vs_n_derivatives",
    "vs_n_extra_state_variables",
    "vs_get_lat_pos_of_edge",
    "vs_scale_export_vars",
    "vs_path_sstart_id",
    "vs_path_sstop_id",
    "vs_path_length_id",
    "vs_path_is_looped_id",
    "vs_path_s_id",
    "vs_path_l_id",
    "vs_path_x_id",
    "vs_path_y_id",
    "vs_path_dxds_id",
    "vs_path_dyds_id",
    "vs_path_dxdl_id",
    "vs_path_dydl_id",
    "vs_path_curv_id",
    "vs_road_sstart_id",
    "vs_road_sstop_id",
    "vs_road_length_id",
    "vs_road_is_looped_id",
    "vs_road_s_id",
    "vs_road_l_id",
    "vs_road_x_id",
    "vs_road_y_id",
    "vs_road_dxds_id",
    "vs_road_dyds_id",
    "vs_road_dxdl_id",
    "vs_road_dydl_id",
    "vs_road_curv_id",
    "vs_road_z_id",
    "vs_road_dzds_id",
    "vs_road_dzdl_id",
    "vs_opt_all_write",
    "vs_statement",
};

// ElementsAreArray checks both the count and the order against the published list.
TEST_F(BindingTest, TableHoldsEveryNameInLookupOrder) {
    std::vector<std::string> table;
    for (std::size_t i = 0; i < g_vsApiSlotCount; ++i) {
        table.emplace_back(g_vsApiSlots[i].m_name);
    }
    EXPECT_THAT(table, ::testing::ElementsAreArray(kLookupOrder));
}

// Binding a library that exports every name must return 0, raise no box, and leave each slot equal
// to the library's own export for that name.
TEST_F(BindingTest, CompleteLibraryBindsEverySlotSilently) {
    HINSTANCE library = Load(VS_SOLVER_LIBRARY);
    // The capture starts after Load, so only what vs_get_api writes is seen.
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
    // The bound for i + 1 < count covers indices 0 to 176, which are every slot but the last.
    for (std::size_t i = 0; i + 1 < g_vsApiSlotCount; ++i) {
        SCOPED_TRACE(g_vsApiSlots[i].m_name);
        EXPECT_EQ(GetProcAddress(library, g_vsApiSlots[i].m_name), SlotValue(i));
        EXPECT_NE(nullptr, SlotValue(i));
    }
    // The failed lookup writes null into the slot instead of leaving the sentinel there.
    EXPECT_EQ(nullptr, vs_statement);
}

// Binding stops at the first name the library lacks. Here vs_copy_io has index 3, so slots 0 to 2
// hold exports, slot 3 holds null and slots 4 to 177 still hold the sentinel.
TEST_F(BindingTest, OnlyTheFirstMissingFunctionIsReportedAndLaterSlotsStayUntouched) {
    HINSTANCE library = Load(VS_SOLVER_FEW_FUNCTIONS);
    StreamCapture boxes(stderr);
    EXPECT_EQ(-2, vs_get_api(library, VS_SOLVER_FEW_FUNCTIONS));
    const std::string shown = boxes.Text();
    // One box only: the names after the missing one are never looked up.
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

// A null library is refused before any lookup. The box quotes the path it was given, and every
// slot keeps the sentinel.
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

// vss_get binds one given slot, whatever name is looked up. Its last two arguments only fill the
// message.
TEST_F(BindingTest, SingleSlotBinding) {
    HINSTANCE library = Load(VS_SOLVER_NO_STATEMENT);
    void* slot = g_vsApiSlots[IndexOf("vs_run")].m_slot;
    StreamCapture boxes(stderr);

    // Unlike vs_get_api, a null library here gives -1 without any box: the only text captured is
    // the one message checked at the end.
    EXPECT_EQ(-1, vss_get(slot, nullptr, "vs_run", "solver.dll", "caller"));
    EXPECT_EQ(m_sentinel, SlotValue(IndexOf("vs_run")));

    EXPECT_EQ(0, vss_get(slot, library, "vs_run", "solver.dll", "caller"));
    EXPECT_EQ(GetProcAddress(library, "vs_run"), SlotValue(IndexOf("vs_run")));

    // The slot given belongs to vs_run, yet the failed lookup of another name writes null into it.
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
    // The two modules are distinct, so their vs_run addresses differ, which shows the second
    // binding replaced the first.
    EXPECT_EQ(GetProcAddress(second, "vs_run"), SlotValue(IndexOf("vs_run")));
    EXPECT_NE(GetProcAddress(first, "vs_run"), SlotValue(IndexOf("vs_run")));
    // Although the first binding filled this slot, the second one's failed lookup leaves it null.
    EXPECT_EQ(nullptr, vs_statement);
    // TearDown frees only the library from Load, so the second is released here.
    FreeLibrary(second);
}

}  // namespace
