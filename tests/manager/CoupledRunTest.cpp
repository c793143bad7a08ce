// The manager against the stand-in bus, in two processes: the program halvoro-bus and a tool
// program built on the manager library (32-bit in the 32-bit build, against the 64-bit bus).

#include "ChildProcess.h"
#include "IpcLeftovers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using ::testing::HasSubstr;

const std::string HINT =
    "\nIf you want to run a co-simulation, please check if Halvoro is running before starting CarSim!";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::vector<double> Numbers(const std::string& line, char separator) {
    std::vector<double> numbers;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, separator);)
        if (!field.empty())
            numbers.push_back(std::stod(field));
    return numbers;
}

// Keys unique across the test processes that ctest runs side by side.
int32_t UniqueKey() {
    static int counter = 0;
    return 0x40000000 | ((getpid() & 0xFFFF) << 8) | (counter++ & 0xFF);
}

struct BusIds {
    int busShm = -1;
    int toolShm = -1;
    int sem = -1;
};

class CoupledRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access(HALVORO_BUS_PROGRAM, X_OK), 0)
            << HALVORO_BUS_PROGRAM
            << " is missing: the 32-bit build runs against the bus of the 64-bit build, "
            << "build the default preset first";
        ASSERT_FALSE(m_dir.Path().empty());
    }

    std::string Path(const std::string& name) const { return m_dir.Path() + "/" + name; }
    std::string KeyText() const {
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(m_key));
        return text;
    }

    std::unique_ptr<ChildProcess> StartBus(std::vector<std::string> args) {
        args.insert(args.begin(), {"--key", KeyText(), "--csv", Path("bus.csv"), "--timeout", "60"});
        return std::make_unique<ChildProcess>(HALVORO_BUS_PROGRAM, args, std::vector<std::string>{},
                                              Path("bus.out"), Path("bus.err"));
    }

    std::unique_ptr<ChildProcess> StartTool(double dt, long maxSteps) {
        char step[32];
        std::snprintf(step, sizeof step, "%.17g", dt);
        const std::string command = std::string(CARSIM_TEST_EMULATOR) + " " + COUPLED_TOOL;
        return std::make_unique<ChildProcess>(
            command, std::vector<std::string>{step, std::to_string(maxSteps), Path("tool.log")},
            std::vector<std::string>{"HALVORO_BUS_KEY=" + KeyText()}, Path("tool.out"), Path("tool.err"));
    }

    // Waits until the bus has announced itself and gives the ids of its objects.
    std::optional<BusIds> WaitForBus(const std::string& out = "bus.out") const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Only whole lines: the bus may be writing the last one while we read.
            const std::string text = ReadText(Path(out));
            for (const std::string& line : Lines(text.substr(0, text.rfind('\n') + 1))) {
                BusIds ids;
                unsigned key = 0;
                if (std::sscanf(line.c_str(), "halvoro-bus: ready key=0x%x bus-shm=%d tool-shm=%d sem=%d",
                                &key, &ids.busShm, &ids.toolShm, &ids.sem) == 4)
                    return ids;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    static void ExpectOwnerOnly(const BusIds& ids) {
        const auto shm = IpcObjects("shm");
        const auto sem = IpcObjects("sem");
        ASSERT_TRUE(shm.count(ids.busShm) && shm.count(ids.toolShm) && sem.count(ids.sem));
        EXPECT_EQ(shm.at(ids.busShm), 600);
        // 1000 is the kernel's mark of a segment removed while attached: the tool's block goes with
        // its last detach, whichever process ends first.
        EXPECT_EQ(shm.at(ids.toolShm), 1600);
        EXPECT_EQ(sem.at(ids.sem), 600);
    }

    static void ExpectNothingLeft(const BusIds& ids) {
        const auto shm = IpcObjects("shm");
        const auto sem = IpcObjects("sem");
        EXPECT_EQ(shm.count(ids.busShm), 0u);
        EXPECT_EQ(shm.count(ids.toolShm), 0u);
        EXPECT_EQ(sem.count(ids.sem), 0u);
    }

    TempDir m_dir;
    int32_t m_key = UniqueKey();
};

// Rows of the bus record and lines of the tool log, as numbers.
struct Row {
    double time;
    double count;
    double outTime;
};
struct Step {
    long k;
    double time;
    double inConst;
    double inRamp;
    bool ok;
};

