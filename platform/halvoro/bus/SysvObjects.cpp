/*
 * Implements both owners directly on System V shared-memory and semaphore calls, and each
 * destructor issues IPC_RMID for its object.
 */
#include "SysvObjects.h"

#include "BusLayout.h"

#include <sys/sem.h>
#include <sys/shm.h>
#include <cerrno>
#include <ctime>

SysvSegment::~SysvSegment() {
    MarkRemoved();
    if (m_address != nullptr)
        shmdt(m_address);
}

bool SysvSegment::Create(int32_t key, std::size_t size) {
    // With IPC_EXCL, a key already in use makes shmget fail, and Create returns false.
    const int id = shmget(key == 0 ? IPC_PRIVATE : key, size, IPC_CREAT | IPC_EXCL | 0600);
    if (id < 0)
        return false;
    m_id = id;
    void* address = shmat(id, nullptr, 0);
    // shmat reports failure as (void*)-1, not null; m_id is already set, so the destructor still
    // removes the segment.
    if (address == reinterpret_cast<void*>(-1))
        return false;
    m_address = address;
    return true;
}

void SysvSegment::MarkRemoved() {
    if (m_id >= 0 && !m_removed)
        shmctl(m_id, IPC_RMID, nullptr);
    m_removed = true;
}

SysvSemaphoreSet::~SysvSemaphoreSet() {
    // The tool's close usually removed it already; then this fails harmlessly.
    if (m_id >= 0)
        semctl(m_id, 0, IPC_RMID);
}

bool SysvSemaphoreSet::Create() {
    const int id = semget(IPC_PRIVATE, halvbus::SEM_COUNT, IPC_CREAT | IPC_EXCL | 0600);
    if (id < 0)
        return false;
    m_id = id;
    // Held with undo, so the kernel releases it when this process ends in any way.
    sembuf hold{static_cast<unsigned short>(halvbus::SEM_BUS_ALIVE), 1, SEM_UNDO};
    return semop(m_id, &hold, 1) == 0;
}

bool SysvSemaphoreSet::Exists() const {
    return semctl(m_id, 0, GETVAL) >= 0;
}

SysvSemaphoreSet::Wait SysvSemaphoreSet::Take(int32_t member, long timeoutNs) const {
    sembuf take{static_cast<unsigned short>(member), -1, 0};
    // Splits the nanoseconds into seconds and remainder, e.g. 1500000000 becomes 1 s plus
    // 500000000 ns.
    timespec timeout{timeoutNs / 1000000000L, timeoutNs % 1000000000L};
    if (semtimedop(m_id, &take, 1, &timeout) == 0)
        return Wait::Taken;
    // EAGAIN (timeout) and EINTR (signal) count as TimedOut; any other errno, such as EIDRM for a
    // removed set, counts as Gone.
    return errno == EAGAIN || errno == EINTR ? Wait::TimedOut : Wait::Gone;
}

bool SysvSemaphoreSet::Post(int32_t member) const {
    sembuf post{static_cast<unsigned short>(member), 1, 0};
    return semop(m_id, &post, 1) == 0;
}
