#pragma once
// A bus played by the test itself, whose blocks the test may craft as a hostile or broken bus
// would: the bus block under a key, a tool block and a semaphore set, made as the bus program
// makes them (ready, run by this process, for tool 210) and all removed when it goes.

#include "BusLayout.h"

#include <cstddef>
#include <cstdint>

class FakeBus {
public:
    FakeBus(int32_t key, std::size_t busSize = sizeof(halvbus::BusBlock),
            std::size_t toolSize = sizeof(halvbus::ToolBlock));
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;
    ~FakeBus();

    bool Made() const { return m_bus != nullptr && m_tool != nullptr && m_semId >= 0; }
    // Only for blocks made at their full size.
    halvbus::BusBlock& Bus() { return *m_bus; }
    halvbus::ToolBlock& Tool() { return *m_tool; }

    int32_t BusShmId() const { return m_busShmId; }
    int32_t ToolShmId() const { return m_toolShmId; }
    int32_t SemId() const { return m_semId; }

private:
    int32_t m_busShmId = -1;
    int32_t m_toolShmId = -1;
    int32_t m_semId = -1;
    halvbus::BusBlock* m_bus = nullptr;
    halvbus::ToolBlock* m_tool = nullptr;
};
