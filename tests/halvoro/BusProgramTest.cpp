// The program halvoro-bus against a tool that the test plays itself, writing crafted shared memory,
// and against a tool built on the manager: signals, killed, held and unreaped processes, a record
// that cannot be written, options that would impose a sentinel time, texts without an end, the port
// capacity and the order of hand-back and record. After every test no object of the test's key is
// left.

#include "BusLayout.h"
#include "ChildRun.h"
#include "HalvAPI.h"
#include "HalvIPC.h"
#include "HalvoroPortTypes.h"
#include "IpcLeftovers.h"
#include "IpcPrimitives.h"
#include "ToolSide.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace halvbus;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using toolside::AppendOutput;

int32_t UniqueKey() {
    static int counter = 0;
    return 0x52000000 | ((getpid() & 0xFFFF) << 8) | (counter++ & 0xFF);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

struct BusIds {
    int busShm = -1;
    int toolShm = -1;
    int sem = -1;
};

class BusProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access(HALVORO_BUS_PROGRAM, X_OK), 0)
            << HALVORO_BUS_PROGRAM
            << " is missing: the 32-bit build runs against the bus of the 64-bit build, "
            << "build the default preset first";
        ASSERT_EQ(setenv(KEY_VARIABLE, KeyText().c_str(), 1), 0);
    }

    void TearDown() override {
        // A test that failed half-way leaves its processes; they must not keep the key.
        for (const pid_t pid : m_running) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        HalvAPI_Close(true);
        unsetenv(KEY_VARIABLE);
        EXPECT_FALSE(SegmentUnderKey(m_key)) << "a segment is left under the key";
        for (const BusIds& ids : m_announced) ExpectNothingLeft(ids);
        // What a failed test left must not stay on the machine.
        RemoveSegment(FindSegment(m_key));
        for (const BusIds& ids : m_announced) {
            RemoveSegment(ids.busShm);
            RemoveSegment(ids.toolShm);
            RemoveSemaphoreSet(ids.sem);
        }
    }

    std::string KeyText() const { return std::to_string(m_key); }
    std::string Path(const std::string& name) const { return m_dir.File(name); }

    pid_t Start(std::vector<std::string> argv, const std::string& name) {
        const pid_t pid = testsupport::StartProgram(argv, {{KEY_VARIABLE, KeyText()}}, "/dev/null",
                                                    Path(name + ".out"), Path(name + ".err"));
        m_running.push_back(pid);
        return pid;
    }

    pid_t StartBus(std::vector<std::string> args, const std::string& name = "bus") {
        args.insert(args.begin(), {HALVORO_BUS_PROGRAM, "--key", KeyText()});
        return Start(args, name);
    }

    pid_t StartTool(int ports, double dt, long maxSteps, const std::string& name = "tool") {
        char step[32];
        std::snprintf(step, sizeof step, "%.17g", dt);
        std::vector<std::string> argv;
        std::istringstream emulator(CARSIM_TEST_EMULATOR);
        for (std::string word; emulator >> word;) argv.push_back(word);
        argv.insert(argv.end(),
                    {TEST_TOOL, std::to_string(ports), step, std::to_string(maxSteps), Path(name + ".log")});
        return Start(argv, name);
    }

    // The exit status, or nothing when the process did not end in time (it is then killed) or
    // ended on a signal.
    std::optional<int> Wait(pid_t pid, int seconds) {
        m_running.erase(std::remove(m_running.begin(), m_running.end(), pid), m_running.end());
        return testsupport::WaitForProgram(pid, seconds);
    }

    void KillAndReap(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        m_running.erase(std::remove(m_running.begin(), m_running.end(), pid), m_running.end());
    }

    // Waits until the bus has announced itself; its objects are checked for removal at the end.
    std::optional<BusIds> WaitForBus(const std::string& name = "bus") {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = testsupport::ReadFile(Path(name + ".out"));
            for (const std::string& line : Lines(text.substr(0, text.rfind('\n') + 1))) {
                BusIds ids;
                unsigned key = 0;
                if (std::sscanf(line.c_str(), "halvoro-bus: ready key=0x%x bus-shm=%d tool-shm=%d sem=%d",
                                &key, &ids.busShm, &ids.toolShm, &ids.sem) == 4) {
                    m_announced.push_back(ids);
                    return ids;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    // Waits until the tool has logged the given number of steps.
    bool WaitForSteps(const std::string& name, std::size_t steps) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Lines(testsupport::ReadFile(Path(name + ".log"))).size() < steps) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Until the bus has said that the tool connected (or 30 s have passed).
    void WaitForConnectionLine(const std::string& name = "bus") {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (testsupport::ReadFile(Path(name + ".out")).find("connected") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Stops a process (SIGSTOP) and waits until it is stopped.
    static bool Hold(pid_t pid) {
        kill(pid, SIGSTOP);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG | WUNTRACED) == pid && WIFSTOPPED(status))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Until the tool has handed control to the bus and waits for it to come back.
    static bool WaitForHandShakeUnderWay(int sem) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (semctl(sem, SEM_TO_BUS, GETVAL) != 1) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    static void ExpectNothingLeft(const BusIds& ids) {
        EXPECT_FALSE(IpcObjectExists("shm", ids.busShm)) << "bus block " << ids.busShm;
        EXPECT_FALSE(IpcObjectExists("shm", ids.toolShm)) << "tool block " << ids.toolShm;
        EXPECT_FALSE(IpcObjectExists("sem", ids.sem)) << "semaphore set " << ids.sem;
    }

    testsupport::TempDir m_dir;
    int32_t m_key = UniqueKey();
    std::vector<pid_t> m_running;
    std::vector<BusIds> m_announced;
};

// The tool's side of the connection played by the test, up to its ports.
class FakeTool {
public:
    bool Join() {
        m_shm = toolside::Join();
        return m_shm != nullptr;
    }
    ToolBlock& Block() { return *reinterpret_cast<ToolBlock*>(m_shm); }
    char* Shm() { return m_shm; }
    void EndInit() {
        int32_t status = 0;
        HalvAPI_EndInit(m_shm, &status);
    }
    // The manager's close: the bus sees the semaphore set go and the stop event.
    void Close() {
        if (m_shm == nullptr)
            return;
        HalvSem_Delete(Block().semId);
        HalvSHM_Unmap(HalvAPI_ResetSHM(m_shm));
        m_shm = nullptr;
        HalvAPI_SendStopEvent();
        HalvAPI_Close(true);
    }
    ~FakeTool() { Close(); }

private:
    char* m_shm = nullptr;
};

TEST_F(BusProgramTest, ASignalStopsTheRunWithinOneHandShake) {
    struct Case {
        int signal;
        const char* busStep;  // 100000 with a tool step of 0.001: the tool runs freely, no hand-shake comes
        const char* name;
    };
    for (const Case& c :
         {Case{SIGTERM, "0.001", "term"}, Case{SIGINT, "100000", "int"}, Case{SIGHUP, "0.001", "hup"}}) {
        SCOPED_TRACE(c.name);
        const std::string bus = std::string("bus-") + c.name;
        const std::string tool = std::string("tool-") + c.name;
        const pid_t busPid = StartBus({"--step", c.busStep, "--stop", "1000000", "--timeout", "60"}, bus);
        ASSERT_TRUE(WaitForBus(bus)) << testsupport::ReadFile(Path(bus + ".err"));
        const pid_t toolPid = StartTool(2, 0.001, 1000000000L, tool);
        ASSERT_TRUE(WaitForSteps(tool, 20)) << testsupport::ReadFile(Path(tool + ".out"));

        kill(busPid, c.signal);
        // Without the stop the run goes on for 10^9 steps.
        const std::optional<int> busStatus = Wait(busPid, 30);
        ASSERT_TRUE(busStatus) << "the bus went on after the signal";
        EXPECT_EQ(*busStatus, 1);
        EXPECT_THAT(testsupport::ReadFile(Path(bus + ".err")), HasSubstr("interrupted"));
        const std::optional<int> toolStatus = Wait(toolPid, 30);
        ASSERT_TRUE(toolStatus);
        EXPECT_EQ(*toolStatus, 0);
        // The stop time, not a bus that vanished under the tool (4).
        EXPECT_THAT(testsupport::ReadFile(Path(tool + ".out")),
                    HasSubstr("\nCo-simulation has been stopped (1).\ntool done"));
    }
}

// The tool has handed control to the bus, and the bus has not yet taken it, when the signal comes
// (the bus is held stopped meanwhile): the bus answers that hand-shake and hands the stop.
TEST_F(BusProgramTest, ASignalWhileTheToolWaitsInAHandShakeIsAnsweredWithTheStop) {
    constexpr int64_t TEN_SECONDS_NS = int64_t{10} * 1000 * 1000 * 1000;
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string name = "bus-" + std::to_string(signal);
        const pid_t bus = StartBus({"--step", "1", "--stop", "1000", "--timeout", "60"}, name);
        ASSERT_TRUE(WaitForBus(name));
        FakeTool tool;
        ASSERT_TRUE(tool.Join());
        ASSERT_NE(AppendOutput(tool.Shm(), "out"), nullptr);
        tool.EndInit();
        WaitForConnectionLine(name);

        ASSERT_TRUE(Hold(bus));
        const int32_t sem = tool.Block().semId;
        ASSERT_EQ(HalvSem_Unlock(sem, SEM_TO_BUS), 0);
        kill(bus, signal);
        kill(bus, SIGCONT);
        ASSERT_EQ(WaitSemaphore(sem, SEM_FROM_BUS, TEN_SECONDS_NS), SemWait::Taken)
            << "the hand-shake under way when the signal came was not answered";
        // A bus that had taken the hand-shake before the signal was seen answers it as usual and
        // hands the stop at the next.
        if (HalvAPI_GetImposedTime(tool.Shm()) != IMPOSED_STOPPED) {
            ASSERT_EQ(HalvSem_Unlock(sem, SEM_TO_BUS), 0);
            ASSERT_EQ(WaitSemaphore(sem, SEM_FROM_BUS, TEN_SECONDS_NS), SemWait::Taken)
                << "the hand-shake after the signal was not answered";
        }
        EXPECT_EQ(HalvAPI_GetImposedTime(tool.Shm()), IMPOSED_STOPPED);

        tool.Close();
        EXPECT_EQ(Wait(bus, 30), std::optional<int>(1));
        EXPECT_THAT(testsupport::ReadFile(Path(name + ".err")), HasSubstr("interrupted after "));
    }
}

TEST_F(BusProgramTest, WhatABusAndItsToolKilledTogetherLeaveIsRemovedByTheNextBus) {
    const pid_t busPid = StartBus({"--step", "0.001", "--stop", "1000000"});
    const std::optional<BusIds> killed = WaitForBus();
    ASSERT_TRUE(killed);
    const pid_t toolPid = StartTool(2, 0.001, 1000000000L);
    ASSERT_TRUE(WaitForSteps("tool", 20));
    KillAndReap(busPid);
    KillAndReap(toolPid);
    ASSERT_TRUE(IpcObjectExists("sem", killed->sem)) << "nothing was left to remove";
    // The tool's block was marked for removal while both lived: it went with the last of them.
    EXPECT_FALSE(IpcObjectExists("shm", killed->toolShm)) << "the tool's block outlived both processes";

    const pid_t next = StartBus({}, "next");
    ASSERT_TRUE(WaitForBus("next")) << testsupport::ReadFile(Path("next.err"));
    EXPECT_THAT(testsupport::ReadFile(Path("next.out")), HasSubstr("removed what the ended bus"));
    ExpectNothingLeft(*killed);

    kill(next, SIGTERM);
    EXPECT_EQ(Wait(next, 30), std::optional<int>(1));
}

// The bus killed while the tool runs, either before the bus has noticed the tool's join (it is held
// stopped from before the join until it is killed) or during the hand-shakes: the tool's close
// leaves nothing behind, and no later bus is needed.
TEST_F(BusProgramTest, ABusKilledAfterTheToolJoinedLeavesNothingOnceTheToolHasClosed) {
    for (const bool heldBeforeTheJoin : {true, false}) {
        SCOPED_TRACE(heldBeforeTheJoin ? "held before the join" : "during the hand-shakes");
        const std::string name = heldBeforeTheJoin ? "held" : "running";
        const pid_t busPid = StartBus({"--step", "0.001", "--stop", "1000000"}, "bus-" + name);
        const std::optional<BusIds> ids = WaitForBus("bus-" + name);
        ASSERT_TRUE(ids);
        if (heldBeforeTheJoin) {
            ASSERT_TRUE(Hold(busPid));
        }
        const pid_t toolPid = StartTool(2, 0.001, 1000000000L, "tool-" + name);
        if (heldBeforeTheJoin) {
            ASSERT_TRUE(WaitForHandShakeUnderWay(ids->sem))
                << testsupport::ReadFile(Path("tool-" + name + ".out"));
        } else {
            ASSERT_TRUE(WaitForSteps("tool-" + name, 20));
        }
        KillAndReap(busPid);

        EXPECT_EQ(Wait(toolPid, 30), std::optional<int>(0));
        EXPECT_THAT(testsupport::ReadFile(Path("tool-" + name + ".out")),
                    HasSubstr("\nCo-simulation has been stopped (4).\ntool done"));
        EXPECT_FALSE(SegmentUnderKey(m_key));
        ExpectNothingLeft(*ids);
    }
}

// A tool that has ended is not waited for while its parent has not collected it: the bus says so
// well within its time-out, whether the tool had connected or not.
TEST_F(BusProgramTest, AToolThatEndedIsSeenAtOnceThoughItsParentHasNotCollectedIt) {
    struct Case {
        const char* name;
        bool connects;
        const char* said;
    };
    for (const Case& c : {Case{"joined", false, "the tool ended before it connected"},
                          Case{"running", true, "the tool ended after "}}) {
        SCOPED_TRACE(c.name);
        const std::string bus = std::string("bus-") + c.name;
        const pid_t busPid = StartBus({"--step", "0.001", "--stop", "1000000", "--timeout", "30"}, bus);
        ASSERT_TRUE(WaitForBus(bus));
        pid_t toolPid = 0;
        if (c.connects) {
            toolPid = StartTool(2, 0.001, 1000000000L, std::string("tool-") + c.name);
            ASSERT_TRUE(WaitForSteps(std::string("tool-") + c.name, 20));
            kill(toolPid, SIGKILL);
        } else {
            // Joins the run and ends without a word.
            toolPid = fork();
            if (toolPid == 0)
                _exit(toolside::Join() != nullptr ? 0 : 1);
            m_running.push_back(toolPid);
        }
        // The tool is left uncollected while the bus decides.
        const std::optional<int> status = Wait(busPid, 10);
        ASSERT_TRUE(status) << "the bus waited for a tool that had ended";
        EXPECT_EQ(*status, 1);
        EXPECT_THAT(testsupport::ReadFile(Path(bus + ".err")), HasSubstr(c.said));
        KillAndReap(toolPid);
    }
}

// The record goes to a device that takes nothing. A short run fails at the last flush; a long one
// at its writes, said at once while the run goes on. Either way the tool runs to its stop and the
// bus says once why the run failed.
TEST_F(BusProgramTest, ARecordThatCannotBeWrittenDuringTheRunFailsTheRun) {
    const std::string said = "cannot write '/dev/full': " + std::string(std::strerror(ENOSPC)) + "\n";
    for (const bool endless : {false, true}) {
        SCOPED_TRACE(endless ? "a run that goes on" : "a short run");
        const std::string bus = endless ? "bus-endless" : "bus-short";
        const std::string tool = endless ? "tool-endless" : "tool-short";
        const pid_t busPid =
            StartBus({"--csv", "/dev/full", "--step", "0.001", "--stop", endless ? "1000000" : "0.005"}, bus);
        ASSERT_TRUE(WaitForBus(bus));
        const pid_t toolPid = StartTool(2, 0.001, 1000000000L, tool);
        if (endless) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (testsupport::ReadFile(Path(bus + ".err")).find(said) == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_THAT(testsupport::ReadFile(Path(bus + ".err")), HasSubstr(said));
            const std::size_t steps = Lines(testsupport::ReadFile(Path(tool + ".log"))).size();
            EXPECT_TRUE(WaitForSteps(tool, steps + 100)) << "the run did not go on";
            kill(busPid, SIGTERM);
        }
        EXPECT_EQ(Wait(toolPid, 60), std::optional<int>(0));
        EXPECT_THAT(testsupport::ReadFile(Path(tool + ".out")),
                    HasSubstr("\nCo-simulation has been stopped (1).\ntool done "));
        EXPECT_EQ(Wait(busPid, 60), std::optional<int>(1));
        const std::string err = testsupport::ReadFile(Path(bus + ".err"));
        EXPECT_THAT(err, HasSubstr("halvoro-bus: error: " + said));
        EXPECT_EQ(err.find(said), err.rfind(said)) << "said more than once";
        EXPECT_THAT(testsupport::ReadFile(Path(bus + ".out")), Not(HasSubstr("run stopped")));
    }
}

TEST_F(BusProgramTest, ARecordThatCannotBeWrittenFailsBeforeTheBusIsAnnounced) {
    const std::string csv = Path("missing-folder/run.csv");
    const pid_t bus = StartBus({"--csv", csv, "--timeout", "5"});
    const std::optional<int> status = Wait(bus, 30);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_THAT(testsupport::ReadFile(Path("bus.err")), HasSubstr("cannot write '" + csv + "': "));
    EXPECT_THAT(testsupport::ReadFile(Path("bus.out")), Not(HasSubstr("ready")));
}

TEST_F(BusProgramTest, OptionsThatWouldImposeANegativeTimeAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"--start", "-4", "--step", "1"},      // -3.0, the stop
        {"--start", "-3", "--step", "1"},      // -2.0, outside the co-simulation
        {"--start", "-2.5", "--step", "0.5"},  // -2.0 at the first hand-shake
        {"--start", "-10", "--stop", "-5", "--step", "1"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1]);
        std::vector<std::string> withTimeout = args;
        withTimeout.insert(withTimeout.end(), {"--timeout", "1"});
        const pid_t bus = StartBus(withTimeout);
        EXPECT_EQ(Wait(bus, 30), std::optional<int>(2));
        EXPECT_THAT(testsupport::ReadFile(Path("bus.err")), HasSubstr("negative"));
        EXPECT_THAT(testsupport::ReadFile(Path("bus.out")), Not(HasSubstr("ready")));
    }
}

