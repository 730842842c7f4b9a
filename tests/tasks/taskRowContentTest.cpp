/*
 * Checks the text and view choices of FBTaskRowContent against tables of expected values. The
 * functions are static and take plain numbers and names, so no task has to run. One test covers
 * the wording and the view identifier for each state, the other the progress figures as the
 * written bytes approach, reach and pass the total.
 */
#include "tasks/FBTaskCodes.h"
#include "tasks/FBTaskOperation.h"
#include "tasks/FBTaskRowContent.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

TEST(taskRowContent, eachStateHasItsRowAndItsExactText)
{
    // Each entry holds a state, a category and the expected text. Only the lack of space names the
    // disk, and a permission error reads the same for copy and move. A state without an alert, or
    // an unknown category such as 7, gives an empty string.
    const std::tuple<int, int, QString> texts[] = {
        { FBTaskStateFailed, FBTaskCategoryCopy,
            "The Tavrin can't complete the operation because an item named \"a.jpg\" can't be copy." },
        { FBTaskStateFailed, FBTaskCategoryMove,
            "The Tavrin can't complete the operation because an item named \"a.jpg\" can't be move." },
        { FBTaskStateNoPermission, FBTaskCategoryCopy,
            "The Tavrin can't complete the operation because an item named \"a.jpg\" can't be read or written." },
        { FBTaskStateNoPermission, FBTaskCategoryMove,
            "The Tavrin can't complete the operation because an item named \"a.jpg\" can't be read or written." },
        { FBTaskStateNoSpace, FBTaskCategoryCopy, "\"Disk\" does not have enough space to copy an item named \"a.jpg\"." },
        { FBTaskStateNoSpace, FBTaskCategoryMove, "\"Disk\" does not have enough space to move an item named \"a.jpg\"." },
        { FBTaskStateCopying, FBTaskCategoryCopy, QString() },
        { FBTaskStateNoSpace, 7, QString() },
    };
    for (const auto& [state, category, text] : texts)
        EXPECT_EQ(FBTaskRowContent::alertText(state, category, "a.jpg", "Disk"), text) << state << " " << category;
    EXPECT_EQ(FBTaskRowContent::confirmText("a.jpg"),
        "An item named \"a.jpg\" already exist in this location. Do you want to overwrite it with the one you're "
        "moving?");
    EXPECT_EQ(FBTaskRowContent::prepareText(FBTaskCategoryCopy), "Prepare copy...");
    EXPECT_EQ(FBTaskRowContent::prepareText(FBTaskCategoryMove), "Prepare move...");

    // The three alert states share one view, confirming has its own, and the rest, including
    // queued and measuring, use the progress view.
    const std::pair<int, const char*> kinds[] = {
        { FBTaskStateQueued, "taskProgressView" },
        { FBTaskStateMeasuring, "taskProgressView" },
        { FBTaskStateNoSpace, "taskStopAlertView" },
        { FBTaskStateNoPermission, "taskStopAlertView" },
        { FBTaskStateConfirming, "taskNeedsUserConfirmView" },
        { FBTaskStateCopying, "taskProgressView" },
        { FBTaskStateMoving, "taskProgressView" },
        { FBTaskStateFailed, "taskStopAlertView" },
    };
    for (const auto& [state, identifier] : kinds)
        EXPECT_EQ(FBTaskRowContent::identifierForState(state), identifier) << state;
}

TEST(taskRowContent, progressShowsPercentUpToBelowAHundredThenRunsBusy)
{
    struct row {
        int state;
        qint64 total;
        qint64 written;
        bool preparing;
        bool determinate;
        bool keepBar;
        int percent;
        QString information;
    };
    // Stands for a total that isn't known yet; the row then shows as preparing even in the copying
    // state.
    const qint64 unmeasured = FBTaskOperation::unmeasuredSize;
    // The percentage is cut, not rounded: 12000000 of 300000000 gives 4, and one byte short of the
    // total gives 99 although the text already reads 300 MB. At the total the bar stops being
    // determinate and percent falls to 0; one byte beyond it, keepBar turns true as well. A queued
    // task with a total of 0 must give 0 percent and not divide by zero.
    const row rows[] = {
        { FBTaskStateMeasuring, 300000000, 0, true, false, false, 0, QString() },
        { FBTaskStateMoving, 300000000, 0, true, false, false, 0, QString() },
        { FBTaskStateCopying, unmeasured, 0, true, false, false, 0, QString() },
        { FBTaskStateCopying, 300000000, 12000000, false, true, false, 4, "12.0 MB/300 MB" },
        { FBTaskStateCopying, 300000000, 299999999, false, true, false, 99, "300 MB/300 MB" },
        { FBTaskStateCopying, 300000000, 300000000, false, false, false, 0, "300 MB/300 MB" },
        { FBTaskStateCopying, 300000000, 300000001, false, false, true, 0, "300 MB/300 MB" },
        { FBTaskStateQueued, 0, 0, false, false, false, 0, "0 Bytes/0 Bytes" },
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.written);
        const FBTaskRowContent::Progress p = FBTaskRowContent::progressFor(r.state, r.total, r.written);
        EXPECT_EQ(p.preparing, r.preparing);
        EXPECT_EQ(p.determinate, r.determinate);
        EXPECT_EQ(p.keepBar, r.keepBar);
        EXPECT_EQ(p.percent, r.percent);
        EXPECT_EQ(p.information, r.information);
    }
}

} // namespace
