#include "HalvAPI.h"

#include "BusLayout.h"
#include "HalvoroPortTypes.h"
#include "IpcPrimitives.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace halvbus;

namespace {

// The process's connection: the bus block attached by HalvAPI_Init, the tool block that
// HalvAPI_GetSHM handed out last, and how many ports that block could not take.
struct Connection {
    BusBlock* bus = nullptr;
    int32_t busShmId = -1;
    ToolBlock* tool = nullptr;
    int32_t refusedPorts = 0;
};
Connection g_connection;

// In-process interface description object; HalvAPI_SaveIXD copies it into the tool block.
struct Ixd {
    int32_t toolId;
    std::string name;
    std::string version;
    double startTime = 0.0;
    double timeStep = 0.0;
    double endTime = 0.0;
    bool hasEndTime = false;
    bool save = false;
};

bool ParseKey(const char* text, int32_t* key) {
    if (text == nullptr || *text == '\0')
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 0);
    if (errno != 0 || *end != '\0' || value < 0 || value > 0x7FFFFFFFLL)
        return false;
    *key = static_cast<int32_t>(value);
    return true;
}

void CopyText(char* to, std::size_t size, const std::string& from) {
    const std::size_t length = from.size() < size - 1 ? from.size() : size - 1;
    std::memcpy(to, from.data(), length);
    to[length] = '\0';
}

ToolBlock* Tool(char* shm) {
    return reinterpret_cast<ToolBlock*>(shm);
}
// A port's handle is the address of its value in the tool block, so that a hand-shake's copies
// touch nothing else.
double* Value(char* port) {
    return reinterpret_cast<double*>(port);
}

// A block of its own for a tool that the running bus does not take part in. It is marked for
// removal at once, so it disappears with the last detach.
ToolBlock* CreateOutsideBlock(int32_t toolId, int32_t* shmId) {
    const int32_t id = CreateSegment(0, sizeof(ToolBlock));
    if (id < 0)
        return nullptr;
    void* address = AttachSegment(id, sizeof(ToolBlock));
    RemoveSegment(id);
    if (address == nullptr)
        return nullptr;
    auto* tool = static_cast<ToolBlock*>(address);
    std::memset(tool, 0, sizeof *tool);
    tool->magic = TOOL_MAGIC;
    tool->state = TOOL_ATTACHED;
    tool->toolId = toolId;
    tool->semId = -1;
    tool->imposedTime = IMPOSED_OUTSIDE;
    *shmId = id;
    return tool;
}

// The bus's block for a tool, checked before the tool writes to it: what it carries must be what
// the bus it joined made for this tool. The port count is checked again at every port.
bool UsableToolBlock(const ToolBlock& tool, int32_t toolId, int32_t semId) {
    const int32_t state = LoadFlag(tool.state);
    return tool.magic == TOOL_MAGIC && tool.toolId == toolId && tool.semId == semId && state >= TOOL_ABSENT &&
           state <= TOOL_CONNECTED && tool.portCount >= 0 && tool.portCount <= MAX_PORTS;
}

}  // namespace

