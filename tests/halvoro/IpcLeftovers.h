#pragma once
// What the kernel still lists of the System V objects that a bus run makes.

#include <cstdint>

// true when a shared segment is registered under the key.
bool SegmentUnderKey(int32_t key);
// true when the object of that id exists; table is "shm" or "sem".
bool IpcObjectExists(const char* table, int32_t id);
