// The client library against a bus that the test plays itself and makes hostile or broken: every
// block is checked before the tool trusts it, a refused block gives the error code and never a
// crash, one run takes one tool, and ports beyond the bus's capacity refuse the connection. The
// client runs in a child process, so that a crash shows as a failed case and each case meets the
// library's connection in its first state.

#include "BusLayout.h"
#include "ChildRun.h"
#include "FakeBus.h"
#include "HalvAPI.h"
#include "HalvIPC.h"
#include "HalvoroPortTypes.h"
#include "IpcLeftovers.h"
#include "IpcPrimitives.h"
#include "ToolSide.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace halvbus;

namespace {

using toolside::AppendOutput;

int32_t UniqueKey() {
    static int counter = 0;
    return 0x51000000 | ((getpid() & 0xFFFF) << 8) | (counter++ & 0xFF);
}

// The argument of semctl's SETVAL, which the caller declares.
union SemctlArgument {
    int val;
    semid_ds* buf;
    unsigned short* array;
};

// A process id that has certainly ended: a child that has been waited for.
int32_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<int32_t>(child);
}

// The manager's connection up to its ports: HalvAPI_Init's code when it is positive, otherwise
// HalvAPI_GetSHM's result, after one port was announced and the initialisation ended.
int ConnectLikeTheManager() {
    if (const int32_t init = HalvAPI_Init("Carsim", "x", false, false); init > 0)
        return init;
    int32_t shmId = 0;
    void* shm = nullptr;
    void* handle = nullptr;
    const int32_t result = HalvAPI_GetSHM(210, &shmId, &shm, &handle, true, HLVR_SHM_CREATOR_TOOL);
    HalvSHM_CloseId(handle);
    if (result >= 0) {
        char* block = HalvAPI_SetSHM(static_cast<char*>(shm));
        if (result == 0)
            HalvAPI_InitData(block, shmId);
        double value = 1.5;
        HalvAPI_ExtWriteData(AppendOutput(block, "out"), &value);
        int32_t status = 0;
        HalvAPI_EndInit(block, &status);
        HalvSHM_Unmap(HalvAPI_ResetSHM(block));
    }
    HalvAPI_Close(true);
    return result;
}

class HostileBusTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(setenv(KEY_VARIABLE, std::to_string(m_key).c_str(), 1), 0); }

    void TearDown() override {
        unsetenv(KEY_VARIABLE);
        EXPECT_FALSE(SegmentUnderKey(m_key));
        for (const auto& [table, id] : m_objects) {
            SCOPED_TRACE(std::string(table) + " " + std::to_string(id));
            EXPECT_FALSE(IpcObjectExists(table, id));
        }
    }

    // Every object of a fake bus is checked for removal at the end of the test.
    void Remember(const FakeBus& bus) {
        m_objects.push_back({"shm", bus.BusShmId()});
        m_objects.push_back({"shm", bus.ToolShmId()});
        m_objects.push_back({"sem", bus.SemId()});
    }

    testsupport::ChildOutcome InChild(const std::function<int()>& body, int timeoutSeconds = 60) {
        return testsupport::RunInChild(m_dir, "", body, timeoutSeconds);
    }

    testsupport::TempDir m_dir;
    int32_t m_key = UniqueKey();
    std::vector<std::pair<const char*, int32_t>> m_objects;
};

struct BusCase {
    const char* what;
    std::function<void(FakeBus&)> craft;
    int expected;
};

