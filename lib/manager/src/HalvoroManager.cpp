/*
 * Couples the process to the bus library through one static manager. Ports are registered first,
 * and callers fill the run data cells. Initialize then connects, gets the shared memory, announces
 * each port in registration order, writes the interface description and checks that the bus runs
 * in synchronised mode. Each simulation step calls SynchronizeAndCompute, which pushes outputs,
 * hands control to the bus through two semaphore indices, pulls inputs and records the time. Close
 * releases the semaphore and shared memory and ends the connection.
 */
#include "HalvoroManager.h"

#include "HalvAPI.h"
#include "HalvIPC.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The same tool number identifies the shared memory and the interface description.
constexpr int32_t CARSIM_TOOL_ID = 210;
constexpr const char* TOOL_NAME = "Carsim";
// Handed on unexpanded: the bus library resolves the variable.
constexpr const char* TOOL_DESCRIPTION = "$(HALVORO_DIR)/library\\carsim.hvx";
constexpr double DEFAULT_IXD_TIME_STEP = 0.1;
// Imposed-time values read from the shared memory and compared exactly: 0 means synchronised, -2
// outside a co-simulation, -3 stopped.
constexpr double IMPOSED_SYNCHRONISED = 0.0;
constexpr double IMPOSED_OUTSIDE = -2.0;
constexpr double IMPOSED_STOPPED = -3.0;
constexpr int32_t NO_SEMAPHORE = -1;
// Semaphore indices: the tool unlocks 0 to pass control to the bus and waits on 1 for it to come
// back.
constexpr int32_t SEM_TO_BUS = 0;
constexpr int32_t SEM_FROM_BUS = 1;

constexpr const char* ERROR_PREFIX = "ERROR   CarSim interface: ";
constexpr const char* WARNING_PREFIX = "WARNING CarSim interface: ";
constexpr const char* INFO_PREFIX = "INFO    CarSim interface: ";

