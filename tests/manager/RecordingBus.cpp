#include "RecordingBus.h"

#include "HalvAPI.h"
#include "HalvIPC.h"
#include "HalvoroPortTypes.h"

#include <cstdio>
#include <sstream>

namespace {

char g_shm[64];
char g_handle;
char g_ixd;
char g_ports[64];
std::map<const void*, std::string> g_tracked;
double g_current = 0.0;
std::map<int, double> g_outputs;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string Shm(const void* shm) {
    if (shm == nullptr)
        return "null";
    return shm == g_shm ? "shm" : "?";
}

std::string Ixd(const void* ixd) {
    if (ixd == nullptr)
        return "null";
    return ixd == &g_ixd ? "ixd" : "?";
}

std::string PortName(const char* port) {
    if (port == nullptr)
        return "null";
    if (port >= g_ports && port < g_ports + sizeof g_ports)
        return "port" + std::to_string(port - g_ports);
    return "?";
}

int PortNumber(const char* port) {
    return static_cast<int>(port - g_ports);
}

std::string Address(const void* address) {
    if (address == nullptr)
        return "null";
    const auto found = g_tracked.find(address);
    return found != g_tracked.end() ? found->second : "other";
}

void Log(const std::string& line) {
    Calls().push_back(line);
}

}  // namespace

BusScript& Script() {
    static BusScript script;
    return script;
}

double& BusCurrentTime() {
    return g_current;
}
std::map<int, double>& BusOutputs() {
    return g_outputs;
}

void Track(const void* address, const std::string& name) {
    g_tracked[address] = name;
}

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

void Note(const std::string& text) {
    Log("# " + text);
}

