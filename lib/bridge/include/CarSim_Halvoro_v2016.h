#pragma once
// The CarSim solver bridge: runs the solver library that a simfile names, coupled to the
// co-simulation bus through the manager.

#include "CarSimBridgeExport.h"

class HalvoroManager;

class CARSIM_BRIDGE_API CarSim_Halvoro_v2016 {
public:
    // Results of LoadAndRun.
    enum Result {
        RUN_DONE = 1,            // the run went through to its end (also without a bus connection)
        NO_SOLVER_LIBRARY = -1,  // the simfile names no solver library that exists
        SOLVER_NOT_BOUND = -2,   // the library did not load or lacks a VS API function
        SIMFILE_ERROR = -3,      // the solver met an error reading the simfile
        INTEGRATION_ERROR = -4   // the solver met an error in an integration step
    };

    CarSim_Halvoro_v2016();
    CarSim_Halvoro_v2016& operator=(const CarSim_Halvoro_v2016& other);

    // One coupled solver run of the simfile, with the manager singleton. After -3 and -4 the
    // solver is neither terminated nor released and the manager is not closed.
    int LoadAndRun(char* simfile, HalvoroManager& manager);
};
