/*
 * Owns one semaphore set id, passing each call to the halvbus primitives and removing the set on
 * destruction.
 */
#include "BusSemaphoreSet.h"

BusSemaphoreSet::~BusSemaphoreSet() {
    // The tool's close usually removed it already; then this fails harmlessly.
    if (m_id >= 0)
        halvbus::RemoveSemaphoreSet(m_id);
}

bool BusSemaphoreSet::Create() {
    m_id = halvbus::CreateSemaphoreSet();
    // A negative id reports failure and keeps the destructor from removing anything.
    return m_id >= 0;
}

bool BusSemaphoreSet::Exists() const {
    return halvbus::SemaphoreSetExists(m_id);
}

halvbus::SemWait BusSemaphoreSet::Take(int32_t member, int64_t timeoutNs) const {
    return halvbus::WaitSemaphore(m_id, member, timeoutNs);
}

bool BusSemaphoreSet::Post(int32_t member) const {
    return halvbus::PostSemaphore(m_id, member);
}
