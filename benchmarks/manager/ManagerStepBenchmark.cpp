// Cost of the manager's step, each against a baseline measured in the same run:
// - the step that does not hand over, at 1 to 256 ports, against the floor: the same copies through
//   the bus client library written as one loop, without the manager; both in processor time of the
//   stepping process, against a bus of their own;
// - the step that hand-shakes with halvoro-bus, against a raw System V semaphore round trip
//   between two processes, measured in alternating blocks in the same process so that both meet
//   the same load of the host; both in wall-clock time. The same for the floor's hand-shake, for
//   reference: what the step's bus calls cost by themselves, the least that any manager keeping
//   them could reach.
// The manager runs in a fresh process for each measurement: its ports stay registered for good.
// Every benchmark is repeated; the ratios take the medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "BusProgram.h"
#include "FreshProcess.h"
#include "HalvAPI.h"
#include "HalvIPC.h"
#include "HalvoroManager.h"
#include "RatioReporter.h"
#include "RawRoundTrips.h"

namespace {

const int kPortCounts[] = {1, 10, 100, 256};
constexpr int kRepetitions = 5;
constexpr double kFreeStepGoal = 2.0;
constexpr double kHandShakeGoal = 1.1;
constexpr int64_t kBlock = 200;  // hand-shakes, then as many raw round trips, in turn
constexpr int32_t kToolId = 210;

// The bus imposes 1.0, 2.0, ... and does not stop the run before the measurement ends. No CSV and
// no input signals: the bus's own work stays out of the hand-shake.
const std::vector<std::string> kBusOptions = {"--step", "1", "--stop", "1e15", "--timeout", "60"};

using Clock = std::chrono::steady_clock;

// The processor time of this process per call of `step`: the free step never waits, and on a
// loaded host its wall-clock time would mostly measure the other processes.
template <typename Step>
double CpuSecondsPer(int64_t count, Step step) {
    const std::clock_t start = std::clock();
    for (int64_t i = 0; i < count; ++i) step();
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / static_cast<double>(count);
}

double Seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

// Outputs first, then inputs, as the bridge registers them.
std::size_t OutputCount(std::size_t ports) {
    return (ports + 1) / 2;
}

// Registers one port per variable and connects the manager of this (fresh) process.
bool Connect(int32_t key, std::vector<double>& variables) {
    setenv("HALVORO_BUS_KEY", std::to_string(key).c_str(), 1);
    HalvoroManager& manager = HalvoroManager::Instance();
    for (std::size_t i = 0; i < variables.size(); ++i) {
        if (i < OutputCount(variables.size()))
            manager.AddOutputPort("out" + std::to_string(i), &variables[i]);
        else
            manager.AddInputPort("in" + std::to_string(i), &variables[i]);
    }
    *manager.m_pTimeStep = 1.0;
    *manager.m_pStopTime = 1e15;
    return manager.Initialize();
}

using Body = std::vector<double> (*)(int32_t key, int ports, int64_t steps);

// Runs `body` in a fresh process against a bus of its own; its first number is the time per step.
bool MeasureAgainstBus(benchmark::State& state, Body body, std::size_t count, std::vector<double>* results) {
    const int ports = static_cast<int>(state.range(0));
    const int64_t steps = static_cast<int64_t>(state.max_iterations);
    const int32_t key = FreshBusKey();
    const BusProgram bus(key, kBusOptions);
    if (!bus.Ready()) {
        state.SkipWithError("halvoro-bus did not announce itself");
        return false;
    }
    *results = MeasureInFreshProcess(count, [&] { return body(key, ports, steps); });
    if (results->empty()) {
        state.SkipWithError("the tool did not connect or its steps failed");
        return false;
    }
    return true;
}

// After the first step's hand-shake the bus imposes 1.0, which a tool that stays at 0.0 never
// reaches: every further step is free.
std::vector<double> FreeSteps(int32_t key, int ports, int64_t steps) {
    std::vector<double> variables(static_cast<std::size_t>(ports), 0.5);
    HalvoroManager& manager = HalvoroManager::Instance();
    if (!Connect(key, variables) || !manager.SynchronizeAndCompute(0.0))
        return {};
    bool stepped = true;
    const double seconds = CpuSecondsPer(steps, [&] { stepped &= manager.SynchronizeAndCompute(0.0); });
    manager.Close();
    return stepped ? std::vector<double>{seconds} : std::vector<double>{};
}

// The floor: a tool connected by hand through the bus client library, making the bus calls of the
// manager's step in plain loops over plain tables, without the manager.
class FloorTool {
public:
    FloorTool(int32_t key, int ports) : m_variables(static_cast<std::size_t>(ports), 0.5) {
        setenv("HALVORO_BUS_KEY", std::to_string(key).c_str(), 1);
        int32_t shmId = 0;
        void* shm = nullptr;
        void* shmHandle = nullptr;
        if (HalvAPI_Init("Floor", "", false, false) > 0 ||
            HalvAPI_GetSHM(kToolId, &shmId, &shm, &shmHandle, true, HLVR_SHM_CREATOR_TOOL) < 0)
            return;
        HalvSHM_CloseId(shmHandle);
        m_tool = static_cast<char*>(shm);
        HalvAPI_InitData(m_tool, shmId);
        for (std::size_t i = 0; i < m_variables.size(); ++i) {
            std::string name = "port" + std::to_string(i);
            tHLVRPortInfo info{};
            info.m_name = name.data();
            info.m_dir = i < OutputCount(m_variables.size()) ? HLVR_PORT_OUT : HLVR_PORT_IN;
            info.m_type = HLVR_TYPE_DOUBLE;
            info.m_count = 1;
            info.m_pData = &m_variables[i];
            (info.m_dir == HLVR_PORT_OUT ? m_outputs : m_inputs)
                .push_back({&m_variables[i], HalvAPI_AppendPort(m_tool, &info)});
        }
        int32_t status = 0;
        m_semId = HalvAPI_GetSemId(m_tool);
        m_ready = HalvAPI_EndInit(m_tool, &status) == 0 && m_semId != -1;
    }