TEST_F(HostileBusTest, InitChecksTheBusBlockBeforeJoining) {
    const std::vector<BusCase> cases = {
        {"a ready bus", [](FakeBus&) {}, 0},
        {"a dead bus's block", [](FakeBus& bus) { bus.Bus().busPid = EndedProcess(); }, HLVR_INIT_BUS_GONE},
        {"a bus that has ended", [](FakeBus& bus) { bus.Bus().state = BUS_ENDED; }, HLVR_INIT_BUS_GONE},
        {"a bus still starting", [](FakeBus& bus) { bus.Bus().state = BUS_STARTING; }, HLVR_INIT_BUS_GONE},
        {"another magic", [](FakeBus& bus) { bus.Bus().magic = TOOL_MAGIC; }, HLVR_INIT_BAD_LAYOUT},
        {"another layout version", [](FakeBus& bus) { bus.Bus().layoutVersion = LAYOUT_VERSION + 1; },
         HLVR_INIT_BAD_LAYOUT},
        {"a run another tool has joined", [](FakeBus& bus) { bus.Bus().toolPid = CurrentProcess(); },
         HLVR_INIT_BUS_BUSY},
    };
    for (const BusCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBus bus(m_key);
        ASSERT_TRUE(bus.Made());
        Remember(bus);
        c.craft(bus);
        const auto outcome = InChild([] { return HalvAPI_Init("Carsim", "x", false, false); });
        ASSERT_TRUE(outcome.finished) << outcome.err;
        EXPECT_EQ(outcome.status, c.expected);
        // The run is taken only by a tool that joined it.
        if (c.expected == 0) {
            EXPECT_NE(bus.Bus().toolPid, 0);
        } else if (c.expected != HLVR_INIT_BUS_BUSY) {
            EXPECT_EQ(bus.Bus().toolPid, 0);
        }
    }
}

TEST_F(HostileBusTest, ABusBlockShorterThanTheLayoutIsRefused) {
    // Magic, version, pid and state fit; the ids the tool would go on with do not.
    FakeBus bus(m_key, 16);
    ASSERT_TRUE(bus.Made());
    Remember(bus);
    const auto outcome = InChild([] { return HalvAPI_Init("Carsim", "x", false, false); });
    ASSERT_TRUE(outcome.finished) << outcome.err;
    EXPECT_EQ(outcome.status, HLVR_INIT_BAD_LAYOUT);
}

struct ToolCase {
    const char* what;
    std::size_t toolSize;
    std::function<void(FakeBus&)> craft;
    int expected;
};

TEST_F(HostileBusTest, GetShmChecksTheToolBlockBeforeWritingToIt) {
    const std::size_t full = sizeof(ToolBlock);
    const auto initialised = [](FakeBus& bus, int32_t count) {
        bus.Tool().state = TOOL_INITIALISED;
        bus.Tool().portCount = count;
    };
    const std::vector<ToolCase> cases = {
        {"a fresh block", full, [](FakeBus&) {}, 0},
        {"a block a tool already filled", full, [&](FakeBus& bus) { initialised(bus, 3); }, 1},
        {"a full port table", full, [&](FakeBus& bus) { initialised(bus, MAX_PORTS); }, 1},
        {"a segment shorter than the layout", 4096, [](FakeBus&) {}, HLVR_SHM_BAD_BLOCK},
        {"a negative port count", full, [&](FakeBus& bus) { initialised(bus, -100000); }, HLVR_SHM_BAD_BLOCK},
        {"a port count past the table", full, [&](FakeBus& bus) { initialised(bus, MAX_PORTS + 1); },
         HLVR_SHM_BAD_BLOCK},
        {"another magic", full, [](FakeBus& bus) { bus.Tool().magic = BUS_MAGIC; }, HLVR_SHM_BAD_BLOCK},
        {"another tool's block", full, [](FakeBus& bus) { bus.Tool().toolId = 211; }, HLVR_SHM_BAD_BLOCK},
        {"an unknown state", full, [](FakeBus& bus) { bus.Tool().state = 9; }, HLVR_SHM_BAD_BLOCK},
        {"a semaphore set not the bus's", full, [](FakeBus& bus) { bus.Tool().semId = bus.SemId() + 1; },
         HLVR_SHM_BAD_BLOCK},
        {"the bus block named as the tool's", full,
         [](FakeBus& bus) { bus.Bus().toolShmId = bus.BusShmId(); }, HLVR_SHM_BAD_BLOCK},
        {"a segment that does not exist", full, [](FakeBus& bus) { bus.Bus().toolShmId = 0x7FFFFFF0; },
         HLVR_SHM_ATTACH_FAILED},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBus bus(m_key, sizeof(BusBlock), c.toolSize);
        ASSERT_TRUE(bus.Made());
        Remember(bus);
        c.craft(bus);
        const auto outcome = InChild(ConnectLikeTheManager);
        ASSERT_TRUE(outcome.finished) << "the tool crashed; " << outcome.err;
        EXPECT_EQ(outcome.status, c.expected);
    }
}