TEST_F(BusProgramTest, TextsThatTheToolLeavesWithoutAnEndAreReadWithinTheirFields) {
    const pid_t bus = StartBus({});
    ASSERT_TRUE(WaitForBus());
    FakeTool tool;
    ASSERT_TRUE(tool.Join());
    ASSERT_NE(AppendOutput(tool.Shm(), "out"), nullptr);

    // Every byte from the IXD name to the end of the mapping is a letter: no text ends.
    ToolBlock& block = tool.Block();
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t mapped = (sizeof(ToolBlock) + page - 1) / page * page;
    char* ixd = reinterpret_cast<char*>(&block.ixd);
    std::memset(ixd, 'X', mapped - offsetof(ToolBlock, ixd));
    std::memset(block.ixd.name, 'N', sizeof block.ixd.name);
    std::memset(block.ixd.version, 'V', sizeof block.ixd.version);
    block.portCount = 1;
    block.ports[0].dir = HLVR_PORT_OUT;
    block.ports[0].type = HLVR_TYPE_DOUBLE;
    std::memset(block.ports[0].name, 'P', sizeof block.ports[0].name);
    tool.EndInit();

    WaitForConnectionLine();
    tool.Close();
    const std::optional<int> status = Wait(bus, 30);
    ASSERT_TRUE(status) << "the bus hangs";
    EXPECT_EQ(*status, 1);
    EXPECT_THAT(testsupport::ReadFile(Path("bus.out")),
                HasSubstr("connected: ixd '" + std::string(NAME_SIZE, 'N') + "' version '" +
                          std::string(VERSION_SIZE, 'V') + "'; outputs: " + std::string(NAME_SIZE, 'P') +
                          "; inputs:\n"));
}

