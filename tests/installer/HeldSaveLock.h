#pragma once
// The lock file of the parameter file's saves, locked by the test: every save that starts meanwhile
// waits before it reads the file, and all of them go on together once the test releases it. Saves
// that take no lock do not wait, and saves that read before the lock all write what they read.

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace installertest {

class HeldSaveLock {
public:
    explicit HeldSaveLock(const std::string& lockFile)
        : m_fd(open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        struct stat status {};
        m_held = m_fd >= 0 && flock(m_fd, LOCK_EX) == 0 && fstat(m_fd, &status) == 0;
        m_inode = status.st_ino;
    }
    ~HeldSaveLock() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    HeldSaveLock(const HeldSaveLock&) = delete;
    HeldSaveLock& operator=(const HeldSaveLock&) = delete;

    bool IsHeld() const { return m_held; }

    // Whether every one of the child processes waits for this lock: false as soon as one of them
    // ended (it went on without waiting), or after the time limit.
    bool AllWaiting(const std::vector<pid_t>& children, int timeoutSeconds) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<pid_t> waiting = Waiting();
            if (std::all_of(children.begin(), children.end(), [&waiting](pid_t child) {
                    return std::find(waiting.begin(), waiting.end(), child) != waiting.end();
                })) {
                return true;
            }
            for (const pid_t child : children) {
                siginfo_t info{};
                if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == child) {
                    return false;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Lets the waiting saves go on.
    void Release() { flock(m_fd, LOCK_UN); }

    // Whether the name still leads to the file locked here: a save that removed the lock file would
    // let a process that waits on the old file and a newcomer that makes a new one both go on.
    bool IsNamedBy(const std::string& lockFile) const {
        struct stat status {};
        return stat(lockFile.c_str(), &status) == 0 && status.st_ino == m_inode;
    }

private:
    // The processes the kernel lists as waiting for a lock on this file ("->" rows of /proc/locks,
    // "<id>: -> FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> <start> <end>").
    std::vector<pid_t> Waiting() const {
        std::vector<pid_t> processes;
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            std::istringstream fields(line);
            std::string number, arrow, kind, advisory, mode, device;
            pid_t process = 0;
            if (fields >> number >> arrow >> kind >> advisory >> mode >> process >> device && arrow == "->" &&
                device.substr(device.rfind(':') + 1) == std::to_string(m_inode)) {
                processes.push_back(process);
            }
        }
        return processes;
    }

    int m_fd;
    bool m_held = false;
    ino_t m_inode = 0;
};

}  // namespace installertest
