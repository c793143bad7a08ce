// The bus's objects on Windows, through the interface that the bus program and the client
// libraries use: segments under a key and their lifetime, semaphore members and their bounds, and
// a wait that lasts while the set's maker lives and ends soon after it has ended.

#include "BusLayout.h"
#include "HalvIPC.h"
#include "WindowsBusTest.h"

#include <atomic>
#include <cstring>

using namespace halvbus;

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int64_t MS = 1000 * 1000;

class IpcPrimitivesWin32Test : public WindowsBusTest {};

TEST_F(IpcPrimitivesWin32Test, ASegmentHoldsItsKeyUntilRemovedAndLivesUntilItsLastView) {
    const int32_t id = CreateSegment(m_key, 100);
    ASSERT_GT(id, 0) << LastErrorText();
    EXPECT_EQ(CreateSegment(m_key, 100), -1) << "a second segment took the key";
    EXPECT_EQ(FindSegment(m_key), id);
    EXPECT_EQ(SegmentSize(id), 100u);
    EXPECT_TRUE(SegmentMadeBy(id, CurrentProcess()));
    EXPECT_FALSE(SegmentMadeBy(id, CurrentProcess() + 4));

    auto* block = static_cast<char*>(AttachSegment(id, 100));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(AttachSegment(id, 101), nullptr) << "a view reaches past what was made";
    std::memset(block, 0x5A, 100);
    const auto* reader = static_cast<const char*>(AttachSegment(id, 0, true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader[99], 0x5A);
    EXPECT_TRUE(DetachSegment(const_cast<char*>(reader)));

    // Removed: the key is free at once, the memory stays for the process that has it attached.
    EXPECT_TRUE(RemoveSegment(id));
    EXPECT_EQ(FindSegment(m_key), -1);
    EXPECT_EQ(SegmentSize(id), 100u);
    EXPECT_EQ(block[99], 0x5A);
    const int32_t next = CreateSegment(m_key, 8);
    EXPECT_GT(next, 0) << "the removed segment still holds the key";
    EXPECT_NE(next, id);
    EXPECT_TRUE(RemoveSegment(next));

    EXPECT_TRUE(DetachSegment(block));
    EXPECT_FALSE(DetachSegment(block));
    EXPECT_EQ(SegmentSize(id), 0u) << "the segment outlived its last view";
    EXPECT_FALSE(RemoveSegment(id));

    const int32_t unnamed = CreateSegment(0, 8);
    EXPECT_GT(unnamed, 0);
    EXPECT_EQ(FindSegment(0), -1);
    EXPECT_TRUE(RemoveSegment(unnamed));
    EXPECT_EQ(SegmentSize(-1), 0u);
    EXPECT_EQ(AttachSegment(-1, 0), nullptr);
    EXPECT_FALSE(DetachSegment(nullptr));
}

// A segment that another process made by hand, whose header claims more than its mapping holds:
// refused, so that no block is read past the end of what was really made.
TEST_F(IpcPrimitivesWin32Test, ASegmentWhoseHeaderClaimsMoreThanItsMappingIsRefused) {
    struct Header {  // the segment header's layout: magic "HSEG", maker, size of the block behind it
        uint32_t magic;
        int32_t maker;
        uint64_t size;
    };
    const int32_t id = 0x7E000000 | static_cast<int32_t>(GetCurrentProcessId() & 0xFFFFFF);
    const std::string name = "Local\\HalvoroBus.Segment." + std::to_string(id);
    const DWORD made = 4096;  // one page: a header of 64 bytes and 4032 of block
    for (const uint64_t claimed : {uint64_t{made - 64}, uint64_t{made - 63}, uint64_t{1} << 20}) {
        SCOPED_TRACE(claimed);
        HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, made, name.c_str());
        ASSERT_NE(mapping, nullptr);
        auto* header = static_cast<Header*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_NE(header, nullptr);
        *header = Header{0x48534547u, CurrentProcess(), claimed};
        const bool fits = claimed <= made - 64;
        EXPECT_EQ(SegmentSize(id), fits ? claimed : 0u);
        void* block = AttachSegment(id, static_cast<std::size_t>(claimed));
        EXPECT_EQ(block != nullptr, fits);
        if (block != nullptr) {
            EXPECT_TRUE(DetachSegment(block));
        }
        UnmapViewOfFile(header);
        CloseHandle(mapping);
    }
}