TEST_F(BusProgramTest, PortsUpToTheBusCapacityRunAndOneMoreRefusesTheConnection) {
    // Port k is an output when k is even: the last of 256 is the input i255.
    {
        const pid_t bus = StartBus({"--step", "0.01", "--stop", "0.05", "--input", "i255=const:7.5"});
        ASSERT_TRUE(WaitForBus());
        const pid_t tool = StartTool(MAX_PORTS, 0.01, 1000);
        EXPECT_EQ(Wait(tool, 60), std::optional<int>(0)) << testsupport::ReadFile(Path("tool.out"));
        EXPECT_EQ(Wait(bus, 60), std::optional<int>(0)) << testsupport::ReadFile(Path("bus.err"));
        EXPECT_THAT(testsupport::ReadFile(Path("tool.out")), HasSubstr("tool done steps=7 last=7.5\n"));
        EXPECT_THAT(testsupport::ReadFile(Path("bus.out")), HasSubstr(" o254; inputs: i1 "));
        EXPECT_THAT(testsupport::ReadFile(Path("bus.out")), HasSubstr(" i255\n"));
        EXPECT_THAT(testsupport::ReadFile(Path("bus.err")), Not(HasSubstr("warning")));
    }
    {
        const pid_t bus = StartBus({"--input", "i255=const:7.5"}, "bus257");
        ASSERT_TRUE(WaitForBus("bus257"));
        const pid_t tool = StartTool(MAX_PORTS + 1, 0.01, 1000, "tool257");
        EXPECT_EQ(Wait(tool, 60), std::optional<int>(3));
        EXPECT_EQ(testsupport::ReadFile(Path("tool257.out")),
                  "WARNING CarSim interface: Halvoro 'HalvAPI_EndInit' method failed. Error code = -1.\n"
                  "ERROR   CarSim interface: Only the synchronized mode is allowed to communicate with the "
                  "co-simulation bus.\n"
                  "\nIf you want to run a co-simulation, please check if Halvoro is running before starting "
                  "CarSim!\ninitialize failed\n");
        EXPECT_EQ(Wait(bus, 60), std::optional<int>(1));
        EXPECT_THAT(testsupport::ReadFile(Path("bus257.err")),
                    HasSubstr("the tool announced more than the 256 ports the bus carries"));
    }
}

