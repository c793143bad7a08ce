#include "HalvIPC.h"

#include "BusLayout.h"

#include <sys/sem.h>
#include <sys/shm.h>
#include <cerrno>
#include <ctime>

namespace {

// How long one wait lasts before the bus's liveness is checked again.
constexpr long WAIT_SLICE_NS = 100L * 1000L * 1000L;

bool OwnerAlive(int32_t semId) {
    return semctl(semId, halvbus::SEM_BUS_ALIVE, GETVAL) > 0;
}

}  // namespace

extern "C" {

int32_t HalvSem_Lock(int32_t semId, int32_t member) {
    sembuf take{static_cast<unsigned short>(member), -1, 0};
    for (;;) {
        timespec slice{0, WAIT_SLICE_NS};
        if (semtimedop(semId, &take, 1, &slice) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        // A dead bus never posts: its liveness member dropped to zero when the kernel undid its hold.
        if (errno != EAGAIN || !OwnerAlive(semId))
            return -1;
    }
}

int32_t HalvSem_Unlock(int32_t semId, int32_t member) {
    sembuf post{static_cast<unsigned short>(member), 1, 0};
    return semop(semId, &post, 1) == 0 ? 0 : -1;
}

int32_t HalvSem_Reset(int32_t semId, int32_t member) {
    return semctl(semId, member, SETVAL, 0) == 0 ? 0 : -1;
}

int32_t HalvSem_Delete(int32_t semId) {
    return semctl(semId, 0, IPC_RMID) == 0 ? 0 : -1;
}

int32_t HalvSHM_Unmap(char* address) {
    if (address == nullptr)
        return -1;
    return shmdt(address) == 0 ? 0 : -1;
}

void HalvSHM_CloseId(void* handle) {
    delete static_cast<halvbus::ShmHandle*>(handle);
}
}