TEST_F(IpcPrimitivesWin32Test, EachMemberCountsItsOwnPostsAndOnlyMembersOfTheSetAreReached) {
    const int32_t set = CreateSemaphoreSet();
    ASSERT_GT(set, 0) << LastErrorText();
    for (int32_t member = 0; member < SEM_COUNT; ++member) {
        SCOPED_TRACE(member);
        const int32_t other = (member + 1) % SEM_COUNT;
        EXPECT_EQ(WaitSemaphore(set, member, 0), SemWait::TimedOut);
        EXPECT_TRUE(PostSemaphore(set, member));
        EXPECT_TRUE(PostSemaphore(set, member));
        EXPECT_EQ(WaitSemaphore(set, other, 0), SemWait::TimedOut);
        EXPECT_EQ(WaitSemaphore(set, member, 0), SemWait::Taken);
        EXPECT_TRUE(ResetSemaphore(set, member));
        EXPECT_EQ(WaitSemaphore(set, member, 0), SemWait::TimedOut) << "the reset left a post";
    }
    for (const int32_t outside : {-1, SEM_COUNT}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(WaitSemaphore(set, outside, 0), SemWait::Gone);
        EXPECT_FALSE(PostSemaphore(set, outside));
        EXPECT_FALSE(ResetSemaphore(set, outside));
    }
    EXPECT_TRUE(SemaphoreSetExists(set));
    EXPECT_TRUE(SemaphoreOwnerAlive(set));
    EXPECT_FALSE(SemaphoreSetAbandoned(set));

    EXPECT_TRUE(RemoveSemaphoreSet(set));
    EXPECT_FALSE(RemoveSemaphoreSet(set));
    EXPECT_FALSE(SemaphoreSetExists(set));
    EXPECT_FALSE(PostSemaphore(set, SEM_TO_BUS));
    EXPECT_EQ(WaitSemaphore(set, SEM_TO_BUS, 0), SemWait::Gone);
    EXPECT_EQ(HalvSem_Lock(set, SEM_FROM_BUS), -1);
    EXPECT_FALSE(SemaphoreSetExists(-1));
    EXPECT_EQ(WaitSemaphore(-1, SEM_TO_BUS, 0), SemWait::Gone);
}

TEST_F(IpcPrimitivesWin32Test, ALockWaitsOverManySlicesForThePostOfALivingMaker) {
    const int32_t set = CreateSemaphoreSet();
    ASSERT_GT(set, 0);
    std::thread bus([set] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        HalvSem_Unlock(set, SEM_FROM_BUS);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HalvSem_Lock(set, SEM_FROM_BUS), 0);
    EXPECT_GE(SecondsSince(start), 0.35);
    bus.join();
    EXPECT_EQ(WaitSemaphore(set, SEM_FROM_BUS, 0), SemWait::TimedOut) << "the lock left the post";
    EXPECT_TRUE(RemoveSemaphoreSet(set));
}

