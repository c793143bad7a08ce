#pragma once
// The stand-in solver's one run: the simfile it read, a kinematic bicycle model, its variables by
// name, its fault modes, the echo file and an optional trace of the calls it receives.
//
// Simfile keywords: TSTART, TSTOP, TSTEP; the parameters WHEELBASE (m), STEER_RATIO, VX0 (km/h)
// and initial values of Xo, Yo (m), Yaw (deg); EXPORT <variable> and IMPORT <name> (read into the
// variable IMP_<name> once activated by an IMPORT statement); OPT_PAUSE; ECHOFILE; END. Faults
// for tests: FAULT_AFTER_READ, FAULT_AT_STEP <k>, FAULT_NAMES_ZERO EXPORT|IMPORT,
// FAULT_NO_VARIABLE <name>. DLLFILE, VEHICLE_CODE, PROGDIR, SIMFILE, LOGFILE and TITLE are
// accepted and ignored; any other keyword goes to the scan function. Lines starting with '!' or
// '#' are comments.

#include "vs_solver_api.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class SolverRun {
public:
    SolverRun();
    ~SolverRun();
    SolverRun(const SolverRun&) = delete;
    SolverRun& operator=(const SolverRun&) = delete;

    // Forgets every previous run and reads the simfile; returns the start time.
    double Read(const char* simfile, vs_setdef_function* setdef, vs_scan_function* scan);
    void Initialize(double t, vs_calc_function* calc, vs_echo_function* echo);
    void Integrate(double* t, vs_calc_function* calc);
    void Terminate(double t, vs_echo_function* echo);
    void FreeAll();

    double* DoubleVariable(const char* name);
    int* IntVariable(const char* name);
    int ExportNames(char** names);
    int ImportNames(char** names);
    void Statement(const char* keyword, const char* name, int mode);
    void WriteToEcho(const char* text);

    double TimeStep() const { return m_tstep; }
    bool ErrorOccurred() const { return m_error; }
    bool StopRun() const { return m_stopped || m_step >= m_stepCount; }
    int OptPause() const { return m_optPause; }

    // One line into the trace file that the environment variable VS_SOLVER_TRACE names, flushed;
    // nothing without one. The trace shows the loading and release of the library as well.
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void Reset();
    void Fail(const std::string& reason);
    bool ReadLine(const std::string& keyword, const std::string& value, vs_scan_function* scan);
    void WriteEchoFile(vs_echo_function* echo);
    void UpdateOutputs();
    static int CopyNames(const std::vector<std::string>& from, char** to);

    // Model state and parameters, in the units CarSim shows (deg, km/h).
    double m_t, m_tstart, m_tstop, m_tstep;
    double m_x, m_y, m_yaw, m_vx, m_avz, m_steer, m_ax;
    double m_impSteer, m_impAx;
    double m_wheelbase, m_steerRatio;
    int m_nImport, m_nExport, m_optPause;

    std::map<std::string, double*> m_doubles;
    std::map<std::string, int*> m_ints;
    std::vector<std::string> m_exports, m_imports;
    std::map<std::string, bool> m_activeImports;  // by prefixed name, set by IMPORT statements
    std::vector<std::string> m_unrecognised;

    long m_step, m_stepCount;
    bool m_error, m_stopped;
    long m_faultAtStep;
    bool m_faultAfterRead, m_zeroExportNames, m_zeroImportNames;
    std::vector<std::string> m_hiddenVariables;

    std::string m_echoFileName;
    FILE* m_echo;
    FILE* m_trace;
};

// The run that the exported functions work on.
SolverRun& TheRun();
