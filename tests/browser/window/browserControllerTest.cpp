#include "browser/window/browserCodes.h"
#include "browser/window/browserController.h"

#include <gtest/gtest.h>

TEST(browserCodesTest, sharedCodesKeepTheirNumbers)
{
    EXPECT_EQ(rootStatusNewRoot, 1);
    EXPECT_EQ(rootStatusRevealPath, 8);
    EXPECT_EQ(rootStatusFtpFailed, 14);
    EXPECT_EQ(treeListingByFind, 9);
    EXPECT_EQ(openCategoryEnterFolder, 3);
    EXPECT_EQ(itemViewCategoryList, 1);
}
