/*
 * Owns one segment through the halvbus primitives, removing it and then detaching it on
 * destruction.
 */
#include "BusSegment.h"

#include "IpcPrimitives.h"

BusSegment::~BusSegment() {
    MarkRemoved();
    halvbus::DetachSegment(m_address);
}

bool BusSegment::Create(int32_t key, std::size_t size) {
    const int32_t id = halvbus::CreateSegment(key, size);
    if (id < 0)
        return false;
    // Set before attaching, so a failed attach still leaves the segment to be removed.
    m_id = id;
    m_address = halvbus::AttachSegment(id, size);
    return m_address != nullptr;
}

void BusSegment::MarkRemoved() {
    if (m_id >= 0 && !m_removed)
        halvbus::RemoveSegment(m_id);
    m_removed = true;
}
