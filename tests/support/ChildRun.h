#pragma once
// Runs a piece of a test in a child process of its own, with its standard input taken from a text
// and its standard output and error caught in files: for code that waits on the standard input,
// holds process-wide state, or must not run its process's clean-up (the child ends with _exit).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

struct ChildOutcome {
    bool finished = false;  // false: killed after the time limit
    int status = 0;         // the exit status as a signed byte, as the child's result
    std::string out, err;
};

// body runs in the child; its result becomes the exit status. Waits at most timeout seconds.
inline ChildOutcome RunInChild(const TempDir& dir, const std::string& input, const std::function<int()>& body,
                               int timeoutSeconds = 120) {
    WriteFile(dir.File("child.stdin"), input);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        const int in = open(dir.File("child.stdin").c_str(), O_RDONLY);
        const int out = open(dir.File("child.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(dir.File("child.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        const int result = body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(result & 0xff);
    }
    ChildOutcome outcome;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            outcome.out = ReadFile(dir.File("child.stdout"));
            outcome.err = ReadFile(dir.File("child.stderr"));
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    outcome.finished = WIFEXITED(status);
    outcome.status = static_cast<signed char>(WEXITSTATUS(status));
    outcome.out = ReadFile(dir.File("child.stdout"));
    outcome.err = ReadFile(dir.File("child.stderr"));
    return outcome;
}

// Starts a program with the given arguments and extra environment, its standard streams on files.
// `beforeExec` runs in the child just before the program replaces it (to change identity, say);
// when it returns false the child ends with 126.
inline pid_t StartProgram(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const std::string& in, const std::string& out, const std::string& err,
                          const std::function<bool()>& beforeExec = nullptr) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        for (const auto& [name, value] : environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        const int inFd = open(in.c_str(), O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (beforeExec && !beforeExec()) {
            _exit(126);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return child;
}

// Waits at most timeout seconds for the program; kills it after that. The exit status as a
// signed byte, or nothing when it was killed or ended on a signal.
inline std::optional<int> WaitForProgram(pid_t child, int timeoutSeconds) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status)) {
        return std::nullopt;
    }
    return static_cast<signed char>(WEXITSTATUS(status));
}

}  // namespace testsupport
