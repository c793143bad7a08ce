/*
 * Turns the command line and the key from the environment into BusOptions for halvoro-bus.
 * ParseBusOptions starts from the defaults, takes the environment key, then reads each option
 * through a table of handlers that write straight into the options. The --input values are parsed
 * by BusSignal::Parse and kept in command-line order. BusSignal::Value later gives a port's value
 * at a given time, and a final check keeps the first imposed time non-negative.
 */
#include "BusOptions.h"

#include "BusLayout.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

// Printed by main for --help, and after the reason for a bad command line.
const char* const BUS_USAGE =
    "Usage: halvoro-bus [options]\n"
    "\n"
    "Plays the Halvoro co-simulation bus for one tool: announces itself under a System V key, lets the\n"
    "tool connect in synchronised mode, imposes the tool's time step by step, feeds its input ports,\n"
    "records its output ports and stops the run with the imposed time -3.0. Every shared-memory segment\n"
    "and semaphore set it makes (mode 0600) is removed when the run ends.\n"
    "\n"
    "Options:\n"
    "  --key KEY            System V key of the bus, decimal or 0x-hexadecimal; the tool finds the bus\n"
    "                       through its environment variable HALVORO_BUS_KEY. Default: HALVORO_BUS_KEY,\n"
    "                       else 0x484C5652.\n"
    "  --tool-id ID         id of the tool that takes part in the run (default 210). A tool with another\n"
    "                       id is told that it runs outside the co-simulation (imposed time -2.0).\n"
    "  --start T            start time handed to the tool (default 0); start + step must not be\n"
    "                       negative, as negative imposed times are the bus's stop and outside values.\n"
    "  --step DT            step of the imposed time, above 0 (default 0.01).\n"
    "  --stop T             last imposed time; the hand-shake that would go past it stops the run\n"
    "                       (default 1).\n"
    "  --input NAME=SIGNAL  value fed to the input port NAME at every hand-shake, from the tool's time t\n"
    "                       (repeatable; ports without one get 0). SIGNAL is one of:\n"
    "                         const:V          V\n"
    "                         ramp:V0:SLOPE    V0 + SLOPE * t\n"
    "                         sine:AMP:FREQ    AMP * sin(2 * pi * FREQ * t)\n"
    "  --csv FILE           record the tool's time and output ports at every hand-shake: a header line\n"
    "                       \"time,<output names>\", then one line per hand-shake. A record that cannot\n"
    "                       be written is said at once; the run goes on to its end and exits with 1.\n"
    "  --timeout S          longest wait for the tool to connect, to hand-shake and to close, in\n"
    "                       seconds (default 30).\n"
    "  --help               show this text.\n"
    "\n"
    "A signal (INT, TERM, HUP) stops the run at the tool's next step: the tool is handed the stop time.\n"
    "\n"
    "Exit status: 0 when the run was stopped and the tool closed, 1 when the run failed (the record\n"
    "cannot be written, no tool, the tool ended or stopped early, its ports are more than 256, a\n"
    "time-out, a signal), 2 for a bad command line.\n";

namespace {

// M_PI is POSIX, not standard C++.
constexpr double PI = 3.14159265358979323846;

// The whole text must be a finite number: strtod accepts leading white space, but trailing
// characters, a range error, inf and nan are rejected.
bool ParseNumber(const std::string& text, double* value) {
    if (text.empty())
        return false;
    // errno is cleared first because strtod only sets it on a range error.
    errno = 0;
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(*value);
}

// Base 0 accepts decimal, 0x hexadecimal and, with a leading 0, octal, so "010" gives 8. The value
// is stored only when it lies inside [min, max].
bool ParseInteger(const std::string& text, long long min, long long max, int32_t* value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed < min || parsed > max)
        return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}

// Keeps empty parts and never returns an empty vector: "a::b" gives "a", "", "b", and "" gives one
// empty part, so parts[0] below always exists.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos)
            return parts;
        begin = end + 1;
    }
}

}  // namespace

