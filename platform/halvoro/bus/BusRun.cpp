#include "BusRun.h"

#include "HalvoroPortTypes.h"
#include "IpcPrimitives.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <thread>

using namespace halvbus;

namespace {

constexpr long SLICE_NS = 100L * 1000L * 1000L;

// How long the bus waits, after the tool connected, for the tool's interface description.
constexpr double IXD_WAIT_S = 0.5;

// A text field that the tool wrote, read no further than the field's end.
std::string FieldText(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

__attribute__((format(printf, 1, 2))) void Say(const char* format, ...) {
    std::fputs("halvoro-bus: ", stdout);
    va_list values;
    va_start(values, format);
    std::vprintf(format, values);
    va_end(values);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

}  // namespace

BusRun::BusRun(const BusOptions& options, const volatile std::sig_atomic_t* interrupted)
    : m_options(options), m_interrupted(interrupted) {}

double BusRun::Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool BusRun::TimedOut(double startedAt) const {
    return Now() - startedAt > m_options.timeout;
}

bool BusRun::Fail(const std::string& reason) {
    std::fprintf(stderr, "halvoro-bus: error: %s\n", reason.c_str());
    return false;
}

bool BusRun::ToolAlive() const {
    const int32_t pid = LoadFlag(m_bus->toolPid);
    return pid <= 0 || ProcessAlive(pid);
}

bool BusRun::ToolStopped() const {
    return LoadFlag(m_bus->stopEvent) != 0;
}

int BusRun::Run() {
    // The record is opened first: a path that cannot be written fails before any tool is let in.
    const bool ran = OpenRecord() && Announce() && WaitForConnection() && WriteRecordHeader() && Exchange();
    // Every line is written by now; what the last flush cannot write fails the run as well.
    const bool recorded = CloseRecord();
    if (!ran)
        return 1;
    WaitForClose();
    if (m_stoppedBySignal) {
        Fail("interrupted after " + std::to_string(m_handShakes) +
             " hand-shakes; the tool was handed the stop");
        return 1;
    }
    if (!recorded)
        return 1;
    Say("run stopped after %ld hand-shakes", m_handShakes);
    return 0;
}

bool BusRun::Announce() {
    if (!m_semaphores.Create())
        return Fail("cannot create the semaphore set: " + LastErrorText());
    if (!m_toolSegment.Create(0, sizeof(ToolBlock)))
        return Fail("cannot create the tool's shared memory: " + LastErrorText());
    // Marked for removal at once: the tool still attaches it by its id, and it goes with the last
    // detach, whichever process ends first and however, even when this one is killed before it
    // has seen the tool join.
    m_toolSegment.MarkRemoved();
    // The bus block stays under the key until this process ends: if it is killed, the next bus
    // finds there what to remove, and the tool's close removes it once the bus is gone.
    if (!m_busSegment.Create(m_options.key, sizeof(BusBlock))) {
        const std::string error = LastErrorText();
        if (!(RemoveStaleBus() && m_busSegment.Create(m_options.key, sizeof(BusBlock))))
            return Fail("cannot create the bus's shared memory under key " + std::to_string(m_options.key) +
                        ": " + error);
    }

    m_tool = static_cast<ToolBlock*>(m_toolSegment.Address());
    std::memset(m_tool, 0, sizeof *m_tool);
    m_tool->magic = TOOL_MAGIC;
    m_tool->toolId = m_options.toolId;
    m_tool->semId = m_semaphores.Id();
    m_tool->startTime = m_options.start;
    m_tool->endTime = m_options.stop;
    m_tool->timeStep = m_options.step;
    m_tool->currentTime = m_options.start;
    m_tool->imposedTime = IMPOSED_SYNCHRONISED;
    StoreFlag(m_tool->state, TOOL_ABSENT);

    m_bus = static_cast<BusBlock*>(m_busSegment.Address());
    std::memset(m_bus, 0, sizeof *m_bus);
    m_bus->magic = BUS_MAGIC;
    m_bus->layoutVersion = LAYOUT_VERSION;
    m_bus->busPid = CurrentProcess();
    m_bus->toolId = m_options.toolId;
    m_bus->toolShmId = m_toolSegment.Id();
    m_bus->semId = m_semaphores.Id();
    StoreFlag(m_bus->state, BUS_READY);

    Say("ready key=0x%x bus-shm=%d tool-shm=%d sem=%d", static_cast<unsigned>(m_options.key),
        static_cast<int>(m_busSegment.Id()), static_cast<int>(m_toolSegment.Id()),
        static_cast<int>(m_semaphores.Id()));
    return true;
}

// A bus that was killed leaves its objects behind, and its key would stay taken. They are removed
// when the block under the key is a bus's whose process has ended; the tool's segment only when
// that bus made it, the semaphore set only when its liveness member shows no living holder.
bool BusRun::RemoveStaleBus() const {
    const int32_t id = FindSegment(m_options.key);
    const void* address = AttachSegment(id, sizeof(BusBlock), true);
    if (address == nullptr)
        return false;
    const BusBlock old = *static_cast<const BusBlock*>(address);
    DetachSegment(const_cast<void*>(address));
    if (old.magic != BUS_MAGIC || old.busPid <= 0 || ProcessAlive(old.busPid))
        return false;

    if (SegmentMadeBy(old.toolShmId, old.busPid))
        RemoveSegment(old.toolShmId);
    if (SemaphoreSetAbandoned(old.semId))
        RemoveSemaphoreSet(old.semId);
    RemoveSegment(id);
    Say("removed what the ended bus %d had left under key 0x%x", static_cast<int>(old.busPid),
        static_cast<unsigned>(m_options.key));
    return true;
}

bool BusRun::WaitForConnection() {
    const double startedAt = Now();
    while (LoadFlag(m_tool->state) != TOOL_CONNECTED) {
        if (*m_interrupted)
            return Fail("interrupted");
        if (LoadFlag(m_tool->state) == TOOL_REFUSED)
            return Fail("the tool announced more than the " + std::to_string(MAX_PORTS) +
                        " ports the bus carries; its connection was refused");
        if (ToolStopped())
            return Fail("the tool stopped without connecting (a tool other than " +
                        std::to_string(m_options.toolId) + " runs outside the co-simulation)");
        if (!ToolAlive())
            return Fail("the tool ended before it connected");
        if (TimedOut(startedAt))
            return Fail("no tool connected");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::string outputs;
    std::string inputs;
    for (int32_t i = 0; i < m_tool->portCount && i < MAX_PORTS; ++i) {
        const PortEntry& port = m_tool->ports[i];
        const std::string name = FieldText(port.name, sizeof port.name);
        if (port.dir == HLVR_PORT_OUT) {
            m_outputs.push_back(i);
            outputs += " " + name;
        } else if (port.dir == HLVR_PORT_IN) {
            const BusSignal* signal = nullptr;
            for (const BusInput& input : m_options.inputs)
                if (input.port == name && signal == nullptr)
                    signal = &input.signal;
            m_inputs.emplace_back(i, signal);
            inputs += " " + name;
        }
    }
    for (const BusInput& input : m_options.inputs) {
        bool found = false;
        for (const auto& [port, signal] : m_inputs) found = found || signal == &input.signal;
        if (!found)
            std::fprintf(stderr, "halvoro-bus: warning: the tool has no input port '%s'\n",
                         input.port.c_str());
    }
    // The tool saves its interface description just after it connects; the line names it once it
    // is complete. A tool without one is not waited for long.
    const double connectedAt = Now();
    while (LoadFlag(m_tool->ixd.saved) == 0 && ToolAlive() && !ToolStopped() &&
           Now() - connectedAt < IXD_WAIT_S)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Say("tool %d connected: ixd '%s' version '%s'; outputs:%s; inputs:%s", static_cast<int>(m_tool->toolId),
        FieldText(m_tool->ixd.name, sizeof m_tool->ixd.name).c_str(),
        FieldText(m_tool->ixd.version, sizeof m_tool->ixd.version).c_str(), outputs.c_str(), inputs.c_str());
    return true;
}

bool BusRun::OpenRecord() {
    if (m_options.csvPath.empty())
        return true;
    m_record.reset(std::fopen(m_options.csvPath.c_str(), "w"));
    if (!m_record)
        return Fail("cannot write '" + m_options.csvPath + "': " + std::strerror(errno));
    return true;
}

bool BusRun::WriteRecordHeader() {
    if (!m_record)
        return true;
    std::fputs("time", m_record.get());
    for (int32_t port : m_outputs)
        std::fprintf(m_record.get(), ",%s", FieldText(m_tool->ports[port].name, NAME_SIZE).c_str());
    std::fputs("\n", m_record.get());
    CheckRecord();
    return true;
}

void BusRun::Record(const std::vector<double>& row) {
    std::fprintf(m_record.get(), "%.17g", row[0]);
    for (std::size_t i = 1; i < row.size(); ++i) std::fprintf(m_record.get(), ",%.17g", row[i]);
    std::fputs("\n", m_record.get());
    CheckRecord();
}

// A write that failed (a full disk, say) is said at once, with the reason of the failed write; the
// record is then closed and the run goes on to its end without it.
void BusRun::CheckRecord() {
    if (!std::ferror(m_record.get()))
        return;
    const int error = errno;
    m_record.reset();
    RecordFailed(error);
}

bool BusRun::CloseRecord() {
    if (m_record && std::fclose(m_record.release()) != 0)
        RecordFailed(errno);
    return !m_recordFailed;
}

void BusRun::RecordFailed(int error) {
    m_recordFailed = true;
    Fail("cannot write '" + m_options.csvPath + "': " + std::strerror(error));
}

// A value that has not changed is not written again: the tool reads it from its own cache then,
// instead of fetching the line that this write would take away. Compared bit for bit, so that
// -0.0 replaces 0.0 and a NaN keeps its payload.
void BusRun::SetInput(double& cell, double value) {
    if (std::memcmp(&cell, &value, sizeof value) != 0)
        cell = value;
}

bool BusRun::Exchange() {
    std::vector<double> row(m_outputs.size() + 1);
    bool readsTime = m_record != nullptr;
    for (const auto& input : m_inputs) readsTime = readsTime || input.second != nullptr;
    for (;;) {
        const double startedAt = Now();
        for (;;) {
            // Checked before every wait, so that a tool that hand-shakes without pause still meets it.
            if (*m_interrupted)
                return StopOnSignal();
            const SemWait wait = m_semaphores.Take(SEM_TO_BUS, SLICE_NS);
            if (wait == SemWait::Taken)
                break;
            if (wait == SemWait::Gone || ToolStopped())
                return Fail("the tool closed the run after " + std::to_string(m_handShakes) + " hand-shakes");
            if (!ToolAlive())
                return Fail("the tool ended after " + std::to_string(m_handShakes) + " hand-shakes");
            if (wait == SemWait::TimedOut && TimedOut(startedAt))
                return Fail("no hand-shake from the tool");
        }

        // The tool waits for us: its outputs and time are settled. They are copied, as the tool
        // writes them again as soon as it is handed back. Its time is read only when something
        // uses it: the line it sits on would otherwise cross to this processor and back for nothing.
        const double time = readsTime ? m_tool->currentTime : 0.0;
        if (m_record) {
            row[0] = time;
            for (std::size_t i = 0; i < m_outputs.size(); ++i) row[i + 1] = m_tool->values[m_outputs[i]];
        }
        for (const auto& [port, signal] : m_inputs)
            SetInput(m_tool->values[port], signal != nullptr ? signal->Value(time) : 0.0);

        ++m_handShakes;
        // Computed from the count, not summed, so that a tool stepping by the same step meets it exactly.
        const double next = m_options.start + static_cast<double>(m_handShakes) * m_options.step;
        const bool last = next > m_options.stop + m_options.step * 1e-9;
        m_tool->imposedTime = last ? IMPOSED_STOPPED : next;
        if (!m_semaphores.Post(SEM_FROM_BUS))
            return Fail("the tool closed the run after " + std::to_string(m_handShakes) + " hand-shakes");
        // Recorded while the tool runs, not while it waits.
        if (m_record)
            Record(row);
        if (last)
            return true;
    }
}

// A signal: the tool meets the stop time at its next step, whether it has just been handed back
// or runs on its own; a hand-shake it has begun meanwhile is answered while waiting for its close.
bool BusRun::StopOnSignal() {
    m_tool->imposedTime = IMPOSED_STOPPED;
    m_stoppedBySignal = true;
    return true;
}

// Until the tool has closed. Hand-shakes are still answered: the imposed time is the stop, so the
// tool meets it at its next step.
void BusRun::WaitForClose() {
    const double startedAt = Now();
    constexpr long POLL_NS = 5L * 1000L * 1000L;
    while (!ToolStopped() && ToolAlive() && !TimedOut(startedAt)) {
        const SemWait wait = m_semaphores.Take(SEM_TO_BUS, POLL_NS);
        if (wait == SemWait::Gone)
            return;
        if (wait == SemWait::Taken)
            m_semaphores.Post(SEM_FROM_BUS);
    }
}
