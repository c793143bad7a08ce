#include "HalvIPC.h"

#include "BusLayout.h"
#include "IpcPrimitives.h"

using namespace halvbus;

namespace {

// How long one wait lasts before the bus's liveness is checked again.
constexpr long WAIT_SLICE_NS = 100L * 1000L * 1000L;

}  // namespace

extern "C" {

int32_t HalvSem_Lock(int32_t semId, int32_t member) {
    for (;;) {
        switch (WaitSemaphore(semId, member, WAIT_SLICE_NS)) {
            case SemWait::Taken:
                return 0;
            case SemWait::Interrupted:
                continue;
            case SemWait::TimedOut:
                // A dead bus never posts: its liveness member dropped to zero when its hold ended.
                if (SemaphoreOwnerAlive(semId))
                    continue;
                return -1;
            case SemWait::Gone:
                return -1;
        }
    }
}

int32_t HalvSem_Unlock(int32_t semId, int32_t member) {
    return PostSemaphore(semId, member) ? 0 : -1;
}

int32_t HalvSem_Reset(int32_t semId, int32_t member) {
    return ResetSemaphore(semId, member) ? 0 : -1;
}

int32_t HalvSem_Delete(int32_t semId) {
    return RemoveSemaphoreSet(semId) ? 0 : -1;
}

int32_t HalvSHM_Unmap(char* address) {
    return DetachSegment(address) ? 0 : -1;
}

void HalvSHM_CloseId(void* handle) {
    delete static_cast<ShmHandle*>(handle);
}
}
