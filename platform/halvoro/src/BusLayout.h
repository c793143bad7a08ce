#pragma once
// The shared-memory layout that the bus program and the client library agree on. Fixed-width
// fields only, every double on an 8-byte offset, so that a 32-bit tool and a 64-bit bus read the
// same bytes; the static_asserts below hold for both word sizes. The port values that cross at
// every hand-shake sit in one array of their own, apart from the port descriptors, so that a
// hand-shake moves 8 bytes per port between the processors and not a descriptor's cache lines.

#include <cstddef>
#include <cstdint>

namespace halvbus {

constexpr uint32_t BUS_MAGIC = 0x484C5642u;   // "HLVB"
constexpr uint32_t TOOL_MAGIC = 0x484C5654u;  // "HLVT"
constexpr uint32_t LAYOUT_VERSION = 3;
constexpr int32_t DEFAULT_KEY = 0x484C5652;  // used when HALVORO_BUS_KEY is unset
constexpr const char* KEY_VARIABLE = "HALVORO_BUS_KEY";
constexpr int32_t MAX_PORTS = 256;
constexpr int32_t NAME_SIZE = 64;
constexpr int32_t VERSION_SIZE = 32;

// Members of a bus semaphore set.
constexpr int32_t SEM_TO_BUS = 0;
constexpr int32_t SEM_FROM_BUS = 1;
constexpr int32_t SEM_BUS_ALIVE = 2;
constexpr int32_t SEM_COUNT = 3;

constexpr double IMPOSED_SYNCHRONISED = 0.0;
constexpr double IMPOSED_OUTSIDE = -2.0;
constexpr double IMPOSED_STOPPED = -3.0;

enum BusState : int32_t { BUS_STARTING = 0, BUS_READY = 1, BUS_ENDED = 2 };

// Progress of the tool in its tool block.
enum ToolState : int32_t {
    TOOL_ABSENT = 0,       // the bus made the block, no tool has attached
    TOOL_ATTACHED = 1,     // HalvAPI_GetSHM handed it out
    TOOL_INITIALISED = 2,  // HalvAPI_InitData cleared it for a new port list
    TOOL_CONNECTED = 3,    // HalvAPI_EndInit: ports and times are in place
    TOOL_REFUSED = 4,      // HalvAPI_EndInit: the tool announced more ports than the block carries
};

// At the bus's System V key: who the bus is and where the tool it runs with finds its block.
struct BusBlock {
    uint32_t magic;
    uint32_t layoutVersion;
    int32_t busPid;
    int32_t state;      // BusState
    int32_t toolId;     // the one tool that takes part in this run
    int32_t toolShmId;  // its tool block
    int32_t semId;      // its semaphore set
    int32_t toolPid;    // set by the tool's HalvAPI_Init, 0 before
    int32_t stopEvent;  // set by the tool's HalvAPI_SendStopEvent
    int32_t reserved;
};

// What a port is; its value is at the same index in ToolBlock::values.
struct PortEntry {
    char name[NAME_SIZE];
    int32_t dir;
    int32_t type;
};

// What the tool's interface description object saved.
struct IxdRecord {
    char name[NAME_SIZE];
    char version[VERSION_SIZE];
    double startTime;
    double timeStep;
    double endTime;
    int32_t saved;
    int32_t hasEndTime;
};

struct ToolBlock {
    uint32_t magic;
    int32_t state;  // ToolState
    int32_t toolId;
    int32_t semId;  // -1 when the tool runs outside the co-simulation
    double startTime;
    double endTime;
    double timeStep;
    double currentTime;  // written by the tool at every step
    double savedTime;    // current time when the tool saved its simulation times
    int32_t timesSaved;
    int32_t portCount;
    // Written by the bus at every hand-shake. On a line apart from the tool's current time, so
    // that neither side's write takes away the line that the other side reads next.
    alignas(64) double imposedTime;
    IxdRecord ixd;
    // Written by the tool for outputs, by the bus for inputs: all else that crosses at a
    // hand-shake, so on cache lines of their own.
    alignas(64) double values[MAX_PORTS];
    PortEntry ports[MAX_PORTS];
};

static_assert(sizeof(BusBlock) == 40, "bus block layout");
static_assert(sizeof(PortEntry) == 72 && offsetof(PortEntry, type) == 68, "port entry layout");
static_assert(sizeof(IxdRecord) == 128 && offsetof(IxdRecord, startTime) == 96, "IXD record layout");
static_assert(offsetof(ToolBlock, startTime) == 16 && offsetof(ToolBlock, currentTime) == 40 &&
                  offsetof(ToolBlock, portCount) == 60 && offsetof(ToolBlock, imposedTime) == 64 &&
                  offsetof(ToolBlock, ixd) == 72 &&
                  offsetof(ToolBlock, values) == 256 && offsetof(ToolBlock, ports) == 256 + 8 * MAX_PORTS &&
                  sizeof(ToolBlock) == 256 + 8 * MAX_PORTS + 72 * MAX_PORTS && alignof(ToolBlock) == 64,
              "tool block layout");

// What HalvAPI_GetSHM hands out as the mapping handle, closed by HalvSHM_CloseId.
struct ShmHandle {
    int32_t shmId;
};

}  // namespace halvbus
