#pragma once
// Owners of the System V objects that the bus makes: each removes its object when it goes.

#include <cstddef>
#include <cstdint>

// A shared-memory segment, created with mode 0600 and attached.
class SysvSegment {
public:
    SysvSegment() = default;
    SysvSegment(const SysvSegment&) = delete;
    SysvSegment& operator=(const SysvSegment&) = delete;
    ~SysvSegment();

    // key 0 makes a private segment; a named key must not exist yet.
    bool Create(int32_t key, std::size_t size);
    // Frees the key and the id; the memory stays until the last process detaches.
    void MarkRemoved();

    int32_t Id() const { return m_id; }
    void* Address() const { return m_address; }

private:
    int32_t m_id = -1;
    void* m_address = nullptr;
    bool m_removed = false;
};

// A semaphore set of the bus, whose liveness member this process holds until it ends.
class SysvSemaphoreSet {
public:
    SysvSemaphoreSet() = default;
    SysvSemaphoreSet(const SysvSemaphoreSet&) = delete;
    SysvSemaphoreSet& operator=(const SysvSemaphoreSet&) = delete;
    ~SysvSemaphoreSet();

    bool Create();
    int32_t Id() const { return m_id; }
    // false once someone (the tool's close) removed the set.
    bool Exists() const;
    // Waits up to the given time for the member to be posted and takes it.
    enum class Wait { Taken, TimedOut, Gone };
    Wait Take(int32_t member, long timeoutNs) const;
    bool Post(int32_t member) const;

private:
    int32_t m_id = -1;
};
