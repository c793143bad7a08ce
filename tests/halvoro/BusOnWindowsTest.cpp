// The program halvoro-bus and a tool on the manager as Windows programs, on the bus objects of
// Windows: a second bus on a key that a living bus holds, a tool or a bus that ends in the middle
// of a run as a crash ends it (TerminateProcess, its handles closed), and what each leaves.

#include "WindowsBusTest.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class BusOnWindowsTest : public WindowsBusTest {
protected:
    // A bus that would run for good, with a tool that has made its first steps on it.
    void StartLongRun(std::unique_ptr<WindowsProgram>& bus, std::optional<BusIds>& ids,
                      std::unique_ptr<WindowsProgram>& tool) {
        bus = StartBus({"--step", "0.001", "--stop", "1000000", "--timeout", "40"});
        ids = WaitForBus(*bus);
        ASSERT_TRUE(ids) << Read("bus.err");
        tool = StartTool(2, 0.001, 1000000000L);
        ASSERT_TRUE(WaitForSteps("tool", 20)) << Read("tool.out");
    }
};

TEST_F(BusOnWindowsTest, ASecondBusOnTheKeyOfALivingBusIsRefusedAndTheFirstRunsOn) {
    auto first = StartBus({"--step", "0.01", "--stop", "0.05", "--input", "i1=ramp:1:100", "--timeout", "60"});
    const std::optional<BusIds> ids = WaitForBus(*first);
    ASSERT_TRUE(ids) << Read("bus.err");

    auto second = StartBus({"--timeout", "5"}, "second");
    EXPECT_EQ(second->Wait(30), std::optional<int>(1));
    // The system's reason follows, as one line without its own line end.
    const std::string error = Read("second.err");
    const std::string refusal = "cannot create the bus's shared memory under key " + KeyText() + ": ";
    ASSERT_THAT(error, HasSubstr(refusal));
    const std::string reason = error.substr(error.find(refusal) + refusal.size());
    ASSERT_GT(reason.size(), 2u);
    EXPECT_EQ(reason.find_first_of("\r\n"), reason.size() - 2) << reason;
    EXPECT_NE(reason[reason.size() - 3], ' ') << reason;
    EXPECT_THAT(Read("second.out"), Not(HasSubstr("ready")));

    // The key still leads to the first bus: a tool runs with it to the stop, and reads at its last
    // hand-shake, at time 0.05, the ramp's 1 + 100 t.
    auto tool = StartTool(2, 0.01, 1000);
    EXPECT_EQ(tool->Wait(60), std::optional<int>(0)) << Read("tool.out");
    EXPECT_EQ(first->Wait(30), std::optional<int>(0)) << Read("bus.err");
    EXPECT_THAT(Read("tool.out"), HasSubstr("tool done steps=7 last=6\r\n"));
    EXPECT_THAT(Read("bus.out"), HasSubstr("run stopped after 6 hand-shakes"));
    ExpectNothingLeft(*ids);
}

TEST_F(BusOnWindowsTest, AToolThatEndsInTheMiddleOfTheRunEndsTheBusWithinAFewSlices) {
    // The time-out is far beyond the wait below: only the tool's end can end the bus in time.
    std::unique_ptr<WindowsProgram> bus;
    std::unique_ptr<WindowsProgram> tool;
    std::optional<BusIds> ids;
    ASSERT_NO_FATAL_FAILURE(StartLongRun(bus, ids, tool));

    // The bus is held while the tool ends and until Windows knows the tool's process no more, as
    // when the bus looks only after a crash is over; it must not take the unknown id for a
    // living process.
    ASSERT_TRUE(bus->Hold());
    const DWORD toolId = tool->Id();
    tool.reset();  // ended, and no handle of it left here
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, toolId)) {
        CloseHandle(process);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the ended tool stays known";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(bus->Release());
    const std::optional<int> status = bus->Wait(15);
    ASSERT_TRUE(status) << "the bus still waits for the ended tool";
    EXPECT_EQ(*status, 1);
    EXPECT_THAT(Read("bus.err"), HasSubstr("the tool ended after "));
    ExpectNothingLeft(*ids);
}

TEST_F(BusOnWindowsTest, ABusThatEndsInTheMiddleOfTheRunEndsTheToolsRunAndFreesItsKey) {
    std::unique_ptr<WindowsProgram> bus;
    std::unique_ptr<WindowsProgram> tool;
    std::optional<BusIds> ids;
    ASSERT_NO_FATAL_FAILURE(StartLongRun(bus, ids, tool));

    bus.reset();
    const std::optional<int> status = tool->Wait(15);
    ASSERT_TRUE(status) << "the tool still waits for the ended bus";
    EXPECT_EQ(*status, 0);
    EXPECT_THAT(Read("tool.out"), HasSubstr("\r\nCo-simulation has been stopped (4).\r\ntool done"));
    ExpectNothingLeft(*ids);

    // Nothing of the ended run stands in the way of the next bus: it needs no clean-up.
    auto next = StartBus({"--timeout", "5"}, "next");
    ASSERT_TRUE(WaitForBus(*next, "next")) << Read("next.err");
    EXPECT_THAT(Read("next.out"), Not(HasSubstr("removed")));
}

TEST_F(BusOnWindowsTest, WhatABusAndItsToolEndedTogetherLeaveIsGoneWithThem) {
    std::unique_ptr<WindowsProgram> bus;
    std::unique_ptr<WindowsProgram> tool;
    std::optional<BusIds> ids;
    ASSERT_NO_FATAL_FAILURE(StartLongRun(bus, ids, tool));

    tool.reset();
    bus.reset();
    ExpectNothingLeft(*ids);
    auto next = StartBus({"--timeout", "5"}, "next");
    ASSERT_TRUE(WaitForBus(*next, "next")) << Read("next.err");
    EXPECT_THAT(Read("next.out"), Not(HasSubstr("removed")));
}

}  // namespace