TEST_F(HostileBusTest, APortCountThatTheBusChangesLaterIsCheckedAtEveryPort) {
    FakeBus bus(m_key);
    ASSERT_TRUE(bus.Made());
    Remember(bus);
    const auto outcome = InChild([] {
        char* block = toolside::Join();
        if (block == nullptr)
            return 10;
        auto* tool = reinterpret_cast<ToolBlock*>(block);
        // What a hostile bus writes after the checks on attach.
        for (const int32_t count : {-100000, -1, MAX_PORTS, MAX_PORTS + 1000}) {
            tool->portCount = count;
            std::printf("%d:%s ", count, AppendOutput(block, "out") == nullptr ? "refused" : "appended");
        }
        tool->portCount = 0;
        std::printf("0:%s", AppendOutput(block, "out") == nullptr ? "refused" : "appended");
        return 0;
    });
    ASSERT_TRUE(outcome.finished) << "the tool crashed; " << outcome.err;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "-100000:refused -1:refused 256:refused 1256:refused 0:appended");
}

TEST_F(HostileBusTest, PortsBeyondTheBusCapacityRefuseTheConnection) {
    struct Expected {
        int ports;
        const char* result;
    };
    for (const Expected& c : {Expected{MAX_PORTS, "handles=256 end=0 status=0 state=3 imposed=0"},
                              Expected{MAX_PORTS + 1, "handles=256 end=-1 status=-1 state=4 imposed=-3"}}) {
        SCOPED_TRACE(c.ports);
        FakeBus bus(m_key);
        ASSERT_TRUE(bus.Made());
        Remember(bus);
        const auto outcome = InChild([&c] {
            char* block = toolside::Join();
            if (block == nullptr)
                return 10;
            int handles = 0;
            for (int k = 0; k < c.ports; ++k)
                handles += AppendOutput(block, "o" + std::to_string(k)) != nullptr;
            int32_t status = 99;
            const int32_t end = HalvAPI_EndInit(block, &status);
            std::printf("handles=%d end=%d status=%d state=%d imposed=%g", handles, end, status,
                        reinterpret_cast<ToolBlock*>(block)->state, HalvAPI_GetImposedTime(block));
            return 0;
        });
        ASSERT_TRUE(outcome.finished) << outcome.err;
        EXPECT_EQ(outcome.out, c.result);
        // The bus reads the same state from the block.
        EXPECT_EQ(bus.Tool().state, c.ports > MAX_PORTS ? TOOL_REFUSED : TOOL_CONNECTED);
    }
}

TEST_F(HostileBusTest, APortsValueIsWhereTheBusReadsAndWritesIt) {
    FakeBus bus(m_key);
    ASSERT_TRUE(bus.Made());
    Remember(bus);
    // What an earlier run left: a new port starts at 0.
    for (double& value : bus.Tool().values) value = 9.0;
    const auto outcome = InChild([] {
        char* block = toolside::Join();
        if (block == nullptr)
            return 10;
        std::string name = "b";
        tHLVRPortInfo input{};
        input.m_name = name.data();
        input.m_dir = HLVR_PORT_IN;
        input.m_type = HLVR_TYPE_DOUBLE;
        char* a = AppendOutput(block, "a");
        char* b = HalvAPI_AppendPort(block, &input);
        char* c = AppendOutput(block, "c");
        double first = 1.5;
        double third = 2.5;
        HalvAPI_ExtWriteData(a, &first);
        HalvAPI_ExtWriteData(c, &third);
        double before = -1.0;
        HalvAPI_ExtReadData(b, &before);
        // What the bus writes into an input at a hand-shake.
        reinterpret_cast<ToolBlock*>(block)->values[1] = 7.25;
        double after = -1.0;
        HalvAPI_ExtReadData(b, &after);
        std::printf("%g %g", before, after);
        return 0;
    });
    ASSERT_TRUE(outcome.finished) << "the tool crashed; " << outcome.err;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "0 7.25");
    const ToolBlock& tool = bus.Tool();
    ASSERT_EQ(tool.portCount, 3);
    EXPECT_EQ(tool.values[0], 1.5);
    EXPECT_EQ(tool.values[2], 2.5);
    EXPECT_EQ(tool.values[3], 9.0);
    // The descriptors are untouched by the values.
    EXPECT_STREQ(tool.ports[0].name, "a");
    EXPECT_STREQ(tool.ports[1].name, "b");
    EXPECT_STREQ(tool.ports[2].name, "c");
    EXPECT_EQ(tool.ports[0].dir, HLVR_PORT_OUT);
    EXPECT_EQ(tool.ports[1].dir, HLVR_PORT_IN);
    EXPECT_EQ(tool.ports[2].type, HLVR_TYPE_DOUBLE);
}

