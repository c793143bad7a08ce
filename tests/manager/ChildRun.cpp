#include "ChildRun.h"

#include "CallLog.h"

#include "RecordingBus.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string g_outPath;

[[noreturn]] void ChildMain(const std::function<void()>& body, const std::string& input,
                            const std::string& logPath) {
    alarm(60);  // a body that blocks is killed rather than hanging the suite
    const int out = open(g_outPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    int feed[2];
    if (out < 0 || pipe(feed) != 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(feed[0], STDIN_FILENO) < 0)
        _exit(90);
    // Fully buffered, so that only the manager's own flushes move text to the file.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    if (write(feed[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        _exit(91);
    close(feed[1]);
    try {
        body();
    } catch (...) {
        _exit(92);
    }
    std::fflush(stdout);
    calllog::WriteCalls(logPath);
    _exit(0);
}

}  // namespace

std::string FlushedSoFar() {
    return calllog::ReadFile(g_outPath);
}

ChildOutcome RunInChild(const std::function<void()>& body, const std::string& input) {
    std::string pattern = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                          "/manager-test-XXXXXX";
    ChildOutcome outcome;
    if (mkdtemp(pattern.data()) == nullptr)
        return outcome;
    g_outPath = pattern + "/out";
    const std::string logPath = pattern + "/log";

    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0)
        ChildMain(body, input, logPath);

    int status = 0;
    if (child > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = calllog::ReadFile(g_outPath);
        outcome.calls = calllog::ReadCalls(logPath);
    }
    std::remove(g_outPath.c_str());
    std::remove(logPath.c_str());
    rmdir(pattern.c_str());
    return outcome;
}
