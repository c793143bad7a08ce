#pragma once
// What the Windows tests of the bus share: a key of their own, the bus program and the test tool
// started as Windows programs with their streams in the test's folder, and the bus's ready line.

#include "IpcPrimitives.h"
#include "TestSupport.h"
#include "WindowsProgram.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct BusIds {
    int busShm = -1;
    int toolShm = -1;
    int sem = -1;
};

class WindowsBusTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SetEnvironmentVariableA("HALVORO_BUS_KEY", KeyText().c_str())); }
    void TearDown() override { SetEnvironmentVariableA("HALVORO_BUS_KEY", nullptr); }

    std::string KeyText() const { return std::to_string(m_key); }
    std::string Path(const std::string& name) const { return m_dir.File(name); }
    std::string Read(const std::string& name) const { return testsupport::ReadFile(Path(name)); }

    std::unique_ptr<WindowsProgram> StartBus(std::vector<std::string> args, const std::string& name = "bus") {
        args.insert(args.begin(), {"--key", KeyText()});
        return std::make_unique<WindowsProgram>(HALVORO_BUS_PROGRAM, args, Path(name + ".out"), Path(name + ".err"));
    }

    // The tool on the manager: port k an output when k is even, an input when odd (see its main).
    std::unique_ptr<WindowsProgram> StartTool(int ports, double dt, long maxSteps, const std::string& name = "tool") {
        char step[32];
        std::snprintf(step, sizeof step, "%.17g", dt);
        return std::make_unique<WindowsProgram>(
            TEST_TOOL, std::vector<std::string>{std::to_string(ports), step, std::to_string(maxSteps), Path(name + ".log")},
            Path(name + ".out"), Path(name + ".err"));
    }

    // The ids that the bus announced, once it is ready; a bus that ends or stays silent is a failure
    // that says how it ended.
    std::optional<BusIds> WaitForBus(const WindowsProgram& bus, const std::string& name = "bus") const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const std::optional<int> ended = bus.ExitCode();
            std::istringstream text(Read(name + ".out"));
            for (std::string line; std::getline(text, line);) {
                BusIds ids;
                unsigned key = 0;
                if (std::sscanf(line.c_str(), "halvoro-bus: ready key=0x%x bus-shm=%d tool-shm=%d sem=%d", &key,
                                &ids.busShm, &ids.toolShm, &ids.sem) == 4)
                    return ids;
            }
            if (ended || std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the bus '" << name << "' "
                              << (ended ? "ended with " + std::to_string(*ended) : std::string("is not ready in 30 s"))
                              << "; its output: '" << Read(name + ".out") << "', errors: '" << Read(name + ".err")
                              << "'";
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Until the tool has logged that many steps (or 60 s have passed).
    bool WaitForSteps(const std::string& name, int steps) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (testsupport::CountOf(Read(name + ".log"), "\n") < steps) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // On Windows every object of a run goes with the last process that holds it.
    void ExpectNothingLeft(const BusIds& ids) const {
        EXPECT_EQ(halvbus::FindSegment(m_key), -1) << "the key is still taken";
        EXPECT_EQ(halvbus::SegmentSize(ids.busShm), 0u) << "bus block " << ids.busShm;
        EXPECT_EQ(halvbus::SegmentSize(ids.toolShm), 0u) << "tool block " << ids.toolShm;
        EXPECT_FALSE(halvbus::SemaphoreSetExists(ids.sem)) << "semaphore set " << ids.sem;
    }

    testsupport::TempDir m_dir;
    int32_t m_key = 0x53000000 | static_cast<int32_t>((GetCurrentProcessId() & 0xFFFF) << 8) | NextKeyNumber();

private:
    static int32_t NextKeyNumber() {
        static int32_t counter = 0;
        return counter++ & 0xFF;
    }
};
