#pragma once
// One run of the halvoro-bus program under a key of its own, for the length of one measurement.

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

class BusProgram {
public:
    // Starts the bus with the given options after "--key <key>" and waits until it has announced
    // itself; Ready() tells whether it did.
    BusProgram(int32_t key, const std::vector<std::string>& options);
    BusProgram(const BusProgram&) = delete;
    BusProgram& operator=(const BusProgram&) = delete;
    // Waits for the bus to end its run (the tool closes it), terminating it when it does not.
    ~BusProgram();

    bool Ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    int m_output = -1;  // the bus's standard output
    bool m_ready = false;
};

// A key no other benchmark or test of this host uses at the same time.
int32_t FreshBusKey();
