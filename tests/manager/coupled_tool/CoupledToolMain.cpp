// A simulation coupled to the bus through the manager: two outputs, two inputs, fixed steps.
// Usage: manager_coupled_tool DT MAX_STEPS LOG_FILE
// Outputs at step k (time k*DT): out_count = k, out_time = 2*time + 1. Each step appends
// "k time in_const in_ramp ok" to LOG_FILE. Exit 0 after a run that the bus stopped, 3 when
// Initialize failed, 4 when MAX_STEPS ran out, 2 on a bad command line.

#include "HalvoroManager.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const double dt = std::atof(argv[1]);
    const long maxSteps = std::atol(argv[2]);
    std::FILE* log = std::fopen(argv[3], "w");
    if (dt <= 0.0 || maxSteps <= 0 || log == nullptr)
        return 2;

    HalvoroManager& manager = HalvoroManager::Instance();
    static char model[] = "Model 1.0: coupled";
    static char product[] = "Product 2016.1";
    *manager.m_pStartTime = 0.0;
    *manager.m_pTimeStep = dt;
    *manager.m_pStopTime = static_cast<double>(maxSteps) * dt;
    manager.m_pModelVersion = model;
    manager.m_pProductVersion = product;

    double outCount = 0.0;
    double outTime = 0.0;
    double inConst = -1.0;
    double inRamp = -1.0;
    manager.AddOutputPort("out_count", &outCount);
    manager.AddInputPort("in_const", &inConst);
    manager.AddOutputPort("out_time", &outTime);
    manager.AddInputPort("in_ramp", &inRamp);

    if (!manager.Initialize()) {
        manager.Close();
        std::printf("\ninitialize failed\n");
        return 3;
    }
    int result = 4;
    for (long k = 0; k < maxSteps; ++k) {
        const double time = static_cast<double>(k) * dt;
        outCount = static_cast<double>(k);
        outTime = 2.0 * time + 1.0;
        const bool ok = manager.SynchronizeAndCompute(time);
        std::fprintf(log, "%ld %.17g %.17g %.17g %d\n", k, time, inConst, inRamp, ok ? 1 : 0);
        std::fflush(log);
        if (!ok) {
            result = 0;
            break;
        }
    }
    manager.Close();
    std::fclose(log);
    std::printf("\ntool done\n");
    return result;
}
