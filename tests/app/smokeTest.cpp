/*
 * Passes as soon as the test program starts and runs its tests.
 */
#include <gtest/gtest.h>

TEST(Harness, RunsUnderQApplication)
{
    EXPECT_TRUE(true);
}
