#include "BusProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <thread>

namespace {

// Waits at most the given time for the process to end; true when it has.
bool Reap(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

BusProgram::BusProgram(int32_t key, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {HALVORO_BUS_PROGRAM, "--key", std::to_string(key)};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        const int nothing = open("/dev/null", O_RDWR);
        if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(pipeEnds[1], 1) < 0 || dup2(nothing, 2) < 0)
            _exit(126);
        close(pipeEnds[0]);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    m_output = pipeEnds[0];
    if (m_pid < 0)
        return;
    // The first line is the announcement; the bus writes it once its objects exist.
    std::string line;
    char c = 0;
    while (read(m_output, &c, 1) == 1 && c != '\n') line += c;
    m_ready = line.find("ready key=") != std::string::npos;
}

BusProgram::~BusProgram() {
    if (m_pid > 0 && !Reap(m_pid, std::chrono::seconds(5))) {
        kill(m_pid, SIGTERM);
        if (!Reap(m_pid, std::chrono::seconds(5))) {
            kill(m_pid, SIGKILL);
            Reap(m_pid, std::chrono::seconds(5));
        }
    }
    if (m_output >= 0)
        close(m_output);
}

int32_t FreshBusKey() {
    static int32_t count = 0;
    return 0x62000000 | ((getpid() & 0xffff) << 8) | (count++ & 0xff);
}
