// The 32-bit bridge reaches the manager's run data as members, so where they sit is part of the
// interface: the port sequence first, then the nine run-data pointers back to back, in both word
// sizes. A member put in between moves every pointer a caller writes through.

#include "HalvoroManager.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

std::ptrdiff_t OffsetIn(const HalvoroManager& manager, const void* member) {
    return static_cast<const char*>(member) - reinterpret_cast<const char*>(&manager);
}

TEST(HalvoroManagerLayoutTest, RunDataPointersFollowThePortSequence) {
    const HalvoroManager& manager = HalvoroManager::Instance();
    const struct {
        const char* name;
        const void* member;
    } runData[] = {
        {"m_pNbImport", &manager.m_pNbImport},         {"m_pNbExport", &manager.m_pNbExport},
        {"m_pStartTime", &manager.m_pStartTime},       {"m_pStopTime", &manager.m_pStopTime},
        {"m_pTimeStep", &manager.m_pTimeStep},         {"m_pTime", &manager.m_pTime},
        {"m_pModelVersion", &manager.m_pModelVersion}, {"m_pProductVersion", &manager.m_pProductVersion},
        {"m_pVsVersion", &manager.m_pVsVersion},
    };
    std::ptrdiff_t expected = sizeof(std::vector<CCarSimPort*>);
    for (const auto& member : runData) {
        SCOPED_TRACE(member.name);
        EXPECT_EQ(OffsetIn(manager, member.member), expected);
        expected += static_cast<std::ptrdiff_t>(sizeof(void*));
    }
}

TEST(HalvoroManagerLayoutTest, PortSequenceSitsAtTheStart) {
    HalvoroManager& manager = HalvoroManager::Instance();
    double variable = 0.0;
    manager.AddOutputPort("probe", &variable);
    // Read as a caller built to the declared order would.
    const auto& ports = *reinterpret_cast<const std::vector<CCarSimPort*>*>(&manager);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0], manager.GetPort("probe"));
}

}  // namespace
