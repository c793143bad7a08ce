// halvoro-bus: plays the Halvoro co-simulation bus for one tool.

#include "BusOptions.h"
#include "BusRun.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void Interrupt(int) {
    g_interrupted = 1;
}

}  // namespace

int main(int argc, char** argv) {
    BusOptions options;
    std::string error;
    if (!ParseBusOptions(std::vector<std::string>(argv + 1, argv + argc), std::getenv("HALVORO_BUS_KEY"),
                         &options, &error)) {
        std::fprintf(stderr, "halvoro-bus: %s\n\n%s", error.c_str(), BUS_USAGE);
        return 2;
    }
    if (options.help) {
        std::fputs(BUS_USAGE, stdout);
        return 0;
    }
    // Ending on a signal still goes through the clean-up of the run's objects.
    std::signal(SIGINT, Interrupt);
    std::signal(SIGTERM, Interrupt);
#ifdef SIGHUP  // not on Windows
    std::signal(SIGHUP, Interrupt);
#endif
    BusRun run(options, &g_interrupted);
    return run.Run();
}