    ~FloorTool() {
        if (m_tool == nullptr)
            return;
        HalvSem_Delete(m_semId);
        HalvSHM_Unmap(HalvAPI_ResetSHM(m_tool));
        HalvAPI_SendStopEvent();
        HalvAPI_Close(true);
    }

    bool Ready() const { return m_ready; }

    // The step at `time`: true when the tool is ahead of the bus and did not hand over.
    bool FreeStep(double time) {
        WriteOutputs();
        const bool free = HalvAPI_GetCurrentTime(m_tool) < HalvAPI_GetImposedTime(m_tool);
        ReadInputs();
        HalvAPI_SetCurrentTime(m_tool, time);
        return free;
    }

    // The step at `time` for a tool that has reached the imposed time: true when the bus answered.
    bool HandShake(double time) {
        WriteOutputs();
        bool answered = HalvAPI_GetCurrentTime(m_tool) >= HalvAPI_GetImposedTime(m_tool);
        const int32_t sem = HalvAPI_GetSemId(m_tool);
        answered &= HalvSem_Unlock(sem, 0) == 0 && HalvSem_Lock(sem, 1) == 0;
        ReadInputs();
        HalvAPI_SetCurrentTime(m_tool, time);
        return answered;
    }

private:
    struct Port {
        double* variable;
        char* handle;
    };

    void WriteOutputs() {
        for (const Port& port : m_outputs) HalvAPI_ExtWriteData(port.handle, port.variable);
    }
    void ReadInputs() {
        for (const Port& port : m_inputs) HalvAPI_ExtReadData(port.handle, port.variable);
    }