extern "C" {

int32_t HalvAPI_Init(const char* toolName, const char* toolDescription, bool verbose, bool standalone) {
    Log(std::string("HalvAPI_Init(") + toolName + ", " + toolDescription + ", " + std::to_string(verbose) +
        ", " + std::to_string(standalone) + ")");
    return Script().initResult;
}

int32_t HalvAPI_GetSHM(int32_t toolId, int32_t* shmId, void** shm, void** handle, bool create,
                       tHLVRAPISHMCreator creator) {
    Log("HalvAPI_GetSHM(" + std::to_string(toolId) + ", handle=" + (*handle == nullptr ? "null" : "set") +
        ", " + std::to_string(create) + ", " + std::to_string(creator) + ")");
    *shmId = Script().shmId;
    *shm = g_shm;
    *handle = &g_handle;
    return Script().shmResult;
}

char* HalvAPI_SetSHM(char* shm) {
    Log("HalvAPI_SetSHM(" + Shm(shm) + ")");
    return shm;
}

int32_t HalvAPI_InitData(char* shm, int32_t shmId) {
    Log("HalvAPI_InitData(" + Shm(shm) + ", " + std::to_string(shmId) + ")");
    return 0;
}

int32_t HalvAPI_EndInit(char* shm, int32_t* status) {
    Log("HalvAPI_EndInit(" + Shm(shm) + ", " + (status != nullptr ? "status" : "null") + ")");
    if (status != nullptr)
        *status = 5;
    return Script().endInitResult;
}

char* HalvAPI_ResetSHM(char* shm) {
    Log("HalvAPI_ResetSHM(" + Shm(shm) + ")");
    return shm;
}

int32_t HalvAPI_SendStopEvent() {
    Log("HalvAPI_SendStopEvent()");
    return 0;
}

int32_t HalvAPI_Close(bool detach) {
    Log("HalvAPI_Close(" + std::to_string(detach) + ")");
    return 0;
}

void* HalvAPI_InitIXD(const char* name, int32_t toolId) {
    Log(std::string("HalvAPI_InitIXD(") + name + ", " + std::to_string(toolId) + ")");
    return Script().giveIxd ? &g_ixd : nullptr;
}

void HalvAPI_SetSaveIXD(void* ixd) {
    Log("HalvAPI_SetSaveIXD(" + Ixd(ixd) + ")");
}

int32_t HalvAPI_SetVersionIXD(void* ixd, const char* version) {
    Log("HalvAPI_SetVersionIXD(" + Ixd(ixd) + ", '" + version + "')");
    return 0;
}

int32_t HalvAPI_SetStartTimeIXD(void* ixd, double time) {
    Log("HalvAPI_SetStartTimeIXD(" + Ixd(ixd) + ", " + Number(time) + ")");
    return 0;
}

int32_t HalvAPI_SetTimeStepIXD(void* ixd, double step) {
    Log("HalvAPI_SetTimeStepIXD(" + Ixd(ixd) + ", " + Number(step) + ")");
    return 0;
}

int32_t HalvAPI_SetEndTimeIXD(void* ixd, double time) {
    Log("HalvAPI_SetEndTimeIXD(" + Ixd(ixd) + ", " + Number(time) + ")");
    return 0;
}

int32_t HalvAPI_SaveIXD(void* ixd) {
    Log("HalvAPI_SaveIXD(" + Ixd(ixd) + ")");
    return 0;
}

int32_t HalvAPI_DeleteIXD(void* ixd) {
    Log("HalvAPI_DeleteIXD(" + Ixd(ixd) + ")");
    return 0;
}

double HalvAPI_GetStartTime(char* shm) {
    Log("HalvAPI_GetStartTime(" + Shm(shm) + ")");
    return Script().startTime;
}

double HalvAPI_GetEndTime(char* shm) {
    Log("HalvAPI_GetEndTime(" + Shm(shm) + ")");
    return 99.0;
}

double HalvAPI_GetTimeStep(char* shm) {
    Log("HalvAPI_GetTimeStep(" + Shm(shm) + ")");
    return 0.5;
}

double HalvAPI_GetCurrentTime(char* shm) {
    Log("HalvAPI_GetCurrentTime(" + Shm(shm) + ")");
    return g_current;
}

void HalvAPI_SetCurrentTime(char* shm, double time) {
    Log("HalvAPI_SetCurrentTime(" + Shm(shm) + ", " + Number(time) + ")");
    g_current = time;
}

double HalvAPI_GetImposedTime(char* shm) {
    Log("HalvAPI_GetImposedTime(" + Shm(shm) + ")");
    return Script().imposedTime;
}

int32_t HalvAPI_GetSemId(char* shm) {
    Log("HalvAPI_GetSemId(" + Shm(shm) + ")");
    return Script().semId;
}

int32_t HalvAPI_SaveSimulationTimes(char* shm) {
    Log("HalvAPI_SaveSimulationTimes(" + Shm(shm) + ")");
    return 0;
}

char* HalvAPI_AppendPort(char* shm, tHLVRPortInfo* info) {
    static int count = 0;
    char* handle = g_ports + count++;
    std::ostringstream line;
    line << "HalvAPI_AppendPort(" << Shm(shm) << ", " << info->m_name << " dir=" << info->m_dir
         << " type=" << info->m_type << " count=" << info->m_count << " flags=" << int(info->m_flag0) << ","
         << int(info->m_flag1) << " data=" << Address(info->m_pData)
         << " reserved=" << Address(info->m_pReserved) << " ixd=" << Ixd(info->m_pIXD) << ") -> "
         << PortName(handle);
    Log(line.str());
    return handle;
}

int32_t HalvAPI_ExtWriteData(char* port, double* value) {
    Log("HalvAPI_ExtWriteData(" + PortName(port) + ", " + Number(*value) + ")");
    if (port != nullptr)
        g_outputs[PortNumber(port)] = *value;
    return 0;
}

int32_t HalvAPI_ExtReadData(char* port, double* value) {
    Log("HalvAPI_ExtReadData(" + PortName(port) + ", " + Number(*value) + ")");
    if (port == nullptr)
        return -1;
    const auto input = Script().inputs.find(PortNumber(port));
    if (input != Script().inputs.end())
        *value = input->second;
    return 0;
}

int32_t HalvSem_Lock(int32_t semId, int32_t member) {
    Log("HalvSem_Lock(" + std::to_string(semId) + ", " + std::to_string(member) + ")");
    if (Script().onLock)
        Script().onLock();
    return Script().lockResult;
}

int32_t HalvSem_Unlock(int32_t semId, int32_t member) {
    Log("HalvSem_Unlock(" + std::to_string(semId) + ", " + std::to_string(member) + ")");
    return Script().unlockResult;
}

int32_t HalvSem_Reset(int32_t semId, int32_t member) {
    Log("HalvSem_Reset(" + std::to_string(semId) + ", " + std::to_string(member) + ")");
    return 0;
}

int32_t HalvSem_Delete(int32_t semId) {
    Log("HalvSem_Delete(" + std::to_string(semId) + ")");
    return 0;
}

int32_t HalvSHM_Unmap(char* address) {
    Log("HalvSHM_Unmap(" + Shm(address) + ")");
    return 0;
}

void HalvSHM_CloseId(void* handle) {
    Log(std::string("HalvSHM_CloseId(") +
        (handle == &g_handle ? "handle"
         : handle == nullptr ? "null"
                             : "?") +
        ")");
}
}
