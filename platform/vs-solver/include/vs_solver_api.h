#pragma once
// The VS solver library's programming interface as this system uses it: the location argument of
// the external-model callbacks, the callback forms, and the forms of the functions that are called.
// The solver exports many more functions; their forms are not used here.

// Where in the solver's cycle a callback is called. 32-bit on every host.
typedef enum vs_ext_loc {
    VS_LOC_ECHO_TOP = 0,         // echo file: before the first line of parameters
    VS_LOC_ECHO_PARAMETERS = 1,  // echo file: after the parameters
    VS_LOC_ECHO_END = 2,         // echo file: before its end line
    VS_LOC_SETUP = 4,            // one-time set-up inside vs_initialize
    VS_LOC_STEP = 5              // exchange with the outside, once per integration step
} vs_ext_loc;

extern "C" {

typedef void vs_setdef_function(void);
typedef int vs_scan_function(char* keyword, char* rest);
typedef void vs_calc_function(double t, vs_ext_loc where);
typedef void vs_echo_function(vs_ext_loc where);

// Name buffers handed to vs_get_export_names and vs_get_import_names hold this many characters
// and a terminator; the solver cuts longer names.
#define VS_NAME_CAPACITY 49

typedef double vs_setdef_and_read_t(const char* simfile, vs_setdef_function* setdef, vs_scan_function* scan);
typedef int* vs_get_var_ptr_int_t(char* name);
typedef double* vs_get_var_ptr_t(char* name);
typedef double vs_get_tstep_t(void);
typedef int vs_error_occurred_t(void);
typedef void vs_initialize_t(double t, vs_calc_function* calc, vs_echo_function* echo);
typedef int vs_stop_run_t(void);
typedef int vs_integrate_t(double* t, vs_calc_function* calc);
typedef void vs_terminate_t(double t, vs_echo_function* echo);
typedef void vs_free_all_t(void);
typedef int vs_opt_pause_t(void);
typedef int vs_get_export_names_t(char** names);
typedef int vs_get_import_names_t(char** names);
typedef int vs_statement_t(const char* keyword, const char* name, int mode);
typedef char* vs_get_version_model_t(void);
typedef char* vs_get_version_product_t(void);
typedef char* vs_get_version_vs_t(void);
typedef void vs_write_to_echo_file_t(const char* text);

// The form given to every function that the system binds but never calls.
typedef void vs_unused_function_t(void);
}