TEST_F(HostileBusTest, TwoToolsStartedTogetherNeverBothJoinTheRun) {
    FakeBus bus(m_key);
    ASSERT_TRUE(bus.Made());
    Remember(bus);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        bus.Bus().toolPid = 0;
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t tools[2];
        for (pid_t& tool : tools) {
            tool = fork();
            if (tool == 0) {
                char byte = 0;
                close(go[1]);
                // Both start when the test closes the pipe.
                const bool started = read(go[0], &byte, 1) == 0;
                _exit(started ? HalvAPI_Init("Carsim", "x", false, false) : 99);
            }
        }
        close(go[0]);
        close(go[1]);
        int joined = 0;
        int busy = 0;
        pid_t winner = 0;
        for (const pid_t tool : tools) {
            int status = 0;
            ASSERT_EQ(waitpid(tool, &status, 0), tool);
            ASSERT_TRUE(WIFEXITED(status));
            const int code = WEXITSTATUS(status);
            joined += code == 0;
            busy += code == HLVR_INIT_BUS_BUSY;
            if (code == 0)
                winner = tool;
        }
        EXPECT_EQ(joined, 1);
        EXPECT_EQ(busy, 1);
        EXPECT_EQ(bus.Bus().toolPid, winner);
    }
}

// A bus that marks itself alive with a plain SETVAL, which the kernel does not undo, and dies while
// the tool waits for it in a hand-shake. It is left uncollected meanwhile.
TEST_F(HostileBusTest, AToolWaitingForABusThatDiedHoldingItsMarkWithoutUndoGivesUp) {
    FakeBus bus(m_key);
    ASSERT_TRUE(bus.Made());
    Remember(bus);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t foreign = fork();
    if (foreign == 0) {
        SemctlArgument alive;
        alive.val = 1;
        const bool marked = semctl(bus.SemId(), SEM_BUS_ALIVE, SETVAL, alive) == 0;
        const char byte = marked ? 'm' : 'x';
        if (write(ready[1], &byte, 1) != 1 || !marked)
            _exit(1);
        for (;;) pause();
    }
    ASSERT_GT(foreign, 0);
    close(ready[1]);
    char byte = 0;
    const bool marked = read(ready[0], &byte, 1) == 1 && byte == 'm';
    close(ready[0]);
    bus.Bus().busPid = foreign;

    const auto outcome = InChild(
        [foreign, &bus] {
            char* block = toolside::Join();
            if (block == nullptr)
                return 10;
            const int32_t sem = HalvAPI_GetSemId(block);
            if (sem != bus.SemId() || HalvSem_Unlock(sem, SEM_TO_BUS) != 0)
                return 11;
            kill(foreign, SIGKILL);
            const auto start = std::chrono::steady_clock::now();
            const int32_t lock = HalvSem_Lock(sem, SEM_FROM_BUS);
            const double waited =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("lock=%d waited-long=%d", lock, waited > 10.0 ? 1 : 0);
            return 0;
        },
        15);
    kill(foreign, SIGKILL);
    waitpid(foreign, nullptr, 0);
    ASSERT_TRUE(marked);
    ASSERT_TRUE(outcome.finished) << "the tool waits for a dead bus";
    EXPECT_EQ(outcome.status, 0);
    // The wait slice is 0.1 s; the bound leaves room for a loaded host.
    EXPECT_EQ(outcome.out, "lock=-1 waited-long=0");
}

}  // namespace
