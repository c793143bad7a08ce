/*
 * Starts a child program with its standard output and error written to files, and keeps its
 * process handle so callers can poll its exit code, wait with a time limit, or end it; destruction
 * ends a child that is still running.
 */
#include "WindowsProgram.h"

namespace {

// A file handle that the child inherits as a standard stream.
HANDLE InheritableFile(const std::string& path) {
    // Inheritable handles reach the child because CreateProcessA is called with inheritance on;
    // the share flags let the test read the files while the child writes them, and CREATE_ALWAYS
    // empties any earlier run's file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

WindowsProgram::WindowsProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& out, const std::string& err) {
    // The test's arguments hold no quotes, so quoting each one is enough.
    std::string commandLine = "\"" + program + "\"";
    for (const std::string& argument : arguments) commandLine += " \"" + argument + "\"";
    HANDLE outFile = InheritableFile(out);
    HANDLE errFile = InheritableFile(err);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = outFile;
    startup.hStdError = errFile;
    PROCESS_INFORMATION process{};
    // If either file fails to open or the process cannot start, the handles are not set, and the
    // other methods treat the program as absent.
    if (outFile != INVALID_HANDLE_VALUE && errFile != INVALID_HANDLE_VALUE &&
        CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        m_process = process.hProcess;
        m_thread = process.hThread;
        m_id = process.dwProcessId;
    }
    // The child holds its own inherited copies, so the parent closes its handles whether or not
    // the start succeeded.
    if (outFile != INVALID_HANDLE_VALUE)
        CloseHandle(outFile);
    if (errFile != INVALID_HANDLE_VALUE)
        CloseHandle(errFile);
}

WindowsProgram::~WindowsProgram() {
    Terminate();
    if (m_process != nullptr)
        CloseHandle(m_process);
    if (m_thread != nullptr)
        CloseHandle(m_thread);
}

std::optional<int> WindowsProgram::Wait(double seconds) {
    // A time-out ends the child, so an overrunning program never outlives its wait; for example,
    // Wait(30) waits 30000 ms.
    if (m_process == nullptr || WaitForSingleObject(m_process, static_cast<DWORD>(seconds * 1000.0)) != WAIT_OBJECT_0) {
        Terminate();
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return static_cast<int>(code);
}

std::optional<int> WindowsProgram::ExitCode() const {
    DWORD code = 0;
    // A zero wait only polls: nullopt while the child still runs.
    if (m_process == nullptr || WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(m_process, &code))
        return std::nullopt;
    return static_cast<int>(code);
}

void WindowsProgram::Terminate() {
    if (m_process != nullptr && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        // 137 is the exit code a forced end leaves; the wait that follows makes sure the process
        // has ended before callers look at what it left.
        TerminateProcess(m_process, 137);
        WaitForSingleObject(m_process, INFINITE);
    }
}
