#include "textController.h"

#include <gtest/gtest.h>

TEST(textControllerPaths, StripLastSlash)
{
    EXPECT_EQ(textController::stripLastSlashFromPath(QStringLiteral("/")), QString(""));
}
