// RunInChild where no process forks: the test program starts itself again on the current test
// alone, and the copy runs the body of the same call (calls are counted within the test) and
// ends there. The test's own code before that call runs in the copy too, which is harmless
// because the tests leave the manager and the recording double to their children.

#include "ChildRun.h"

#include "CallLog.h"
#include "RecordingBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr char kIndexVariable[] = "CARSIM_CHILD_RUN";
constexpr char kFolderVariable[] = "CARSIM_CHILD_FOLDER";
constexpr DWORD kTimeoutMs = 90000;

std::string g_outPath;
std::string g_test;
int g_calls = 0;

std::string Variable(const char* name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

std::string CurrentTest() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test == nullptr ? std::string() : std::string(test->test_suite_name()) + "." + test->name();
}

// The number of this call within the current test, from 1.
int NextCall() {
    const std::string test = CurrentTest();
    if (test != g_test) {
        g_test = test;
        g_calls = 0;
    }
    return ++g_calls;
}

[[noreturn]] void ChildMain(const std::function<void()>& body, const std::string& input,
                            const std::string& folder) {
    g_outPath = folder + "\\out";
    const std::string inPath = folder + "\\in";
    std::ofstream(inPath, std::ios::binary) << input;
    std::fflush(stdout);
    const int in = _open(inPath.c_str(), _O_RDONLY | _O_BINARY);
    const int out =
        _open(g_outPath.c_str(), _O_CREAT | _O_WRONLY | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (in < 0 || out < 0 || _dup2(out, 1) != 0 || _dup2(in, 0) != 0)
        _exit(90);
    // Fully buffered, so that only the manager's own flushes move text to the file.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    try {
        body();
    } catch (...) {
        _exit(92);
    }
    std::fflush(stdout);
    calllog::WriteCalls(folder + "\\log");
    _exit(0);
}

}  // namespace

std::string FlushedSoFar() {
    return calllog::ReadFile(g_outPath);
}

ChildOutcome RunInChild(const std::function<void()>& body, const std::string& input) {
    const int call = NextCall();
    const std::string wanted = Variable(kIndexVariable);
    ChildOutcome outcome;
    if (!wanted.empty()) {
        if (wanted == std::to_string(call))
            ChildMain(body, input, Variable(kFolderVariable));
        outcome.exitCode = 0;  // another call's copy: what the test does with it is not looked at
        return outcome;
    }

    testsupport::TempDir folder;
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return outcome;
    std::string commandLine = "\"" + std::string(program) + "\" --gtest_filter=" + CurrentTest() +
                              " --gtest_also_run_disabled_tests";
    SetEnvironmentVariableA(kIndexVariable, std::to_string(call).c_str());
    SetEnvironmentVariableA(kFolderVariable, folder.Path().string().c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::fflush(stdout);
    std::fflush(stderr);
    const BOOL started = CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &process);
    SetEnvironmentVariableA(kIndexVariable, nullptr);
    SetEnvironmentVariableA(kFolderVariable, nullptr);
    if (!started)
        return outcome;
    if (WaitForSingleObject(process.hProcess, kTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 137);  // a body that blocks is ended rather than hanging the suite
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    outcome.exitCode = static_cast<int>(status);
    outcome.out = calllog::ReadFile(folder.File("out"));
    outcome.calls = calllog::ReadCalls(folder.File("log"));
    return outcome;
}
