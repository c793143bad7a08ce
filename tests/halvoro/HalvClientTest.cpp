// The stand-in bus client libraries on their own: calls that must be safe without a bus, and the
// semaphore wait that must not outlive the bus.

#include "HalvAPI.h"
#include "HalvIPC.h"
#include "HalvoroPortTypes.h"

#include <gtest/gtest.h>

#include <sys/sem.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Measured on the monotonic clock, so a change to the system time cannot disturb the wait bounds
// checked below.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A semaphore set shaped like a bus's, removed at the end of the test.
class SemaphoreSet {
public:
    // Three semaphores, as in a bus's set. Index 2 gets busAlive: the tests pass 1 for a live bus
    // and 0 for one that has gone.
    explicit SemaphoreSet(int busAlive) {
        m_id = semget(IPC_PRIVATE, 3, IPC_CREAT | 0600);
        if (m_id >= 0)
            semctl(m_id, 2, SETVAL, busAlive);
    }
    ~SemaphoreSet() {
        if (m_id >= 0)
            semctl(m_id, 0, IPC_RMID);
    }
    int Id() const { return m_id; }

private:
    int m_id = -1;
};

// Both calls run twice with no Init before them, and each must still return 0.
TEST(HalvClientTest, StopAndCloseAreSafeWithoutAConnectionAndTwice) {
    EXPECT_EQ(HalvAPI_SendStopEvent(), 0);
    EXPECT_EQ(HalvAPI_Close(true), 0);
    EXPECT_EQ(HalvAPI_SendStopEvent(), 0);
    EXPECT_EQ(HalvAPI_Close(true), 0);
}

TEST(HalvClientTest, EndInitAcceptsANullSharedMemory) {
    int32_t status = 99;
    EXPECT_EQ(HalvAPI_EndInit(nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(HalvAPI_EndInit(nullptr, nullptr), 0);
}

TEST(HalvClientTest, InitWithoutABusGivesAPositiveCode) {
    // Sets 0x30000000 plus the low 24 bits of the pid to get a per-process key under which no
    // segment exists, so Init reports no bus. For example, pid 0x1234 gives 0x30001234.
    const std::string key = std::to_string(0x30000000 | (getpid() & 0xFFFFFF));
    ASSERT_EQ(setenv("HALVORO_BUS_KEY", key.c_str(), 1), 0);
    EXPECT_EQ(HalvAPI_Init("Carsim", "x", false, false), HLVR_INIT_NO_BUS);
    // A value that is not a decimal number is reported as a bad key, not as a missing bus.
    ASSERT_EQ(setenv("HALVORO_BUS_KEY", "12ab", 1), 0);
    EXPECT_EQ(HalvAPI_Init("Carsim", "x", false, false), HLVR_INIT_BAD_KEY);
    unsetenv("HALVORO_BUS_KEY");

    int32_t shmId = 0;
    void* shm = nullptr;
    void* handle = nullptr;
    // After the failed Init, GetSHM must give a negative code and leave the handle null, which
    // CloseId then accepts.
    EXPECT_LT(HalvAPI_GetSHM(210, &shmId, &shm, &handle, true, HLVR_SHM_CREATOR_TOOL), 0);
    EXPECT_EQ(handle, nullptr);
    HalvSHM_CloseId(nullptr);
}

TEST(HalvClientTest, DataCallsRefuseNullHandles) {
    double value = 3.0;
    tHLVRPortInfo info{};
    EXPECT_EQ(HalvAPI_AppendPort(nullptr, &info), nullptr);
    EXPECT_EQ(HalvAPI_ExtWriteData(nullptr, &value), -1);
    EXPECT_EQ(HalvAPI_ExtReadData(nullptr, &value), -1);
    // A refused read must leave the caller's value as it was.
    EXPECT_EQ(value, 3.0);
    EXPECT_EQ(HalvAPI_GetSemId(nullptr), -1);
    EXPECT_EQ(HalvSHM_Unmap(nullptr), -1);
    EXPECT_EQ(HalvAPI_InitIXD(nullptr, 210), nullptr);
}

TEST(HalvClientTest, LockReturnsOnceTheBusPosts) {
    SemaphoreSet set(1);
    ASSERT_GE(set.Id(), 0);
    // Plays the bus by posting semaphore 1 after 300 ms, while the main thread is blocked in Lock.
    std::thread bus([&set] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        HalvSem_Unlock(set.Id(), 1);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HalvSem_Lock(set.Id(), 1), 0);
    // A shorter wait would mean Lock returned before the post arrived.
    EXPECT_GE(SecondsSince(start), 0.25);
    bus.join();
    // The post was taken by Lock, so the semaphore is back at 0.
    EXPECT_EQ(semctl(set.Id(), 1, GETVAL), 0);
}

TEST(HalvClientTest, LockGivesUpWhenTheBusIsGone) {
    SemaphoreSet deadBus(0);
    ASSERT_GE(deadBus.Id(), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HalvSem_Lock(deadBus.Id(), 1), -1);
    // One wait slice is 0.1 s; the bound leaves room for a loaded or emulated host.
    EXPECT_LT(SecondsSince(start), 3.0);

    // An invalid id must also give -1.
    EXPECT_EQ(HalvSem_Lock(-5, 1), -1);

    SemaphoreSet removed(1);
    // Removing the set 200 ms into the wait must end Lock with -1.
    std::thread remover([&removed] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        semctl(removed.Id(), 0, IPC_RMID);
    });
    EXPECT_EQ(HalvSem_Lock(removed.Id(), 1), -1);
    remover.join();
}

TEST(HalvClientTest, UnlockResetAndDelete) {
    SemaphoreSet set(1);
    EXPECT_EQ(HalvSem_Unlock(set.Id(), 0), 0);
    EXPECT_EQ(HalvSem_Unlock(set.Id(), 0), 0);
    // Each Unlock adds one, so two calls give 2, and Reset brings the value back to 0.
    EXPECT_EQ(semctl(set.Id(), 0, GETVAL), 2);
    EXPECT_EQ(HalvSem_Reset(set.Id(), 0), 0);
    EXPECT_EQ(semctl(set.Id(), 0, GETVAL), 0);
    EXPECT_EQ(HalvSem_Delete(set.Id()), 0);
    // Once the set is removed, a second Delete fails, and so does Unlock.
    EXPECT_EQ(HalvSem_Delete(set.Id()), -1);
    EXPECT_EQ(HalvSem_Unlock(set.Id(), 0), -1);
}

}  // namespace
