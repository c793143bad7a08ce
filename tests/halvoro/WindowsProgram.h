#pragma once
// A program that a Windows test starts, its standard streams on files: waited for with a limit,
// held and let go (its main thread: our programs run on that one), ended by TerminateProcess as a
// crash or a kill ends it, and ended in any case when it goes.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

class WindowsProgram {
public:
    WindowsProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& out,
                   const std::string& err);
    WindowsProgram(const WindowsProgram&) = delete;
    WindowsProgram& operator=(const WindowsProgram&) = delete;
    ~WindowsProgram();

    bool Started() const { return m_process != nullptr; }
    DWORD Id() const { return m_id; }
    // The exit code once the program has ended, nothing while it runs.
    std::optional<int> ExitCode() const;
    // The exit code, or nothing when the program did not end within the time (it is then ended).
    std::optional<int> Wait(double seconds);
    // Holds the program's main thread, or lets it go on.
    bool Hold() { return SuspendThread(m_thread) != static_cast<DWORD>(-1); }
    bool Release() { return ResumeThread(m_thread) != static_cast<DWORD>(-1); }
    // Ends the program at once, as a crash does, and waits until it has ended.
    void Terminate();

private:
    HANDLE m_process = nullptr;
    HANDLE m_thread = nullptr;
    DWORD m_id = 0;
};
