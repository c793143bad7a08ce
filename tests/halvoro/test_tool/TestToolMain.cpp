// A tool coupled to the bus through the manager, with as many ports as asked for.
// Usage: halvoro_test_tool PORTS DT MAX_STEPS LOG_FILE
// Port k is the output "o<k>" (value k + time) when k is even, the input "i<k>" when k is odd.
// Each step appends "k ok" to LOG_FILE. At the end it prints "tool done steps=N last=V", V being
// the value of the last input port. Exit 0 after a run that the bus stopped, 3 when Initialize
// failed, 4 when MAX_STEPS ran out, 2 on a bad command line.

#include "HalvoroManager.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    const long ports = std::atol(argv[1]);
    const double dt = std::atof(argv[2]);
    const long maxSteps = std::atol(argv[3]);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(std::fopen(argv[4], "w"), &std::fclose);
    if (ports <= 0 || dt <= 0.0 || maxSteps <= 0 || !log)
        return 2;

    HalvoroManager& manager = HalvoroManager::Instance();
    static char model[] = "Model 1.0: ports";
    static char product[] = "Product 2016.1";
    *manager.m_pStartTime = 0.0;
    *manager.m_pTimeStep = dt;
    *manager.m_pStopTime = static_cast<double>(maxSteps) * dt;
    manager.m_pModelVersion = model;
    manager.m_pProductVersion = product;

    std::vector<double> values(static_cast<std::size_t>(ports), -1.0);
    for (long k = 0; k < ports; ++k) {
        const std::string name = (k % 2 == 0 ? "o" : "i") + std::to_string(k);
        if (k % 2 == 0)
            manager.AddOutputPort(name, &values[k]);
        else
            manager.AddInputPort(name, &values[k]);
    }
    if (!manager.Initialize()) {
        manager.Close();
        std::printf("\ninitialize failed\n");
        return 3;
    }
    int result = 4;
    long steps = 0;
    for (; steps < maxSteps; ++steps) {
        const double time = static_cast<double>(steps) * dt;
        for (long k = 0; k < ports; k += 2) values[k] = static_cast<double>(k) + time;
        const bool ok = manager.SynchronizeAndCompute(time);
        std::fprintf(log.get(), "%ld %d\n", steps, ok ? 1 : 0);
        std::fflush(log.get());
        if (!ok) {
            result = 0;
            break;
        }
    }
    manager.Close();
    const long lastInput = ports % 2 == 0 ? ports - 1 : ports - 2;
    std::printf("\ntool done steps=%ld last=%g\n", steps, lastInput > 0 ? values[lastInput] : 0.0);
    return result;
}
