// The solver program: runs one simfile coupled to the co-simulation bus through the bridge.

#include "CarSim_Halvoro_v2016.h"
#include "HalvoroManager.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <simfile>\nRuns the simfile's solver coupled to the Halvoro bus.\n",
                     argc > 0 ? argv[0] : "carsim-solver");
        return 64;
    }
    CarSim_Halvoro_v2016 bridge;
    return bridge.LoadAndRun(argv[1], HalvoroManager::Instance());
}