// Each report is one flushed line on standard output, so it appears at once even when output is
// buffered.
void Report(const char* prefix, const char* text) {
    std::fputs(prefix, stdout);
    std::fputs(text, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

void ReportCode(const char* prefix, const char* format, int32_t code) {
    std::fputs(prefix, stdout);
    std::printf(format, static_cast<int>(code));
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// The step's stop messages go out as they are: no prefix, no line feed, no flush.
void Say(const char* text) {
    std::fputs(text, stdout);
}

std::string TextOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// The second whitespace-separated word of the product version ("Solver 8.2" gives "8.2").
std::string IxdVersion(const std::string& productVersion) {
    std::size_t pos = 0;
    std::string words[2];
    for (std::string& word : words) {
        while (pos < productVersion.size() && std::isspace(static_cast<unsigned char>(productVersion[pos])))
            ++pos;
        const std::size_t begin = pos;
        while (pos < productVersion.size() && !std::isspace(static_cast<unsigned char>(productVersion[pos])))
            ++pos;
        word = productVersion.substr(begin, pos - begin);
    }
    return words[1];
}

// Spaces and colons become underscores: "Model 2: base" gives "Model_2__base".
std::string IxdName(std::string modelVersion) {
    for (char& c : modelVersion)
        if (c == ' ')
            c = '_';
    for (char& c : modelVersion)
        if (c == ':')
            c = '_';
    return modelVersion;
}

// The run data cells are never released (callers may hold their addresses until the process ends).
template <typename T>
T* NewCell(T value) {
    return new T(value);
}

}  // namespace

// Every Instance call returns this one object.
HalvoroManager HalvoroManager::m_instance;

HalvoroManager& HalvoroManager::Instance() {
    return m_instance;
}

// Every run data pointer starts at its own zeroed cell, and each text cell holds a single
// terminator, so it reads as empty text until repointed.
HalvoroManager::HalvoroManager()
    : m_pNbImport(NewCell<int>(0)),
      m_pNbExport(NewCell<int>(0)),
      m_pStartTime(NewCell(0.0)),
      m_pStopTime(NewCell(0.0)),
      m_pTimeStep(NewCell(0.0)),
      m_pTime(NewCell(0.0)),
      m_pModelVersion(NewCell('\0')),
      m_pProductVersion(NewCell('\0')),
      m_pVsVersion(NewCell('\0')),
      m_pSHM(nullptr),
      m_pIXD(nullptr),
      m_shmId(0),
      m_semId(NO_SEMAPHORE),
      m_endInitStatus(0),
      m_bInitSucceed(false) {}

// Ports and run data cells stay alive: other libraries of the process may still point at them.
HalvoroManager::~HalvoroManager() = default;

// The port is bound to the caller's variable, which each step reads or writes through the port; a
// port registered after Initialize is never announced and has no shared-memory handle.
void HalvoroManager::AddInputPort(const std::string& name, double* variable) {
    m_ports.push_back(new CCarSimPort(name, HLVR_PORT_IN, HLVR_TYPE_DOUBLE, variable));
}

void HalvoroManager::AddOutputPort(const std::string& name, double* variable) {
    m_ports.push_back(new CCarSimPort(name, HLVR_PORT_OUT, HLVR_TYPE_DOUBLE, variable));
}

void HalvoroManager::AddPortW(CCarSimPort* port) {
    if (port != nullptr)
        m_ports.push_back(port);
}

// A linear search that returns the first port with the name, so a later duplicate is never found.
CCarSimPort* HalvoroManager::GetPort(const std::string& name) {
    for (CCarSimPort* port : m_ports)
        if (port->GetName() == name)
            return port;
    return nullptr;
}

bool HalvoroManager::GetDataPort(const std::string& name, void* value) {
    const CCarSimPort* port = GetPort(name);
    return port != nullptr && port->GetData(value);
}

// On failure, prints advice and then waits for one character on standard input before returning.
bool HalvoroManager::Initialize() {
    if (InitHalvoro()) {
        m_bInitSucceed = true;
        return true;
    }
    Say("\nIf you want to run a co-simulation, please check if Halvoro is running before starting CarSim!");
    std::getchar();
    m_bInitSucceed = false;
    return false;
}

bool HalvoroManager::isInitialisationSucceed() {
    return m_bInitSucceed;
}

bool HalvoroManager::InitHalvoro() {
    // Only a positive result counts as a failure here; zero and negative results go on.
    const int32_t initResult = HalvAPI_Init(TOOL_NAME, TOOL_DESCRIPTION, false, false);
    if (initResult > 0) {
        ReportCode(ERROR_PREFIX, "\nCannot connect to the Halvoro API. Error code: %d.", initResult);
        return false;
    }

    const std::string ixdVersion = IxdVersion(TextOrEmpty(m_pProductVersion));
    const std::string ixdName = IxdName(TextOrEmpty(m_pModelVersion));

    void* shmHandle = nullptr;
    const int32_t shmResult = HalvAPI_GetSHM(CARSIM_TOOL_ID, &m_shmId, reinterpret_cast<void**>(&m_pSHM),
                                             &shmHandle, true, HLVR_SHM_CREATOR_TOOL);
    // The address that SetSHM returns replaces the one from GetSHM and is used from here on.
    m_pSHM = HalvAPI_SetSHM(m_pSHM);

    // Data and the interface description are set up only on a zero result; a positive result skips
    // them but still goes on to announce the ports.
    if (shmResult == 0) {
        HalvAPI_InitData(m_pSHM, m_shmId);
        m_pIXD = HalvAPI_InitIXD(ixdName.c_str(), CARSIM_TOOL_ID);
        if (m_pIXD == nullptr) {
            Report(WARNING_PREFIX, "Cannot create a valid IXD object.");
        } else {
            HalvAPI_SetSaveIXD(m_pIXD);
            HalvAPI_SetVersionIXD(m_pIXD, ixdVersion.c_str());
        }
    }
    // The handle is closed on every path, before the result is judged.
    HalvSHM_CloseId(shmHandle);

    // Even on failure, the end of initialisation is signalled to the bus.
    if (shmResult < 0) {
        ReportCode(ERROR_PREFIX,
                   "Cannot get or create a valid SHM to connect to the Halvoro API. Error code: %d",
                   shmResult);
        m_pSHM = nullptr;
        m_pIXD = nullptr;
        EndHalvoroInitialisation();
        return false;
    }

    HalvAPI_GetEndTime(m_pSHM);
    HalvAPI_GetTimeStep(m_pSHM);

    // Ports are announced in registration order, and each keeps the handle the bus returns, which
    // the step passes to the read and write calls.
    for (CCarSimPort* port : m_ports) {
        const std::string name = port->GetName();
        // The bus library gets a copy of its own for the duration of the call.
        auto nameCopy = std::make_unique<char[]>(name.size() + 1);
        std::memcpy(nameCopy.get(), name.c_str(), name.size() + 1);

        tHLVRPortInfo info;
        info.m_name = nameCopy.get();
        info.m_dir = port->GetDir();
        info.m_type = port->GetType();
        info.m_count = 1;
        info.m_flag0 = 0;
        info.m_flag1 = 0;
        info.m_pData = port->GetDataPtr();
        info.m_pReserved = nullptr;
        info.m_pIXD = m_pIXD;
        port->SetSHM(HalvAPI_AppendPort(m_pSHM, &info));

        // Each input starts from its initial value, 0 unless SetInitialData changed it, written
        // into the bound variable.
        if (port->GetDir() == HLVR_PORT_IN)
            port->ResetData();
    }

    m_semId = HalvAPI_GetSemId(m_pSHM);
    // The times must reach the description before EndHalvoroInitialisation, which saves and
    // deletes it.
    HLVRSETTIMES(m_pTimeStep, m_pStartTime, m_pStopTime);
    EndHalvoroInitialisation();

    // Outside a co-simulation this returns false without closing; any imposed time other than 0
    // and -2, including -3, closes the connection.
    const double imposed = HalvAPI_GetImposedTime(m_pSHM);
    if (imposed == IMPOSED_OUTSIDE) {
        Report(INFO_PREFIX, "Simulation running out of the co-simulation environment.");
        return false;
    }
    if (imposed == IMPOSED_SYNCHRONISED)
        return true;
    Report(ERROR_PREFIX, "Only the synchronized mode is allowed to communicate with the co-simulation bus.");
    CloseHalvoro();
    return false;
}

void HalvoroManager::HLVRSETTIMES(double* step, double* start, double* stop) {
    if (m_pIXD != nullptr) {
        // For example, start -1, step 0 and stop 5 give start 0, the default step 0.1 and end 5; a
        // stop at or before the start sets no end.
        const double startTime = *start < 0.0 ? 0.0 : *start;
        HalvAPI_SetStartTimeIXD(m_pIXD, startTime);
        HalvAPI_SetTimeStepIXD(m_pIXD, DEFAULT_IXD_TIME_STEP);
        if (*step > 0.0)
            HalvAPI_SetTimeStepIXD(m_pIXD, *step);
        if (*stop > startTime)
            HalvAPI_SetEndTimeIXD(m_pIXD, *stop);
    }
    // The current time starts at the bus's start time, not at the caller's start value.
    HalvAPI_SetCurrentTime(m_pSHM, HalvAPI_GetStartTime(m_pSHM));
}

void HalvoroManager::EndHalvoroInitialisation() {
    // A failed end is only reported as a warning; the description is still saved and closed.
    const int32_t result = HalvAPI_EndInit(m_pSHM, &m_endInitStatus);
    if (result < 0)
        ReportCode(WARNING_PREFIX, "Halvoro 'HalvAPI_EndInit' method failed. Error code = %d.", result);
    SaveAndCloseIXD();
}

void HalvoroManager::SaveAndCloseIXD() {
    if (m_pIXD == nullptr)
        return;
    HalvAPI_SaveIXD(m_pIXD);
    HalvAPI_DeleteIXD(m_pIXD);
    m_pIXD = nullptr;
}

// Outputs are written before control passes to the bus and inputs are read after it returns; the
// new time is recorded only when all three succeed.
bool HalvoroManager::SynchronizeAndCompute(double time) {
    if (!WritePorts())
        return false;
    if (!Synchronize())
        return false;
    if (!ReadPorts())
        return false;
    HalvAPI_SetCurrentTime(m_pSHM, time);
    return true;
}

// A caller may give a registered port another direction at any time, so every step asks every port
// for its direction. The inputs found here are the ports that the same step's ReadPorts visits, each
// checked again there: the read pass then skips no outputs, as a list sorted at registration did.
bool HalvoroManager::WritePorts() {
    m_stepInputs.clear();
    for (CCarSimPort* port : m_ports) {
        const tHLVRPortDir dir = port->GetDir();
        if (dir == HLVR_PORT_IN)
            m_stepInputs.push_back(port);
        if (dir != HLVR_PORT_OUT)
            continue;
        // A port whose data cannot be read sends 0.
        double value = 0.0;
        port->GetData(&value);
        HalvAPI_ExtWriteData(port->GetSHM(), &value);
    }
    return true;
}

bool HalvoroManager::ReadPorts() {
    // Inputs whose direction changed since WritePorts are skipped.
    for (CCarSimPort* port : m_stepInputs) {
        if (port->GetDir() != HLVR_PORT_IN)
            continue;
        double value = 0.0;
        HalvAPI_ExtReadData(port->GetSHM(), &value);
        port->SetData(&value);
    }
    return true;
}

bool HalvoroManager::Synchronize() {
    const double current = HalvAPI_GetCurrentTime(m_pSHM);
    const double imposed = HalvAPI_GetImposedTime(m_pSHM);
    // While the bus's imposed time is still ahead, the step runs without waiting: current 1.0 with
    // imposed 1.5 returns at once.
    if (current < imposed)
        return true;
    if (imposed == IMPOSED_STOPPED) {
        Say("\nCo-simulation has been stopped (1).");
        return false;
    }
    const int32_t sem = HalvAPI_GetSemId(m_pSHM);
    if (sem == NO_SEMAPHORE) {
        Say(imposed == IMPOSED_OUTSIDE ? "\nOut of the co-simulation environment."
                                       : "\nCo-simulation has been stopped (2).");
        return false;
    }
    m_semId = sem;
    // Unlocking index 0 hands the step to the bus; locking index 1 blocks until the bus hands it
    // back.
    if (HalvSem_Unlock(sem, SEM_TO_BUS) == -1) {
        Say("\nCo-simulation has been stopped (3).");
        return false;
    }
    if (HalvSem_Lock(sem, SEM_FROM_BUS) == -1) {
        Say("\nCo-simulation has been stopped (4).");
        return false;
    }
    return true;
}

bool HalvoroManager::Close() {
    return CloseHalvoro();
}

bool HalvoroManager::CloseHalvoro() {
    // The times are saved before the shared memory is reset and unmapped below.
    if (m_pSHM != nullptr)
        HalvAPI_SaveSimulationTimes(m_pSHM);
    if (m_semId != NO_SEMAPHORE) {
        HalvSem_Reset(m_semId, SEM_FROM_BUS);
        HalvSem_Delete(m_semId);
        // Clearing the id makes a second close skip the semaphore, while the stop event and API
        // close are sent on every call.
        m_semId = NO_SEMAPHORE;
    }
    if (m_pSHM != nullptr)
        HalvSHM_Unmap(HalvAPI_ResetSHM(m_pSHM));
    m_pSHM = nullptr;
    m_pIXD = nullptr;
    HalvAPI_SendStopEvent();
    HalvAPI_Close(true);
    return true;
}

double HalvoroManager::GetTickCount() {
    return HalvAPI_GetCurrentTime(m_pSHM);
}

double HalvoroManager::GetImposedTime() {
    return HalvAPI_GetImposedTime(m_pSHM);
}

bool HalvoroManager::Compute(double time) {
    HalvAPI_SetCurrentTime(m_pSHM, time);
    return true;
}

// This overload, without a time, does nothing and always returns false.
bool HalvoroManager::Compute() {
    return false;
}

// Returns 1 to go on, and 0 when there is no semaphore and the imposed time is not -2; the
// semaphore results are not checked here, unlike in Synchronize.
int32_t HalvoroManager::PauseSimuAndWaitForSynchro(char* shm) {
    const double imposed = HalvAPI_GetImposedTime(shm);
    const double current = HalvAPI_GetCurrentTime(shm);
    if (current < imposed)
        return 1;
    const int32_t sem = HalvAPI_GetSemId(shm);
    if (sem == NO_SEMAPHORE)
        return imposed == IMPOSED_OUTSIDE ? 1 : 0;
    m_semId = sem;
    HalvSem_Unlock(sem, SEM_TO_BUS);
    HalvSem_Lock(sem, SEM_FROM_BUS);
    return 1;
}
