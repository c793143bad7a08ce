// Whether the bus and the tool take a process for alive: a process lives while any of its threads
// does, whether or not its parent has collected it yet.

#include "IpcPrimitives.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

using namespace halvbus;

namespace {

// The state letter of the process's main thread, as /proc gives it; '?' when it cannot be read.
char MainThreadState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::string::size_type nameEnd = text.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= text.size() ? '?' : text[nameEnd + 2];
}

bool WaitForMainThreadState(pid_t pid, char state) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (MainThreadState(pid) != state) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void* SleepForGood(void*) {
    for (;;)
        pause();
}

enum class ChildEnd { Running, MainThreadEnded, Ended, Collected };

struct Case {
    const char* name;
    ChildEnd end;
    bool alive;
};

class ProcessAliveTest : public ::testing::TestWithParam<Case> {};

TEST_P(ProcessAliveTest, AProcessLivesWhileAnyOfItsThreadsDoes) {
    const Case& c = GetParam();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (c.end == ChildEnd::Ended || c.end == ChildEnd::Collected)
            _exit(0);
        if (c.end == ChildEnd::MainThreadEnded) {
            pthread_t other;
            if (pthread_create(&other, nullptr, SleepForGood, nullptr) != 0)
                _exit(1);
            // The main thread alone ends, without unwinding into the test framework.
            syscall(SYS_exit, 0);
        }
        SleepForGood(nullptr);
    }

    switch (c.end) {
    case ChildEnd::Running:
        ASSERT_TRUE(WaitForMainThreadState(child, 'S'));
        break;
    case ChildEnd::MainThreadEnded:
    case ChildEnd::Ended:
        ASSERT_TRUE(WaitForMainThreadState(child, 'Z')) << "the main thread never ended";
        break;
    case ChildEnd::Collected:
        ASSERT_EQ(waitpid(child, nullptr, 0), child);
        break;
    }
    if (c.alive) {
        EXPECT_TRUE(ProcessAlive(child));
    } else {
        // The other threads of an ending process (an emulator's, say) may take a moment longer
        // than its main thread: the bus asks again at every polling slice.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ProcessAlive(child) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(ProcessAlive(child)) << "still taken for alive after 10 s";
    }

    if (c.end != ChildEnd::Collected) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(States, ProcessAliveTest,
                         ::testing::Values(Case{"Running", ChildEnd::Running, true},
                                           Case{"MainThreadEndedOthersRun", ChildEnd::MainThreadEnded, true},
                                           Case{"EndedNotCollected", ChildEnd::Ended, false},
                                           Case{"Collected", ChildEnd::Collected, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