// A set removed by one process is gone for another that holds it: the bus's set removed by the
// tool's close while the bus lives, and by the bus at its end while the tool still holds it.
TEST_F(IpcPrimitivesWin32Test, ASetRemovedByOneProcessIsGoneForTheOthersThatHoldIt) {
    for (const bool byTheBus : {false, true}) {
        SCOPED_TRACE(byTheBus ? "removed by the bus" : "removed here");
        const std::string name = byTheBus ? "ending-bus" : "bus";
        // Without a tool the bus ends, cleanly, after its time-out.
        auto bus = StartBus({"--timeout", byTheBus ? "1" : "60"}, name);
        const std::optional<BusIds> ids = WaitForBus(*bus, name);
        ASSERT_TRUE(ids) << Read(name + ".err");
        ASSERT_TRUE(SemaphoreSetExists(ids->sem));
        if (byTheBus)
            EXPECT_EQ(bus->Wait(30), std::optional<int>(1)) << Read(name + ".err");
        else
            EXPECT_EQ(HalvSem_Delete(ids->sem), 0);
        EXPECT_FALSE(SemaphoreSetExists(ids->sem)) << "the set lives on for a process that holds it";
        EXPECT_FALSE(PostSemaphore(ids->sem, SEM_TO_BUS));
        EXPECT_FALSE(ResetSemaphore(ids->sem, SEM_TO_BUS));
        EXPECT_EQ(HalvSem_Unlock(ids->sem, SEM_TO_BUS), -1);
        EXPECT_EQ(WaitSemaphore(ids->sem, SEM_FROM_BUS, 0), SemWait::Gone);
        EXPECT_EQ(HalvSem_Lock(ids->sem, SEM_FROM_BUS), -1);
        EXPECT_EQ(HalvSem_Delete(ids->sem), -1);
    }
}

// The bus program makes the objects; the test reaches them as its tool would.
TEST_F(IpcPrimitivesWin32Test, WhenTheBusEndsAWaitOnItsSetEndsSoonAndItsObjectsShowAnEndedMaker) {
    auto bus = StartBus({"--timeout", "60"});
    const std::optional<BusIds> ids = WaitForBus(*bus);
    ASSERT_TRUE(ids) << Read("bus.err");
    ASSERT_EQ(FindSegment(m_key), ids->busShm);
    const auto* block = static_cast<const BusBlock*>(AttachSegment(ids->busShm, sizeof(BusBlock), true));
    ASSERT_NE(block, nullptr);
    const int32_t busPid = block->busPid;
    EXPECT_TRUE(DetachSegment(const_cast<BusBlock*>(block)));
    EXPECT_EQ(static_cast<DWORD>(busPid), bus->Id());
    EXPECT_TRUE(ProcessAlive(busPid));
    EXPECT_TRUE(ProcessAlive(CurrentProcess()));
    EXPECT_FALSE(ProcessAlive(0));
    EXPECT_FALSE(ProcessAlive(-1));
    EXPECT_TRUE(SegmentMadeBy(ids->toolShm, busPid));
    EXPECT_TRUE(SemaphoreOwnerAlive(ids->sem));
    EXPECT_FALSE(SemaphoreSetAbandoned(ids->sem));
    for (const int32_t outside : {-1, SEM_COUNT}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(WaitSemaphore(ids->sem, outside, 0), SemWait::Gone);
        EXPECT_FALSE(PostSemaphore(ids->sem, outside));
        EXPECT_FALSE(ResetSemaphore(ids->sem, outside));
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitSemaphore(ids->sem, SEM_FROM_BUS, 300 * MS), SemWait::TimedOut);
    EXPECT_GE(SecondsSince(start), 0.25) << "the wait did not last its time";

    // A tool waits for the bus's hand-back; the bus ends without giving it.
    constexpr int32_t WAITING = 1;
    std::atomic<int32_t> locked{WAITING};
    std::thread tool([&locked, ids] { locked = HalvSem_Lock(ids->sem, SEM_FROM_BUS); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(locked, WAITING) << "the lock gave up while the bus lived";
    start = std::chrono::steady_clock::now();
    bus.reset();
    tool.join();
    EXPECT_EQ(locked, -1);
    EXPECT_LT(SecondsSince(start), 3.0) << "the wait outlived the bus by many slices";

    EXPECT_FALSE(ProcessAlive(busPid));
    EXPECT_FALSE(SemaphoreOwnerAlive(ids->sem));
    EXPECT_TRUE(SemaphoreSetAbandoned(ids->sem));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitSemaphore(ids->sem, SEM_FROM_BUS, 20000 * MS), SemWait::TimedOut);
    EXPECT_LT(SecondsSince(start), 3.0) << "a wait on the ended maker's set lasts its whole time";
    EXPECT_EQ(FindSegment(m_key), -1);
    EXPECT_TRUE(RemoveSemaphoreSet(ids->sem));
}

}  // namespace