extern "C" {

int32_t HalvAPI_Init(const char*, const char*, bool, bool) {
    if (g_connection.bus != nullptr)
        return 0;
    int32_t key = DEFAULT_KEY;
    if (const char* text = std::getenv(KEY_VARIABLE); text != nullptr && !ParseKey(text, &key))
        return HLVR_INIT_BAD_KEY;
    const int32_t id = FindSegment(key);
    if (id < 0)
        return HLVR_INIT_NO_BUS;
    // Nothing of the block is read before its real size is known to hold the layout.
    if (SegmentSize(id) < sizeof(BusBlock))
        return HLVR_INIT_BAD_LAYOUT;
    void* address = AttachSegment(id, sizeof(BusBlock));
    if (address == nullptr)
        return HLVR_INIT_NO_BUS;
    auto* bus = static_cast<BusBlock*>(address);
    int32_t result = 0;
    if (bus->magic != BUS_MAGIC || bus->layoutVersion != LAYOUT_VERSION)
        result = HLVR_INIT_BAD_LAYOUT;
    else if (LoadFlag(bus->state) != BUS_READY || !ProcessAlive(bus->busPid))
        result = HLVR_INIT_BUS_GONE;
    // One tool per run: the run is taken by whoever claims it first.
    else if (!CompareAndSwapFlag(bus->toolPid, 0, CurrentProcess()))
        result = HLVR_INIT_BUS_BUSY;
    if (result != 0) {
        DetachSegment(address);
        return result;
    }
    g_connection.bus = bus;
    g_connection.busShmId = id;
    return 0;
}

int32_t HalvAPI_GetSHM(int32_t toolId, int32_t* shmId, void** shm, void** handle, bool create,
                       tHLVRAPISHMCreator) {
    if (shmId == nullptr || shm == nullptr || handle == nullptr)
        return HLVR_SHM_BAD_ARGUMENT;
    if (g_connection.bus == nullptr)
        return HLVR_SHM_NOT_CONNECTED;
    int32_t id = -1;
    ToolBlock* tool = nullptr;
    int32_t result = 0;
    if (toolId == g_connection.bus->toolId) {
        id = g_connection.bus->toolShmId;
        const std::size_t size = SegmentSize(id);
        if (size == 0)
            return HLVR_SHM_ATTACH_FAILED;
        if (size < sizeof(ToolBlock))
            return HLVR_SHM_BAD_BLOCK;
        tool = static_cast<ToolBlock*>(AttachSegment(id, sizeof(ToolBlock)));
        if (tool == nullptr)
            return HLVR_SHM_ATTACH_FAILED;
        if (!UsableToolBlock(*tool, toolId, g_connection.bus->semId)) {
            DetachSegment(tool);
            return HLVR_SHM_BAD_BLOCK;
        }
        if (LoadFlag(tool->state) >= TOOL_INITIALISED)
            result = 1;
        else
            StoreFlag(tool->state, TOOL_ATTACHED);
    } else {
        if (!create)
            return HLVR_SHM_NOT_IN_RUN;
        tool = CreateOutsideBlock(toolId, &id);
        if (tool == nullptr)
            return HLVR_SHM_ATTACH_FAILED;
    }
    g_connection.tool = tool;
    g_connection.refusedPorts = 0;
    *shmId = id;
    *shm = tool;
    *handle = new ShmHandle{id};
    return result;
}

char* HalvAPI_SetSHM(char* shm) {
    return shm;
}

int32_t HalvAPI_InitData(char* shm, int32_t) {
    if (shm == nullptr)
        return -1;
    ToolBlock* tool = Tool(shm);
    tool->portCount = 0;
    tool->timesSaved = 0;
    tool->currentTime = tool->startTime;
    std::memset(&tool->ixd, 0, sizeof tool->ixd);
    StoreFlag(tool->state, TOOL_INITIALISED);
    return 0;
}

int32_t HalvAPI_EndInit(char* shm, int32_t* status) {
    int32_t result = 0;
    // Without a shared memory there is nothing to end.
    if (shm != nullptr) {
        ToolBlock* tool = Tool(shm);
        if (tool == g_connection.tool && g_connection.refusedPorts > 0) {
            // A run without some of the tool's ports would be a wrong run: the tool is told to stop,
            // and the bus sees why.
            if (tool->semId != -1)
                tool->imposedTime = IMPOSED_STOPPED;
            StoreFlag(tool->state, TOOL_REFUSED);
            result = HLVR_ENDINIT_TOO_MANY_PORTS;
        } else {
            StoreFlag(tool->state, TOOL_CONNECTED);
        }
    }
    if (status != nullptr)
        *status = result;
    return result;
}

char* HalvAPI_ResetSHM(char* shm) {
    if (g_connection.tool == Tool(shm))
        g_connection.tool = nullptr;
    return shm;
}

int32_t HalvAPI_SendStopEvent() {
    if (g_connection.bus != nullptr)
        StoreFlag(g_connection.bus->stopEvent, 1);
    return 0;
}

int32_t HalvAPI_Close(bool) {
    if (g_connection.bus != nullptr) {
        // A bus that was killed left its block under the key; with its tool closed, nobody needs it.
        if (!ProcessAlive(g_connection.bus->busPid))
            RemoveSegment(g_connection.busShmId);
        DetachSegment(g_connection.bus);
    }
    g_connection = Connection{};
    return 0;
}

void* HalvAPI_InitIXD(const char* name, int32_t toolId) {
    if (name == nullptr)
        return nullptr;
    auto* ixd = new Ixd;
    ixd->toolId = toolId;
    ixd->name = name;
    return ixd;
}

void HalvAPI_SetSaveIXD(void* ixd) {
    if (ixd != nullptr)
        static_cast<Ixd*>(ixd)->save = true;
}

int32_t HalvAPI_SetVersionIXD(void* ixd, const char* version) {
    if (ixd == nullptr || version == nullptr)
        return -1;
    static_cast<Ixd*>(ixd)->version = version;
    return 0;
}

int32_t HalvAPI_SetStartTimeIXD(void* ixd, double time) {
    if (ixd == nullptr)
        return -1;
    static_cast<Ixd*>(ixd)->startTime = time;
    return 0;
}

int32_t HalvAPI_SetTimeStepIXD(void* ixd, double step) {
    if (ixd == nullptr)
        return -1;
    static_cast<Ixd*>(ixd)->timeStep = step;
    return 0;
}

int32_t HalvAPI_SetEndTimeIXD(void* ixd, double time) {
    if (ixd == nullptr)
        return -1;
    static_cast<Ixd*>(ixd)->endTime = time;
    static_cast<Ixd*>(ixd)->hasEndTime = true;
    return 0;
}

int32_t HalvAPI_SaveIXD(void* object) {
    auto* ixd = static_cast<Ixd*>(object);
    ToolBlock* tool = g_connection.tool;
    if (ixd == nullptr || !ixd->save || tool == nullptr || tool->toolId != ixd->toolId)
        return -1;
    CopyText(tool->ixd.name, sizeof tool->ixd.name, ixd->name);
    CopyText(tool->ixd.version, sizeof tool->ixd.version, ixd->version);
    tool->ixd.startTime = ixd->startTime;
    tool->ixd.timeStep = ixd->timeStep;
    tool->ixd.endTime = ixd->endTime;
    tool->ixd.hasEndTime = ixd->hasEndTime ? 1 : 0;
    StoreFlag(tool->ixd.saved, 1);  // published after the texts and times, which the bus then reads
    return 0;
}

int32_t HalvAPI_DeleteIXD(void* ixd) {
    delete static_cast<Ixd*>(ixd);
    return 0;
}

double HalvAPI_GetStartTime(char* shm) {
    return shm != nullptr ? Tool(shm)->startTime : 0.0;
}
double HalvAPI_GetEndTime(char* shm) {
    return shm != nullptr ? Tool(shm)->endTime : 0.0;
}
double HalvAPI_GetTimeStep(char* shm) {
    return shm != nullptr ? Tool(shm)->timeStep : 0.0;
}
double HalvAPI_GetCurrentTime(char* shm) {
    return shm != nullptr ? Tool(shm)->currentTime : 0.0;
}
double HalvAPI_GetImposedTime(char* shm) {
    return shm != nullptr ? Tool(shm)->imposedTime : IMPOSED_STOPPED;
}
int32_t HalvAPI_GetSemId(char* shm) {
    return shm != nullptr ? Tool(shm)->semId : -1;
}

void HalvAPI_SetCurrentTime(char* shm, double time) {
    if (shm != nullptr)
        Tool(shm)->currentTime = time;
}

int32_t HalvAPI_SaveSimulationTimes(char* shm) {
    if (shm == nullptr)
        return -1;
    Tool(shm)->savedTime = Tool(shm)->currentTime;
    Tool(shm)->timesSaved = 1;
    return 0;
}

char* HalvAPI_AppendPort(char* shm, tHLVRPortInfo* info) {
    if (shm == nullptr || info == nullptr || info->m_name == nullptr)
        return nullptr;
    ToolBlock* tool = Tool(shm);
    // Read once: the bus may write the count at any time.
    const int32_t count = LoadFlag(tool->portCount);
    if (count < 0 || count >= MAX_PORTS) {
        if (tool == g_connection.tool)
            ++g_connection.refusedPorts;
        return nullptr;
    }
    PortEntry& entry = tool->ports[count];
    CopyText(entry.name, sizeof entry.name, info->m_name);
    entry.dir = info->m_dir;
    entry.type = info->m_type;
    double& value = tool->values[count];
    value = 0.0;
    StoreFlag(tool->portCount, count + 1);
    return reinterpret_cast<char*>(&value);
}

int32_t HalvAPI_ExtWriteData(char* port, double* value) {
    if (port == nullptr || value == nullptr)
        return -1;
    *Value(port) = *value;
    return 0;
}

int32_t HalvAPI_ExtReadData(char* port, double* value) {
    if (port == nullptr || value == nullptr)
        return -1;
    *value = *Value(port);
    return 0;
}
}
