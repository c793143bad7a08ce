#pragma once
// A recording double of the bus client libraries. The test program defines every HalvAPI_ and
// HalvSem_/HalvSHM_ function the manager calls and exports them, so the manager library resolves
// its calls here instead of in the stand-in bus. Each call is logged as one line; the results come
// from the script.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct BusScript {
    int32_t initResult = 0;
    int32_t shmResult = 0;
    int32_t shmId = 42;
    bool giveIxd = true;
    int32_t endInitResult = 0;
    int32_t semId = 7;
    double startTime = 0.0;
    double imposedTime = 0.0;
    int32_t unlockResult = 0;
    int32_t lockResult = 0;
    std::function<void()> onLock;  // the bus's turn during a hand-shake
    std::map<int, double> inputs;  // value the bus feeds per port number; absent: left untouched
};

BusScript& Script();
// The bus's view of the tool's current time (HalvAPI_SetCurrentTime writes it).
double& BusCurrentTime();
// Values that the tool wrote per port number.
std::map<int, double>& BusOutputs();

// Names the double prints for addresses the test knows (bound variables).
void Track(const void* address, const std::string& name);

// Lines logged so far; Note adds one of the test's own.
std::vector<std::string>& Calls();
void Note(const std::string& text);
