#pragma once
// The tool's side of a connection, as the manager makes it, for tests that play the tool.

#include "HalvAPI.h"
#include "HalvIPC.h"
#include "HalvoroPortTypes.h"

#include <cstdint>
#include <string>

namespace toolside {

// Joins the bus's run as tool 210 and clears its block for a new port list: the block, or null
// when the bus refuses.
inline char* Join() {
    int32_t id = 0;
    void* shm = nullptr;
    void* handle = nullptr;
    if (HalvAPI_Init("Carsim", "x", false, false) != 0 ||
        HalvAPI_GetSHM(210, &id, &shm, &handle, true, HLVR_SHM_CREATOR_TOOL) != 0)
        return nullptr;
    HalvSHM_CloseId(handle);
    char* block = static_cast<char*>(shm);
    HalvAPI_InitData(block, id);
    return block;
}

inline char* AppendOutput(char* shm, const std::string& name) {
    std::string copy = name;
    tHLVRPortInfo info{};
    info.m_name = copy.data();
    info.m_dir = HLVR_PORT_OUT;
    info.m_type = HLVR_TYPE_DOUBLE;
    info.m_count = 1;
    return HalvAPI_AppendPort(shm, &info);
}

}  // namespace toolside
