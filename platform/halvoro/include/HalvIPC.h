#pragma once
// Stand-in for the Halvoro inter-process library: semaphore sets and shared-memory mappings.
//
// A bus semaphore set has three members: 0 is posted by the tool to hand control to the bus, 1 is
// posted by the bus to hand it back, 2 is held by the bus process while it lives (the kernel gives
// it back when the process ends), so that a waiting side notices a dead bus.

#include <cstdint>

extern "C" {

// Lock waits for the member to be posted and takes it; Unlock posts it; Reset sets it to zero.
// Each gives -1 on failure (no such set, or the bus has gone while Lock waited).
int32_t HalvSem_Lock(int32_t semId, int32_t member);
int32_t HalvSem_Unlock(int32_t semId, int32_t member);
int32_t HalvSem_Reset(int32_t semId, int32_t member);
int32_t HalvSem_Delete(int32_t semId);

int32_t HalvSHM_Unmap(char* address);
void HalvSHM_CloseId(void* handle);
}