TEST_F(CoupledRunTest, SynchronisedRunExchangesValuesAtEveryHandShakeAndStops) {
    const double dt = 0.001;
    auto bus = StartBus({"--step", "0.001", "--stop", "1.0", "--input", "in_const=const:2.5", "--input",
                         "in_ramp=ramp:1:-3"});
    const std::optional<BusIds> ids = WaitForBus();
    ASSERT_TRUE(ids) << ReadText(Path("bus.err"));
    ExpectOwnerOnly(*ids);

    auto tool = StartTool(dt, 100000);
    const std::optional<int> toolStatus = tool->Wait(240.0);
    ASSERT_TRUE(toolStatus) << "tool hangs";
    const std::optional<int> busStatus = bus->Wait(30.0);
    ASSERT_TRUE(busStatus) << "bus hangs";
    EXPECT_EQ(*toolStatus, 0) << ReadText(Path("tool.out")) << ReadText(Path("tool.err"));
    EXPECT_EQ(*busStatus, 0) << ReadText(Path("bus.err"));
    EXPECT_EQ(ReadText(Path("tool.out")), "\nCo-simulation has been stopped (1).\ntool done\n");

    const std::vector<std::string> csv = Lines(ReadText(Path("bus.csv")));
    ASSERT_GT(csv.size(), 1000u);
    EXPECT_EQ(csv[0], "time,out_count,out_time");
    std::vector<Row> rows;
    for (std::size_t i = 1; i < csv.size(); ++i) {
        const std::vector<double> n = Numbers(csv[i], ',');
        ASSERT_EQ(n.size(), 3u) << csv[i];
        rows.push_back({n[0], n[1], n[2]});
    }
    std::vector<Step> steps;
    for (const std::string& line : Lines(ReadText(Path("tool.log")))) {
        Step s{};
        int ok = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%ld %lf %lf %lf %d", &s.k, &s.time, &s.inConst, &s.inRamp, &ok),
                  5)
            << line;
        s.ok = ok == 1;
        steps.push_back(s);
    }
    ASSERT_GE(steps.size(), 1001u);
    // The run went through to the bus's stop time and ended on the step after the last hand-shake.
    EXPECT_FALSE(steps.back().ok);
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) ASSERT_TRUE(steps[i].ok) << "step " << i;
    EXPECT_GE(steps[steps.size() - 2].time, 1.0 - 1e-9);

    // Each hand-shake records the outputs the tool wrote in that step, at the time the tool had
    // recorded before it (the bus start time for the first).
    std::size_t row = 0;
    for (const Step& s : steps) {
        if (row < rows.size() && static_cast<long>(rows[row].count) == s.k) {
            const double handShakeTime = s.k == 0 ? 0.0 : static_cast<double>(s.k - 1) * dt;
            EXPECT_NEAR(rows[row].time, handShakeTime, 1e-12) << "step " << s.k;
            EXPECT_NEAR(rows[row].outTime, 2.0 * static_cast<double>(s.k) * dt + 1.0, 1e-12)
                << "step " << s.k;
            ++row;
        }
        if (!s.ok)
            break;
        // The inputs hold what the bus fed at the latest hand-shake.
        ASSERT_GT(row, 0u);
        EXPECT_EQ(s.inConst, 2.5) << "step " << s.k;
        EXPECT_NEAR(s.inRamp, 1.0 - 3.0 * rows[row - 1].time, 1e-12) << "step " << s.k;
    }
    EXPECT_EQ(row, rows.size()) << "every recorded row belongs to a step of the tool";
    EXPECT_THAT(ReadText(Path("bus.out")),
                HasSubstr("run stopped after " + std::to_string(rows.size()) + " hand-shakes"));
    EXPECT_THAT(ReadText(Path("bus.out")), HasSubstr("ixd 'Model_1.0__coupled' version '2016.1'; outputs: "
                                                     "out_count out_time; inputs: in_const in_ramp"));
    ExpectNothingLeft(*ids);
}

TEST_F(CoupledRunTest, KillingTheBusEndsTheToolsRunWithoutAHang) {
    auto bus = StartBus({"--step", "0.001", "--stop", "1000000"});
    const std::optional<BusIds> ids = WaitForBus();
    ASSERT_TRUE(ids) << ReadText(Path("bus.err"));
    auto tool = StartTool(0.001, 100000000);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Lines(ReadText(Path("tool.log"))).size() < 50 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(Lines(ReadText(Path("tool.log"))).size(), 50u) << ReadText(Path("tool.out"));

    bus->Kill(SIGKILL);
    ASSERT_TRUE(bus->Wait(10.0));
    // How soon the wait notices is the client library test's concern; here: no hang.
    const std::optional<int> toolStatus = tool->Wait(30.0);
    ASSERT_TRUE(toolStatus) << "the tool hangs after the bus died";
    EXPECT_EQ(*toolStatus, 0);
    EXPECT_EQ(ReadText(Path("tool.out")), "\nCo-simulation has been stopped (4).\ntool done\n");
    ExpectNothingLeft(*ids);
}

