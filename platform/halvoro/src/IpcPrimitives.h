#pragma once
// The operating-system objects that a bus run is made of, behind one small interface: shared
// segments, the bus semaphore set, process liveness and the flags that two processes share in a
// block. The bus program and both client libraries reach the host only through these functions;
// IpcPrimitivesSysv.cpp implements them over System V IPC, and another host gets a file of its own
// beside it. Ids are the 32-bit values that the shared layout carries.

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvbus {

// Shared segments. A key of 0 makes a private segment; a named key must not be taken yet.
int32_t CreateSegment(int32_t key, std::size_t size);
// The segment under a key, or -1.
int32_t FindSegment(int32_t key);
// The segment's real size; 0 when it does not exist.
std::size_t SegmentSize(int32_t id);
// Maps a segment; null when it does not exist or is smaller than minimumSize, so that no block is
// ever read past the end of what the other side really made.
void* AttachSegment(int32_t id, std::size_t minimumSize, bool readOnly = false);
bool DetachSegment(void* address);
// Frees the id (and key); the memory stays until the last process has detached.
bool RemoveSegment(int32_t id);
// true when the segment exists and the given process made it.
bool SegmentMadeBy(int32_t id, int32_t pid);

// Bus semaphore sets of SEM_COUNT members; the creator holds the liveness member until it ends,
// however it ends.
int32_t CreateSemaphoreSet();
enum class SemWait {
    Taken,
    TimedOut,
    Interrupted,  // a signal arrived
    Gone,         // no such set (any more)
};
SemWait WaitSemaphore(int32_t id, int32_t member, int64_t timeoutNs);
bool PostSemaphore(int32_t id, int32_t member);
bool ResetSemaphore(int32_t id, int32_t member);
bool RemoveSemaphoreSet(int32_t id);
bool SemaphoreSetExists(int32_t id);
// true while the process that made the set lives; a set whose liveness member was set by a
// process that has ended counts as its maker's death.
bool SemaphoreOwnerAlive(int32_t id);
// true for a bus set (SEM_COUNT members) whose maker has ended: what a killed run leaves.
bool SemaphoreSetAbandoned(int32_t id);

// Processes.
int32_t CurrentProcess();
// true unless the process is known to have ended, also when its parent has not collected it yet (a
// process of another user counts as alive).
bool ProcessAlive(int32_t pid);

// 32-bit flags in a shared block that the other process polls or claims; the same atomic
// operations on every host.
inline int32_t LoadFlag(const int32_t& flag) {
    return __atomic_load_n(&flag, __ATOMIC_ACQUIRE);
}
inline void StoreFlag(int32_t& flag, int32_t value) {
    __atomic_store_n(&flag, value, __ATOMIC_RELEASE);
}
// Sets the flag to desired when it holds expected; false, and nothing written, otherwise.
inline bool CompareAndSwapFlag(int32_t& flag, int32_t expected, int32_t desired) {
    return __atomic_compare_exchange_n(&flag, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// The host's text for the last failed call of this interface.
std::string LastErrorText();

}  // namespace halvbus
