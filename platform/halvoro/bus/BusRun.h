#pragma once
// One co-simulation run of halvoro-bus with one tool.

#include "BusLayout.h"
#include "BusOptions.h"
#include "BusSegment.h"
#include "BusSemaphoreSet.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class BusRun {
public:
    BusRun(const BusOptions& options, const volatile std::sig_atomic_t* interrupted);
    // 0 when the run was stopped and the tool closed, 1 on failure, when a signal stopped the run
    // or when the record could not be written (reported on stderr).
    int Run();

private:
    bool Announce();
    bool RemoveStaleBus() const;
    bool WaitForConnection();
    bool OpenRecord();
    bool WriteRecordHeader();
    void CheckRecord();
    bool CloseRecord();
    void RecordFailed(int error);
    bool Exchange();
    bool StopOnSignal();
    void Record(const std::vector<double>& row);
    void WaitForClose();
    static void SetInput(double& cell, double value);

    bool Fail(const std::string& reason);
    bool ToolAlive() const;
    bool ToolStopped() const;
    bool TimedOut(double startedAt) const;
    static double Now();

    const BusOptions& m_options;
    const volatile std::sig_atomic_t* m_interrupted;
    BusSemaphoreSet m_semaphores;
    BusSegment m_toolSegment;
    BusSegment m_busSegment;
    halvbus::BusBlock* m_bus = nullptr;
    halvbus::ToolBlock* m_tool = nullptr;
    std::vector<int32_t> m_outputs;  // port numbers, in announcement order
    std::vector<std::pair<int32_t, const BusSignal*>> m_inputs;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_record{nullptr, &std::fclose};
    bool m_recordFailed = false;  // said once; the run goes on without the record
    long m_handShakes = 0;
    bool m_stoppedBySignal = false;
};
