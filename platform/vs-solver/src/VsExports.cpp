// The exported VS API of the stand-in. Every export only forwards to the run, so no export calls
// another through the dynamic linker.

#include "SolverRun.h"

#ifdef _WIN32
#define VS_EXPORT extern "C" __declspec(dllexport)
#else
#define VS_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

char g_versionModel[] = "VS bicycle model: 2016.1";
char g_versionProduct[] = "CarSim 2016.1";
char g_versionVs[] = "VS Solver 2016.1 (stand-in)";

}  // namespace

VS_EXPORT double vs_setdef_and_read(const char* simfile, vs_setdef_function* setdef, vs_scan_function* scan) {
    return TheRun().Read(simfile, setdef, scan);
}
VS_EXPORT int* vs_get_var_ptr_int(char* name) {
    return TheRun().IntVariable(name);
}
VS_EXPORT double* vs_get_var_ptr(char* name) {
    return TheRun().DoubleVariable(name);
}
VS_EXPORT double vs_get_tstep(void) {
    return TheRun().TimeStep();
}
VS_EXPORT int vs_error_occurred(void) {
    return TheRun().ErrorOccurred() ? 1 : 0;
}
VS_EXPORT void vs_initialize(double t, vs_calc_function* calc, vs_echo_function* echo) {
    TheRun().Initialize(t, calc, echo);
}
VS_EXPORT int vs_stop_run(void) {
    return TheRun().StopRun() ? 1 : 0;
}
VS_EXPORT int vs_integrate(double* t, vs_calc_function* calc) {
    TheRun().Integrate(t, calc);
    return TheRun().ErrorOccurred() ? -1 : 0;
}
VS_EXPORT void vs_terminate(double t, vs_echo_function* echo) {
    TheRun().Terminate(t, echo);
}
VS_EXPORT void vs_free_all(void) {
    TheRun().FreeAll();
}
VS_EXPORT int vs_opt_pause(void) {
    TheRun().Trace("vs_opt_pause");
    return TheRun().OptPause();
}
VS_EXPORT int vs_get_export_names(char** names) {
    return TheRun().ExportNames(names);
}
VS_EXPORT int vs_get_import_names(char** names) {
    return TheRun().ImportNames(names);
}
#ifndef VS_SOLVER_WITHOUT_STATEMENT
VS_EXPORT int vs_statement(const char* keyword, const char* name, int mode) {
    TheRun().Statement(keyword, name, mode);
    return 0;
}
#endif
VS_EXPORT char* vs_get_version_model(void) {
    return g_versionModel;
}
VS_EXPORT char* vs_get_version_product(void) {
    return g_versionProduct;
}
VS_EXPORT char* vs_get_version_vs(void) {
    return g_versionVs;
}
VS_EXPORT void vs_write_to_echo_file(const char* text) {
    TheRun().WriteToEcho(text);
}

// The exports that the system binds but never calls.
#ifndef VS_SOLVER_WITHOUT_COPY_IO
VS_EXPORT void vs_copy_io(void) {}
#endif
#define VS_UNUSED_FUNCTION(name) \
    VS_EXPORT void name(void) {}
#include "UnusedFunctions.def"
#undef VS_UNUSED_FUNCTION
