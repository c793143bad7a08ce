/*
 * Sets up the System V objects a bus owns (a semaphore set, an unkeyed tool segment and a keyed
 * bus segment), attaches both segments and seeds their headers as the bus program does. The
 * destructor detaches and removes them all.
 */
#include "FakeBus.h"

#include "IpcPrimitives.h"

#include <algorithm>
#include <cstring>

using namespace halvbus;

FakeBus::FakeBus(int32_t key, std::size_t busSize, std::size_t toolSize) {
    m_semId = CreateSemaphoreSet();
    m_toolShmId = CreateSegment(0, toolSize);
    m_busShmId = CreateSegment(key, busSize);
    m_tool = static_cast<ToolBlock*>(AttachSegment(m_toolShmId, 0));
    m_bus = static_cast<BusBlock*>(AttachSegment(m_busShmId, 0));
    // If any object failed, nothing is written and Made() reports it.
    if (!Made())
        return;

    // What the bus program writes; a short segment gets the part of it that fits.
    ToolBlock tool{};
    tool.magic = TOOL_MAGIC;
    tool.state = TOOL_ABSENT;
    tool.toolId = 210;
    tool.semId = m_semId;
    tool.endTime = 1.0;
    tool.timeStep = 0.1;
    tool.imposedTime = IMPOSED_SYNCHRONISED;
    // Only the header before the port table is copied, so the ports and values keep whatever the
    // segment held.
    std::memcpy(m_tool, &tool, std::min(toolSize, offsetof(ToolBlock, ports)));

    BusBlock bus{};
    bus.magic = BUS_MAGIC;
    bus.layoutVersion = LAYOUT_VERSION;
    bus.busPid = CurrentProcess();
    bus.state = BUS_READY;
    bus.toolId = 210;
    bus.toolShmId = m_toolShmId;
    bus.semId = m_semId;
    // A short busSize, such as 16, copies only that many leading bytes and leaves the rest of the
    // block unwritten.
    std::memcpy(m_bus, &bus, std::min(busSize, sizeof bus));
}

FakeBus::~FakeBus() {
    DetachSegment(m_bus);
    DetachSegment(m_tool);
    RemoveSegment(m_busShmId);
    RemoveSegment(m_toolShmId);
    if (m_semId >= 0)
        RemoveSemaphoreSet(m_semId);
}
