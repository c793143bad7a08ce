// The solver program against the bus, in separate processes: the solver program, the bridge, the
// manager and the solver stand-in of this build (32-bit in the 32-bit build) and the 64-bit
// halvoro-bus. The bus feeds the solver's import variable and records its exports.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CarSim_Halvoro_v2016.h"
#include "ChildRun.h"
#include "HalvoroManager.h"
#include "IpcLeftovers.h"
#include "TestSupport.h"

namespace {

using testsupport::CountOf;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<double> Fields(const std::string& line) {
    std::vector<double> numbers;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, ',');) {
        numbers.push_back(std::stod(field));
    }
    return numbers;
}


class SolverCoupledRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        m_key = 0x51000000 | ((getpid() & 0xffff) << 8) | (counter++ & 0xff);
        WriteFile(m_dir.File("empty"), "");
    }

    void TearDown() override {
        if (m_bus > 0) {
            kill(m_bus, SIGTERM);
            testsupport::WaitForProgram(m_bus, 10);
        }
    }

    // Starts the bus and waits until it has announced itself; fills the ids of its objects.
    void StartBus(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {
            HALVORO_BUS_PROGRAM, "--key", std::to_string(m_key), "--csv", m_dir.File("run.csv"),
            "--timeout",         "60"};
        argv.insert(argv.end(), options.begin(), options.end());
        m_bus = testsupport::StartProgram(argv, {}, m_dir.File("empty"), m_dir.File("bus.out"),
                                          m_dir.File("bus.err"));
        for (int i = 0; i < 3000; ++i) {
            const std::string out = ReadFile(m_dir.File("bus.out"));
            const auto ready = out.find("ready key=");
            if (ready != std::string::npos && out.find('\n', ready) != std::string::npos) {
                ASSERT_EQ(3, std::sscanf(out.c_str() + ready, "ready key=%*x bus-shm=%d tool-shm=%d sem=%d",
                                         &m_busShm, &m_toolShm, &m_sem))
                    << out;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the bus did not announce itself: " << ReadFile(m_dir.File("bus.err"));
    }

    // LoadAndRun on the simfile in a child process connected to this test's bus, with the solver's
    // trace in "trace"; what `observe` says of the manager afterwards goes to "observed".
    testsupport::ChildOutcome RunInChild(const std::string& simfile,
                                         const std::function<std::string(HalvoroManager&)>& observe) {
        return testsupport::RunInChild(m_dir, "", [&]() {
            setenv("VS_SOLVER_TRACE", m_dir.File("trace").c_str(), 1);
            setenv("HALVORO_BUS_KEY", std::to_string(m_key).c_str(), 1);
            std::vector<char> name(simfile.begin(), simfile.end());
            name.push_back('\0');
            HalvoroManager& manager = HalvoroManager::Instance();
            const int result = CarSim_Halvoro_v2016().LoadAndRun(name.data(), manager);
            WriteFile(m_dir.File("observed"), observe(manager));
            return result;
        });
    }

    static std::string Connection(HalvoroManager& manager) {
        return manager.isInitialisationSucceed() ? "connected" : "not connected";
    }

    std::optional<int> WaitForBus() {
        const std::optional<int> status = testsupport::WaitForProgram(m_bus, 60);
        m_bus = 0;
        return status;
    }

    std::string Simfile(const std::string& lines) {
        const std::string simfile = m_dir.File("run.sim");
        WriteFile(simfile, std::string("DLLFILE ") + VS_SOLVER_LIBRARY +
                               "\nTSTART 0\nTSTEP 0.001\nECHOFILE " + m_dir.File("run_echo.par") + "\n" +
                               lines);
        return simfile;
    }

    TempDir m_dir;
    int32_t m_key = 0;
    pid_t m_bus = 0;
    int m_busShm = -1, m_toolShm = -1, m_sem = -1;
};

// A run of more than 1000 solver steps: the bus's steering reaches the solver's import variable,
// the vehicle turns, and the exports reach the bus's record. The bus ends the run; the solver
// program ends normally and nothing of the bus stays behind.
TEST_F(SolverCoupledRunTest, SolverProgramRunsInStepWithTheBus) {
    StartBus({"--step", "0.01", "--stop", "1.0", "--input", "IMP_STEER_SW=ramp:0:60"});
    const std::string simfile =
        Simfile("TSTOP 1.5\nEXPORT Xo\nEXPORT Yaw\nEXPORT Vx\nEXPORT Steer_SW\nIMPORT STEER_SW\n");

    std::vector<std::string> argv;
    if (std::string(CARSIM_TEST_EMULATOR).size() > 0) {
        argv.push_back(CARSIM_TEST_EMULATOR);
    }
    argv.push_back(CARSIM_SOLVER_PROGRAM);
    argv.push_back(simfile);
    const pid_t solver = testsupport::StartProgram(
        argv, {{"HALVORO_BUS_KEY", std::to_string(m_key)}, {"VS_SOLVER_TRACE", m_dir.File("trace")}},
        m_dir.File("empty"), m_dir.File("solver.out"), m_dir.File("solver.err"));
    const std::optional<int> result = testsupport::WaitForProgram(solver, 300);
    const std::string out = ReadFile(m_dir.File("solver.out"));
    ASSERT_TRUE(result.has_value()) << out;
    EXPECT_EQ(1, *result) << out << ReadFile(m_dir.File("solver.err"));
    EXPECT_EQ(0, *WaitForBus()) << ReadFile(m_dir.File("bus.err"));
    EXPECT_NE(std::string::npos, ReadFile(m_dir.File("bus.out")).find("run stopped after 101 hand-shakes"));

    // The bus stopped the run: the step ended the solver run without echo, then the usual end.
    EXPECT_EQ(0, CountOf(out, "please check if Halvoro is running"));
    EXPECT_EQ(1, CountOf(out, "\nCo-simulation has been stopped (1)."));
    const std::string trace = ReadFile(m_dir.File("trace"));
    EXPECT_GE(CountOf(trace, "vs_integrate "), 1000);
    EXPECT_EQ(1, CountOf(trace, " no-echo\n"));
    EXPECT_NE(std::string::npos, trace.find(" echo\nvs_free_all\nvs_opt_pause\nunloaded\n")) << trace;
    // The end of the run gets the time of the last calculation call, the one of the failed step.
    double stoppedAt = 0.0, endedAt = 0.0;
    const auto stop = trace.find("vs_terminate ");
    ASSERT_NE(std::string::npos, stop);
    ASSERT_EQ(2, std::sscanf(trace.c_str() + stop, "vs_terminate %lf no-echo\nvs_terminate %lf echo",
                             &stoppedAt, &endedAt))
        << trace;
    EXPECT_EQ(stoppedAt, endedAt);
    EXPECT_NEAR(1.0, stoppedAt, 0.0025);

    const std::vector<std::string> rows = Lines(ReadFile(m_dir.File("run.csv")));
    ASSERT_EQ(102u, rows.size());
    EXPECT_EQ("time,Xo,Yaw,Vx,Steer_SW", rows[0]);
    std::vector<double> previous = Fields(rows[1]);
    EXPECT_EQ(0.0, previous[4]);  // no input before the first hand-shake
    for (std::size_t i = 2; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]);
        const std::vector<double> row = Fields(rows[i]);
        ASSERT_EQ(5u, row.size());
        EXPECT_GT(row[0], previous[0]);
        EXPECT_GT(row[1], previous[1]);                 // the vehicle moves on
        EXPECT_NEAR(60.0, row[3], 1e-9);                // at constant speed
        EXPECT_NEAR(60.0 * previous[0], row[4], 1e-9);  // steering as the bus gave it
        EXPECT_GE(row[2], previous[2]);                 // and turns towards it
        previous = row;
    }
    EXPECT_GT(previous[2], 1.0);

    for (const auto& [table, id] :
         {std::pair<const char*, int>{"shm", m_busShm}, {"shm", m_toolShm}, {"sem", m_sem}}) {
        EXPECT_FALSE(IpcObjectExists(table, id)) << table << " " << id;
    }
}