TEST_F(CoupledRunTest, ToolThatTheBusDoesNotRunWithRunsOutsideTheCoSimulation) {
    auto bus = StartBus({"--tool-id", "211"});
    const std::optional<BusIds> ids = WaitForBus();
    ASSERT_TRUE(ids) << ReadText(Path("bus.err"));
    auto tool = StartTool(0.01, 10);
    const std::optional<int> toolStatus = tool->Wait(60.0);
    ASSERT_TRUE(toolStatus);
    EXPECT_EQ(*toolStatus, 3);
    EXPECT_EQ(ReadText(Path("tool.out")),
              "INFO    CarSim interface: Simulation running out of the co-simulation environment.\n" + HINT +
                  "\ninitialize failed\n");
    const std::optional<int> busStatus = bus->Wait(30.0);
    ASSERT_TRUE(busStatus);
    EXPECT_EQ(*busStatus, 1);
    EXPECT_THAT(ReadText(Path("bus.err")), HasSubstr("the tool stopped without connecting"));
    ExpectNothingLeft(*ids);
}

TEST_F(CoupledRunTest, WithoutABusTheToolCannotConnect) {
    auto tool = StartTool(0.01, 10);
    const std::optional<int> toolStatus = tool->Wait(60.0);
    ASSERT_TRUE(toolStatus);
    EXPECT_EQ(*toolStatus, 3);
    EXPECT_EQ(ReadText(Path("tool.out")),
              "ERROR   CarSim interface: \nCannot connect to the Halvoro API. Error code: 1.\n" + HINT +
                  "\ninitialize failed\n");
}

TEST_F(CoupledRunTest, BusExplainsItsOptions) {
    ChildProcess help(HALVORO_BUS_PROGRAM, {"--help"}, {}, Path("help.out"), Path("help.err"));
    ASSERT_EQ(help.Wait(10.0), std::optional<int>(0));
    const std::string text = ReadText(Path("help.out"));
    for (const char* option :
         {"--key", "--tool-id", "--start", "--step", "--stop", "--input NAME=SIGNAL", "const:V",
          "ramp:V0:SLOPE", "sine:AMP:FREQ", "--csv", "--timeout", "HALVORO_BUS_KEY"})
        EXPECT_THAT(text, HasSubstr(option));

    ChildProcess bad(HALVORO_BUS_PROGRAM, {"--input", "x=square:1"}, {}, Path("bad.out"), Path("bad.err"));
    ASSERT_EQ(bad.Wait(10.0), std::optional<int>(2));
    EXPECT_THAT(ReadText(Path("bad.err")), HasSubstr("bad value 'x=square:1' for --input"));
    EXPECT_THAT(ReadText(Path("bad.err")), HasSubstr("Usage: halvoro-bus"));
}

TEST_F(CoupledRunTest, SecondBusUnderTheSameKeyIsRefused) {
    auto first = StartBus({});
    ASSERT_TRUE(WaitForBus());
    ChildProcess second(HALVORO_BUS_PROGRAM, {"--key", KeyText()}, {}, Path("second.out"),
                        Path("second.err"));
    ASSERT_EQ(second.Wait(10.0), std::optional<int>(1));
    EXPECT_THAT(ReadText(Path("second.err")), HasSubstr("cannot create the bus's shared memory"));
    first->Kill(SIGTERM);
    EXPECT_EQ(first->Wait(10.0), std::optional<int>(1));
}

TEST_F(CoupledRunTest, ObjectsOfAKilledBusAreRemovedByTheNextBusAndATerminatedBusCleansUp) {
    auto first = StartBus({});
    const std::optional<BusIds> stale = WaitForBus();
    ASSERT_TRUE(stale);
    first->Kill(SIGKILL);
    ASSERT_TRUE(first->Wait(10.0));

    ChildProcess second(HALVORO_BUS_PROGRAM, {"--key", KeyText()}, {}, Path("second.out"),
                        Path("second.err"));
    const std::optional<BusIds> ids = WaitForBus("second.out");
    ASSERT_TRUE(ids) << ReadText(Path("second.err"));
    EXPECT_THAT(ReadText(Path("second.out")), HasSubstr("removed what the ended bus"));
    ExpectNothingLeft(*stale);

    second.Kill(SIGTERM);
    EXPECT_EQ(second.Wait(10.0), std::optional<int>(1));
    EXPECT_THAT(ReadText(Path("second.err")), HasSubstr("interrupted"));
    ExpectNothingLeft(*ids);
}

}  // namespace
