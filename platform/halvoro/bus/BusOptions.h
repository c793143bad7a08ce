#pragma once
// Command line of halvoro-bus.

#include <cstdint>
#include <string>
#include <vector>

// The value the bus feeds to one input port, as a function of the tool's time.
class BusSignal {
public:
    // "const:V", "ramp:V0:SLOPE" or "sine:AMP:FREQ"; false with a reason for anything else.
    bool Parse(const std::string& text, std::string* error);
    double Value(double time) const;

private:
    enum class Kind { Constant, Ramp, Sine };
    Kind m_kind = Kind::Constant;
    double m_a = 0.0;
    double m_b = 0.0;
};

struct BusInput {
    std::string port;
    BusSignal signal;
};

struct BusOptions {
    int32_t key = 0;
    int32_t toolId = 210;
    double start = 0.0;
    double step = 0.01;
    double stop = 1.0;
    double timeout = 30.0;
    std::vector<BusInput> inputs;
    std::string csvPath;
    bool help = false;
};

// Parses argv (without the program name); the key defaults to HALVORO_BUS_KEY, else the
// library's default. Returns false with a one-line reason on bad input.
bool ParseBusOptions(const std::vector<std::string>& args, const char* keyFromEnvironment,
                     BusOptions* options, std::string* error);

extern const char* const BUS_USAGE;