// What the tool reads is what the signal gives at the tool's time, bit for bit, whether the value
// changes at every hand-shake or stays the same.
TEST_F(BusProgramTest, TheToolReadsEachInputAsItsSignalGivesIt) {
    struct Case {
        const char* signal;
        const char* last;  // the input the tool read at its last hand-shake, at time 0.05
    };
    const Case cases[] = {
        {"const:7.5", "last=7.5\n"},
        {"const:-0", "last=-0\n"},  // not taken for the 0.0 that the input held before
        {"ramp:1:100", "last=6\n"},
        {"sine:2:5", "last=2\n"},  // 2 sin(2 pi 5 0.05)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        const std::string name = std::string("bus-") + c.signal;
        const pid_t bus = StartBus({"--step", "0.01", "--stop", "0.05", "--input", std::string("i1=") + c.signal}, name);
        ASSERT_TRUE(WaitForBus(name));
        const pid_t tool = StartTool(2, 0.01, 1000, "tool-" + name);
        EXPECT_EQ(Wait(tool, 60), std::optional<int>(0));
        EXPECT_EQ(Wait(bus, 60), std::optional<int>(0)) << testsupport::ReadFile(Path(name + ".err"));
        EXPECT_THAT(testsupport::ReadFile(Path("tool-" + name + ".out")), HasSubstr(c.last));
    }
}

