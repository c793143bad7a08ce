#pragma once
// Stand-in for the Halvoro bus client library: connection of one tool to the bus, its shared
// memory, interface description (IXD), times, ports, data exchange and stop event.
//
// A tool's shared memory is designated by the address that HalvAPI_GetSHM hands out; a port by the
// handle that HalvAPI_AppendPort returns. Which bus the library talks to is chosen by the
// environment variable HALVORO_BUS_KEY (the System V key of the bus, decimal or 0x-hexadecimal).
// Every block the bus hands over is checked (real size, magic, version, counts) before the tool
// writes to it. The bus carries at most 256 ports per tool: HalvAPI_AppendPort gives no handle
// for more, and HalvAPI_EndInit then refuses the connection.

#include <cstdint>

struct tHLVRPortInfo;

// Who is expected to create the tool's shared memory.
enum tHLVRAPISHMCreator : int32_t {
    HLVR_SHM_CREATOR_BUS = 0,
    HLVR_SHM_CREATOR_TOOL = 1,
};

// HalvAPI_Init error codes (positive means the connection failed).
enum : int32_t {
    HLVR_INIT_NO_BUS = 1,      // no bus has announced itself under the key
    HLVR_INIT_BUS_GONE = 2,    // a bus announced itself but its process has ended
    HLVR_INIT_BAD_LAYOUT = 3,  // the bus speaks another shared-memory layout
    HLVR_INIT_BAD_KEY = 4,     // HALVORO_BUS_KEY is not a number
    HLVR_INIT_BUS_BUSY = 5,    // another tool has already joined the bus's run
};

// HalvAPI_GetSHM failures (negative).
enum : int32_t {
    HLVR_SHM_BAD_ARGUMENT = -1,
    HLVR_SHM_NOT_CONNECTED = -2,  // no successful HalvAPI_Init
    HLVR_SHM_ATTACH_FAILED = -3,
    HLVR_SHM_BAD_BLOCK = -4,   // the bus's block for the tool is not one this library can use safely
    HLVR_SHM_NOT_IN_RUN = -5,  // another tool's id, and no block of its own was asked for
};

// HalvAPI_EndInit failure: the tool announced more ports than the bus carries (HalvAPI_AppendPort
// gave no handle for the rest); the tool is not connected and its imposed time is the stop.
enum : int32_t {
    HLVR_ENDINIT_TOO_MANY_PORTS = -1,
};

extern "C" {

int32_t HalvAPI_Init(const char* toolName, const char* toolDescription, bool verbose, bool standalone);
int32_t HalvAPI_GetSHM(int32_t toolId, int32_t* shmId, void** shm, void** handle, bool create,
                       tHLVRAPISHMCreator creator);
char* HalvAPI_SetSHM(char* shm);
int32_t HalvAPI_InitData(char* shm, int32_t shmId);
int32_t HalvAPI_EndInit(char* shm, int32_t* status);
char* HalvAPI_ResetSHM(char* shm);
int32_t HalvAPI_SendStopEvent();
int32_t HalvAPI_Close(bool detach);

void* HalvAPI_InitIXD(const char* name, int32_t toolId);
void HalvAPI_SetSaveIXD(void* ixd);
int32_t HalvAPI_SetVersionIXD(void* ixd, const char* version);
int32_t HalvAPI_SetStartTimeIXD(void* ixd, double time);
int32_t HalvAPI_SetTimeStepIXD(void* ixd, double step);
int32_t HalvAPI_SetEndTimeIXD(void* ixd, double time);
int32_t HalvAPI_SaveIXD(void* ixd);
int32_t HalvAPI_DeleteIXD(void* ixd);

double HalvAPI_GetStartTime(char* shm);
double HalvAPI_GetEndTime(char* shm);
double HalvAPI_GetTimeStep(char* shm);
double HalvAPI_GetCurrentTime(char* shm);
void HalvAPI_SetCurrentTime(char* shm, double time);
double HalvAPI_GetImposedTime(char* shm);
int32_t HalvAPI_GetSemId(char* shm);
int32_t HalvAPI_SaveSimulationTimes(char* shm);

char* HalvAPI_AppendPort(char* shm, tHLVRPortInfo* info);
int32_t HalvAPI_ExtWriteData(char* port, double* value);
int32_t HalvAPI_ExtReadData(char* port, double* value);
}