    std::vector<double> m_variables;
    std::vector<Port> m_outputs;
    std::vector<Port> m_inputs;
    char* m_tool = nullptr;
    int32_t m_semId = -1;
    bool m_ready = false;
};

std::vector<double> FloorSteps(int32_t key, int ports, int64_t steps) {
    FloorTool tool(key, ports);
    // After the first hand-shake the bus imposes 1.0, as in the manager's free steps.
    if (!tool.Ready() || !tool.HandShake(0.0))
        return {};
    bool free = true;
    const double seconds = CpuSecondsPer(steps, [&] { free &= tool.FreeStep(0.0); });
    return free ? std::vector<double>{seconds} : std::vector<double>{};
}

// `step(i)` makes the i-th hand-shake (from 1); blocks of them and of raw round trips in turn.
// Gives the seconds per hand-shake and per raw round trip.
template <typename Step>
std::vector<double> AlongsideRawRoundTrips(const RawRoundTrips& raw, int64_t steps, Step step) {
    bool stepped = true;
    Clock::duration handShakes{};
    Clock::duration roundTrips{};
    for (int64_t done = 0; done < steps;) {
        const int64_t block = std::min(kBlock, steps - done);
        const Clock::time_point start = Clock::now();
        for (int64_t i = done; i < done + block; ++i) stepped &= step(i + 1);
        const Clock::time_point middle = Clock::now();
        for (int64_t i = 0; i < block; ++i) raw.Trip();
        roundTrips += Clock::now() - middle;
        handShakes += middle - start;
        done += block;
    }
    if (!stepped)
        return {};
    return {Seconds(handShakes) / static_cast<double>(steps),
            Seconds(roundTrips) / static_cast<double>(steps)};
}

// The floor's hand-shakes: the tool records the time the bus will impose next.
std::vector<double> FloorHandShakesAndRoundTrips(int32_t key, int ports, int64_t steps) {
    const RawRoundTrips raw(steps);
    FloorTool tool(key, ports);
    // The first hand-shake waits while the bus looks for an interface description, which the
    // manager saves and this tool does not: it is left out.
    if (!raw.Ready() || !tool.Ready() || !tool.HandShake(1.0))
        return {};
    return AlongsideRawRoundTrips(raw, steps,
                                  [&](int64_t i) { return tool.HandShake(static_cast<double>(i + 1)); });
}

// The manager's hand-shakes: the tool records the time the bus will impose next, so every step
// hand-shakes.
std::vector<double> HandShakesAndRoundTrips(int32_t key, int ports, int64_t steps) {
    const RawRoundTrips raw(steps);
    std::vector<double> variables(static_cast<std::size_t>(ports), 0.5);
    HalvoroManager& manager = HalvoroManager::Instance();
    if (!raw.Ready() || !Connect(key, variables))
        return {};
    std::vector<double> seconds = AlongsideRawRoundTrips(
        raw, steps, [&](int64_t i) { return manager.SynchronizeAndCompute(static_cast<double>(i)); });
    manager.Close();
    return seconds;
}

void FreeStep(benchmark::State& state) {
    std::vector<double> seconds;
    if (!MeasureAgainstBus(state, FreeSteps, 1, &seconds))
        return;
    for (auto _ : state) state.SetIterationTime(seconds[0]);
}

void FreeStepFloor(benchmark::State& state) {
    std::vector<double> seconds;
    if (!MeasureAgainstBus(state, FloorSteps, 1, &seconds))
        return;
    for (auto _ : state) state.SetIterationTime(seconds[0]);
}

void HandShakeAgainstRaw(benchmark::State& state, Body body) {
    std::vector<double> seconds;
    if (!MeasureAgainstBus(state, body, 2, &seconds))
        return;
    for (auto _ : state) state.SetIterationTime(seconds[0]);
    state.counters["raw_round_trip_ns"] = seconds[1] * 1e9;
    state.counters["ratio_to_raw"] = seconds[0] / seconds[1];
}

void HandShake(benchmark::State& state) {
    HandShakeAgainstRaw(state, HandShakesAndRoundTrips);
}

void HandShakeFloor(benchmark::State& state) {
    HandShakeAgainstRaw(state, FloorHandShakesAndRoundTrips);
}

benchmark::internal::Benchmark* Repeated(benchmark::internal::Benchmark* bench) {
    return bench->UseManualTime()->Repetitions(kRepetitions)->DisplayAggregatesOnly();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    benchmark::internal::Benchmark* freeStep = Repeated(benchmark::RegisterBenchmark("free_step", FreeStep));
    benchmark::internal::Benchmark* floorStep =
        Repeated(benchmark::RegisterBenchmark("free_step_floor", FreeStepFloor));
    benchmark::internal::Benchmark* handShake =
        Repeated(benchmark::RegisterBenchmark("hand_shake", HandShake));
    benchmark::internal::Benchmark* handShakeFloor =
        Repeated(benchmark::RegisterBenchmark("hand_shake_floor", HandShakeFloor));

    RatioReporter reporter;
    for (int ports : kPortCounts) {
        freeStep->Arg(ports);
        floorStep->Arg(ports);
        handShake->Arg(ports);
        handShakeFloor->Arg(ports);
        const std::string n = "/" + std::to_string(ports);
        reporter.AddRatio("free_step" + n, "free_step_floor" + n, kFreeStepGoal);
    }
    const int smallest = kPortCounts[0];
    const int largest = kPortCounts[std::size(kPortCounts) - 1];
    reporter.AddMarginalRatio("free_step", "free_step_floor", smallest, largest, "port", kFreeStepGoal);
    for (int ports : kPortCounts) {
        reporter.AddCounterRatio("hand_shake/" + std::to_string(ports), "ratio_to_raw", "raw_round_trip_ns",
                                 kHandShakeGoal);
        // What the bus calls of a step cost by themselves: the least any manager could reach.
        reporter.AddCounterRatio("hand_shake_floor/" + std::to_string(ports), "ratio_to_raw",
                                 "raw_round_trip_ns", RatioReporter::REFERENCE);
    }

    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
