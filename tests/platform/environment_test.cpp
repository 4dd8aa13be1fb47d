/*
 * Checks reading environment variables and, under Wine, naming Linux paths the Windows way; in a
 * native build the Wine queries must answer false or an empty string.
 */
#include <gtest/gtest.h>

#include "platform/Environment.h"

namespace {

TEST(Environment, UnsetVariableIsEmpty) {
    EXPECT_EQ(sys::GetEnv("VELKO_SURELY_NOT_SET_ANYWHERE"), "");
    EXPECT_NE(sys::GetEnv("PATH"), "");
}

// The Windows tests always run under Wine; there Linux paths have Windows names.
TEST(Environment, WineNamesLinuxPaths) {
#ifdef _WIN32
    ASSERT_TRUE(sys::RunningUnderWine());
    EXPECT_EQ(sys::WinePathOfLinuxPath("/"), "Z:\\");
    EXPECT_EQ(sys::WinePathOfLinuxPath("/tmp/a b"), "Z:\\tmp\\a b");
    // Only absolute paths can be placed under drive Z:, so this one yields nothing.
    EXPECT_EQ(sys::WinePathOfLinuxPath("relative"), "");
    EXPECT_EQ(sys::WineLinuxHome().substr(0, 3), "Z:\\");
#else
    EXPECT_FALSE(sys::RunningUnderWine());
    EXPECT_EQ(sys::WinePathOfLinuxPath("/tmp"), "");
    EXPECT_EQ(sys::WineLinuxHome(), "");
#endif
}

}  // namespace
