#pragma once
// The semaphore set of a bus run, whose liveness member this process holds until it ends; removed
// when the owner goes.

#include "IpcPrimitives.h"

#include <cstdint>

class BusSemaphoreSet {
public:
    BusSemaphoreSet() = default;
    BusSemaphoreSet(const BusSemaphoreSet&) = delete;
    BusSemaphoreSet& operator=(const BusSemaphoreSet&) = delete;
    ~BusSemaphoreSet();

    bool Create();
    int32_t Id() const { return m_id; }
    // false once someone (the tool's close) removed the set.
    bool Exists() const;
    // Waits up to the given time for the member to be posted and takes it.
    halvbus::SemWait Take(int32_t member, int64_t timeoutNs) const;
    bool Post(int32_t member) const;

private:
    int32_t m_id = -1;
};