// A run that the bus stops ends with the manager's close inside LoadAndRun: by the time it returns,
// the bus's semaphore has been deleted. Without the close the bus would keep it until the tool ends.
TEST_F(SolverCoupledRunTest, RunEndClosesTheBusConnectionBeforeLoadAndRunReturns) {
    StartBus({"--step", "0.01", "--stop", "0.05"});
    const std::string simfile = Simfile("TSTOP 1\nEXPORT Xo\nIMPORT STEER_SW\n");
    const int sem = m_sem;
    const testsupport::ChildOutcome run = RunInChild(simfile, [sem](HalvoroManager& manager) {
        return Connection(manager) + (IpcObjectExists("sem", sem) ? " semaphore kept" : " semaphore deleted");
    });
    ASSERT_TRUE(run.finished) << run.out;
    EXPECT_EQ(1, run.status) << run.out << run.err;
    EXPECT_EQ(1, CountOf(run.out, "\nCo-simulation has been stopped (1)."));
    EXPECT_EQ("connected semaphore deleted", ReadFile(m_dir.File("observed")));
    EXPECT_NE(std::string::npos,
              ReadFile(m_dir.File("trace")).find(" echo\nvs_free_all\nvs_opt_pause\nunloaded\n"));
    EXPECT_EQ(0, *WaitForBus()) << ReadFile(m_dir.File("bus.err"));
}