TEST_F(BusProgramTest, TheRecordIsWrittenAfterTheToolIsHandedBack) {
    // The record is a pipe that is full until the test reads it: a bus that writes its line
    // before the hand-back blocks with the tool waiting.
    const std::string fifo = Path("record.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    const std::string junk(4096, 'j');
    while (write(filler, junk.data(), junk.size()) > 0) {
    }
    close(filler);

    const pid_t bus = StartBus({"--csv", fifo, "--step", "1", "--stop", "3"});
    ASSERT_TRUE(WaitForBus());
    FakeTool tool;
    ASSERT_TRUE(tool.Join());
    // 256 outputs of 0.1 make a line longer than the bus's stream buffer.
    std::vector<char*> ports;
    for (int k = 0; k < MAX_PORTS; ++k) ports.push_back(AppendOutput(tool.Shm(), "o" + std::to_string(k)));
    for (char* port : ports) {
        double value = 0.1;
        ASSERT_EQ(HalvAPI_ExtWriteData(port, &value), 0);
    }
    tool.EndInit();

    const int32_t sem = tool.Block().semId;
    ASSERT_EQ(HalvSem_Unlock(sem, SEM_TO_BUS), 0);
    EXPECT_EQ(WaitSemaphore(sem, SEM_FROM_BUS, int64_t{10} * 1000 * 1000 * 1000), SemWait::Taken)
        << "the tool was not handed back while the record could not be written";

    // Let the bus write, and end the run.
    tool.Close();
    std::string record;
    const auto drain = [&] {
        char buffer[65536];
        ssize_t got = 0;
        while ((got = read(reader, buffer, sizeof buffer)) > 0)
            record.append(buffer, static_cast<std::size_t>(got));
    };
    std::optional<int> status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!status && std::chrono::steady_clock::now() < deadline) {
        drain();
        int raw = 0;
        if (waitpid(bus, &raw, WNOHANG) == bus) {
            m_running.erase(std::remove(m_running.begin(), m_running.end(), bus), m_running.end());
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    drain();
    close(reader);
    ASSERT_TRUE(status) << "the bus hangs";
    EXPECT_EQ(*status, 1);
    // The hand-shake's line is whole: its time and the 256 values.
    std::string line = "\n0";
    for (int k = 0; k < MAX_PORTS; ++k) line += ",0.10000000000000001";
    EXPECT_NE(record.find(line + "\n"), std::string::npos) << record.substr(record.find_first_not_of('j'));
}

}  // namespace

// The manager saves its interface description after it has connected; the bus names it as saved,
// not as it was at the moment of the connection.
TEST_F(BusProgramTest, TheConnectionLineNamesTheInterfaceDescriptionTheToolSavesAfterConnecting) {
    const pid_t bus = StartBus({});
    ASSERT_TRUE(WaitForBus());
    FakeTool tool;
    ASSERT_TRUE(tool.Join());
    ASSERT_NE(AppendOutput(tool.Shm(), "out"), nullptr);
    tool.EndInit();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    void* ixd = HalvAPI_InitIXD("Model_late", 210);
    ASSERT_NE(ixd, nullptr);
    HalvAPI_SetSaveIXD(ixd);
    HalvAPI_SetVersionIXD(ixd, "2016.1");
    EXPECT_EQ(HalvAPI_SaveIXD(ixd), 0);
    HalvAPI_DeleteIXD(ixd);

    WaitForConnectionLine();
    tool.Close();
    const std::optional<int> status = Wait(bus, 30);
    ASSERT_TRUE(status) << "the bus hangs";
    EXPECT_THAT(testsupport::ReadFile(Path("bus.out")),
                HasSubstr("connected: ixd 'Model_late' version '2016.1'; outputs: out; inputs:\n"));
}
