#pragma once
// A shared segment that the bus makes: created with mode 0600, attached, and removed when the owner
// goes.

#include <cstddef>
#include <cstdint>

class BusSegment {
public:
    BusSegment() = default;
    BusSegment(const BusSegment&) = delete;
    BusSegment& operator=(const BusSegment&) = delete;
    ~BusSegment();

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