// A run that is over as soon as the solver is initialised runs no step, even when connected, and
// closes the connection: the bus sees its tool close the run before the first hand-shake.
TEST_F(SolverCoupledRunTest, RunOverAtItsStartRunsNoStepAndCloses) {
    StartBus({"--step", "0.01", "--stop", "1.0"});
    const std::string simfile = Simfile("TSTOP 0\nEXPORT Xo\nIMPORT STEER_SW\n");
    const testsupport::ChildOutcome run = RunInChild(simfile, Connection);
    ASSERT_TRUE(run.finished) << run.out;
    EXPECT_EQ(1, run.status) << run.out << run.err;
    EXPECT_EQ("connected", ReadFile(m_dir.File("observed")));
    const std::string trace = ReadFile(m_dir.File("trace"));
    EXPECT_EQ(0, CountOf(trace, "vs_integrate"));
    EXPECT_NE(std::string::npos,
              trace.find("vs_terminate 0.000000 echo\nvs_free_all\nvs_opt_pause\nunloaded\n"))
        << trace;
    EXPECT_EQ(1, *WaitForBus());
    const std::string busReport = ReadFile(m_dir.File("bus.err"));
    EXPECT_NE(std::string::npos, busReport.find("the tool closed the run after 0 hand-shakes")) << busReport;
}

// An error in the third step: -4 at once, with the manager still connected and the solver neither
// terminated nor released.
TEST_F(SolverCoupledRunTest, SolverErrorInAStepReturnsMinusFourAndLeavesTheRunAsItIs) {
    StartBus({"--step", "0.01", "--stop", "1.0"});
    const std::string simfile = Simfile("TSTOP 1\nEXPORT Xo\nIMPORT STEER_SW\nFAULT_AT_STEP 3\n");
    const testsupport::ChildOutcome run = RunInChild(simfile, Connection);
    ASSERT_TRUE(run.finished) << run.out;
    EXPECT_EQ(-4, run.status) << run.out << run.err;
    EXPECT_EQ("connected", ReadFile(m_dir.File("observed")));
    const std::string trace = ReadFile(m_dir.File("trace"));
    EXPECT_EQ(3, CountOf(trace, "vs_integrate "));
    EXPECT_EQ(0, CountOf(trace, "vs_terminate"));
    EXPECT_EQ(0, CountOf(trace, "vs_free_all"));
    EXPECT_EQ(0, CountOf(trace, "unloaded"));
    // The bus sees its tool end without closing: a closed run would have sent the stop event.
    EXPECT_EQ(1, *WaitForBus());
    const std::string busReport = ReadFile(m_dir.File("bus.err"));
    EXPECT_NE(std::string::npos, busReport.find("the tool ended after ")) << busReport;
    EXPECT_EQ(0, CountOf(busReport, "closed the run")) << busReport;
}

}  // namespace
