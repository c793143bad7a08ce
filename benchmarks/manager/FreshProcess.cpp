#include "FreshProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>

std::vector<double> MeasureInFreshProcess(std::size_t count,
                                          const std::function<std::vector<double>()>& body) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const int nothing = open("/dev/null", O_RDWR);
        if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(nothing, 1) < 0)
            _exit(126);
        const std::vector<double> results = body();
        const ssize_t size = static_cast<ssize_t>(results.size() * sizeof(double));
        _exit(write(pipeEnds[1], results.data(), static_cast<std::size_t>(size)) == size ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::vector<double> results(count);
    const ssize_t size = static_cast<ssize_t>(count * sizeof(double));
    // The child writes everything at once, well below the pipe's capacity.
    if (child < 0 || read(pipeEnds[0], results.data(), static_cast<std::size_t>(size)) != size)
        results.clear();
    close(pipeEnds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return results;
}
