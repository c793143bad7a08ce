#include <gtest/gtest.h>

#include <climits>

TEST(Toolchain, BuildsForTheWordSizeOfItsPreset) {
    EXPECT_EQ(sizeof(void*) * CHAR_BIT, static_cast<size_t>(CARSIM_TARGET_BITS));
}