bool BusSignal::Parse(const std::string& text, std::string* error) {
    static const std::map<std::string, Kind> kinds = {
        {"const", Kind::Constant}, {"ramp", Kind::Ramp}, {"sine", Kind::Sine}};
    const std::vector<std::string> parts = Split(text, ':');
    const auto kind = kinds.find(parts[0]);
    if (kind == kinds.end()) {
        *error = "unknown signal '" + text + "' (expected const:V, ramp:V0:SLOPE or sine:AMP:FREQ)";
        return false;
    }
    // const takes one number and ramp and sine take two, so "ramp:1:0.5" gives m_a 1 and m_b 0.5,
    // while "const:1:2" fails.
    const std::size_t expected = kind->second == Kind::Constant ? 2 : 3;
    double numbers[2] = {0.0, 0.0};
    bool good = parts.size() == expected;
    for (std::size_t i = 1; good && i < parts.size(); ++i) good = ParseNumber(parts[i], &numbers[i - 1]);
    if (!good) {
        *error = "bad signal '" + text + "'";
        return false;
    }
    // The fields change only after everything has parsed, so a failed Parse leaves the signal as
    // it was.
    m_kind = kind->second;
    m_a = numbers[0];
    m_b = numbers[1];
    return true;
}

double BusSignal::Value(double time) const {
    switch (m_kind) {
        case Kind::Ramp:
            return m_a + m_b * time;
        case Kind::Sine:
            // For example, "sine:2:0.25" at time 1 gives 2 * sin(pi / 2) = 2.
            return m_a * std::sin(2.0 * PI * m_b * time);
        case Kind::Constant:
            break;
    }
    return m_a;
}

bool ParseBusOptions(const std::vector<std::string>& args, const char* keyFromEnvironment,
                     BusOptions* options, std::string* error) {
    // The library default is set first, the environment replaces it, and a later --key replaces
    // that. A bad environment key fails the call even when --key is given.
    options->key = halvbus::DEFAULT_KEY;
    if (keyFromEnvironment != nullptr && !ParseInteger(keyFromEnvironment, 1, 0x7FFFFFFF, &options->key)) {
        *error = std::string("HALVORO_BUS_KEY is not a key: '") + keyFromEnvironment + "'";
        return false;
    }

    using Handler = std::function<bool(const std::string&)>;
    // Each handler writes its field while checking it, so on failure the field may hold the
    // rejected value, but the whole parse then returns false. A repeated option keeps its last
    // value, except --input, which adds an entry each time.
    const std::map<std::string, Handler> withValue = {
        {"--key", [&](const std::string& v) { return ParseInteger(v, 1, 0x7FFFFFFF, &options->key); }},
        {"--tool-id",
         [&](const std::string& v) { return ParseInteger(v, INT32_MIN, INT32_MAX, &options->toolId); }},
        {"--start", [&](const std::string& v) { return ParseNumber(v, &options->start); }},
        {"--step",
         [&](const std::string& v) { return ParseNumber(v, &options->step) && options->step > 0.0; }},
        {"--stop", [&](const std::string& v) { return ParseNumber(v, &options->stop); }},
        {"--timeout",
         [&](const std::string& v) { return ParseNumber(v, &options->timeout) && options->timeout > 0.0; }},
        {"--csv",
         [&](const std::string& v) {
             options->csvPath = v;
             return !v.empty();
         }},
        {"--input",
         [&](const std::string& v) {
             // The port name is what comes before the first '=', so it cannot be empty or contain
             // '='; the rest is the signal.
             const std::size_t equals = v.find('=');
             if (equals == std::string::npos || equals == 0)
                 return false;
             BusInput input{v.substr(0, equals), {}};
             std::string signalError;
             // The signal's own reason stays here; the caller reports the generic bad-value line.
             if (!input.signal.Parse(v.substr(equals + 1), &signalError))
                 return false;
             options->inputs.push_back(input);
             return true;
         }},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        // --help takes no value and does not stop parsing, so a later bad option still fails the
        // call.
        if (args[i] == "--help") {
            options->help = true;
            continue;
        }
        const auto option = withValue.find(args[i]);
        if (option == withValue.end()) {
            *error = "unknown option '" + args[i] + "'";
            return false;
        }
        if (i + 1 == args.size()) {
            *error = "option " + args[i] + " needs a value";
            return false;
        }
        // The next argument is taken as the value whatever it is, even one starting with "--";
        // args[i - 1] is then the option's name.
        const std::string& value = args[++i];
        if (!option->second(value)) {
            *error = "bad value '" + value + "' for " + args[i - 1];
            return false;
        }
    }
    // The imposed times grow from start + step; a negative one would read as the stop (-3), as a
    // run outside the co-simulation (-2), or as a time that the tool has passed before it began.
    if (options->start + options->step < 0.0) {
        char first[32];
        std::snprintf(first, sizeof first, "%g", options->start + options->step);
        *error = std::string("--start and --step would impose the negative time ") + first +
                 "; the first imposed time, start + step, must be 0 or more";
        return false;
    }
    return true;
}
