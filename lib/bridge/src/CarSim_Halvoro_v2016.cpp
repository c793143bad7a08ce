/*
 * Runs one coupled solver run. It finds the solver library the simfile names, binds its VS API and
 * reads the simfile. It then copies the run's counts and times into the manager and integrates
 * step by step until the solver asks to stop. The callbacks handed to the solver do the set-up and
 * each step's exchange with the manager.
 */
#include "CarSim_Halvoro_v2016.h"

#include <windows.h>

#include <cstdio>

#include "ExternalModel.h"
#include "HalvoroManager.h"
#include "VsApiLoader.h"

namespace {

constexpr std::size_t kPathSize = 260;  // 259 characters and the terminator

}  // namespace

CarSim_Halvoro_v2016::CarSim_Halvoro_v2016() {}

// Copies nothing, because the class holds no state.
CarSim_Halvoro_v2016& CarSim_Halvoro_v2016::operator=(const CarSim_Halvoro_v2016&) {
    return *this;
}

int CarSim_Halvoro_v2016::LoadAndRun(char* simfile, HalvoroManager& manager) {
    char pathDLL[kPathSize];
    if (vs_get_dll_path(simfile, pathDLL) != 0) {
        return NO_SOLVER_LIBRARY;
    }

    std::printf("\nLoad DLL : %s.", pathDLL);
    // A library that loaded stays loaded when its binding fails, as after -3 and -4 below.
    const HINSTANCE library = LoadLibraryA(pathDLL);
    if (vs_get_api(library, pathDLL) != 0) {
        return SOLVER_NOT_BOUND;
    }

    *manager.m_pStartTime = vs_setdef_and_read(simfile, external_setdef, external_scan);
    char nImportName[] = "NIMPORT";
    char nExportName[] = "NOUT_EXPORT";
    char tStopName[] = "TSTOP";
    const int* nImport = vs_get_var_ptr_int(nImportName);
    const int* nExport = vs_get_var_ptr_int(nExportName);
    const double timeStep = vs_get_tstep();
    const double* tStop = vs_get_var_ptr(tStopName);
    // Each value is copied only when the solver has the variable. A missing one leaves the
    // manager's value unchanged and is reported as a simfile error below.
    if (nImport != nullptr) {
        *manager.m_pNbImport = *nImport;
    }
    if (nExport != nullptr) {
        *manager.m_pNbExport = *nExport;
    }
    *manager.m_pTimeStep = timeStep;
    if (tStop != nullptr) {
        *manager.m_pStopTime = *tStop;
    }
    // A solver without these variables has not read a usable run either.
    if (vs_error_occurred() != 0 || nImport == nullptr || nExport == nullptr || tStop == nullptr) {
        std::printf("\n\nError occurred reading simfile \"%s\"", simfile);
        return SIMFILE_ERROR;
    }

    vs_initialize(*manager.m_pStartTime, external_calc, external_echo);

    // Integration runs only when the manager's initialisation, started in the set-up callback,
    // succeeded and the solver has not already asked to stop. Otherwise the run goes straight to
    // termination and still returns RUN_DONE.
    if (manager.isInitialisationSucceed() && vs_stop_run() == 0) {
        do {
            vs_integrate(manager.m_pTime, external_calc);
            if (vs_error_occurred() != 0) {
                return INTEGRATION_ERROR;
            }
        } while (vs_stop_run() == 0);
    }

    // Terminates at the last time external_calc stored, and releases the solver before the manager
    // closes.
    vs_terminate(*manager.m_pTime, external_echo);
    vs_free_all();
    manager.Close();

    if (vs_opt_pause() != 0) {
        std::printf("\npathDLL : %s ", pathDLL);
        std::printf(
            "\n\nThe run ended normally. OPT_PAUSE was set to keep this display visible.\nPress the Return "
            "key to "
            "exit this solver program. ");
        std::getchar();
    }

    FreeLibrary(library);
    return RUN_DONE;
}
