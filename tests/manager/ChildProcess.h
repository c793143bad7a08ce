#pragma once
// Starts a program with extra environment variables, its standard output and error in files and its
// standard input from /dev/null, and waits for it with a bound.

#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    // The command is split on blanks (so that an emulator prefix such as "qemu-i386" may lead it).
    ChildProcess(const std::string& command, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment, const std::string& outPath,
                 const std::string& errPath);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills a child that is still running.
    ~ChildProcess();

    bool Started() const { return m_pid > 0; }
    // The exit status, or nothing when the child has not ended within the time.
    std::optional<int> Wait(double seconds);
    void Kill(int signal);

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

std::string ReadText(const std::string& path);

// A directory of its own for one test, removed with everything in it.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
