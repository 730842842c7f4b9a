#include "defaultAsyncBlockOperation.h"

#include <gtest/gtest.h>

TEST(defaultAsyncBlockOperationTest, Placeholder)
{
    EXPECT_FALSE(defaultAsyncBlockOperation::create({})->isFinished());
}
