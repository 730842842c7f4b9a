/*
 * Works out how tagged menu rows and toolbar items read, purely from the arguments: no state is
 * kept, so the functions can be called in any order. The caller gets the direction from
 * isSwappedDirection and passes the result to the page rows and two-segment items. A tag outside a
 * table's range gives nullopt, which tells the caller that the rule does not apply to that row.
 */
#include "viewer/viewerMenuRules.h"

#include <QtCore/qnamespace.h>

#include <algorithm>
#include <cstring>

bool isSwappedDirection(bool isRtl, qint64 swappingSetting)
{
    return isRtl && swappingSetting != 0;
}

// The table follows the tag order from firstPageCommandTag, with each "previous" row at an even
// index and its "next" row right after it. A new pair must keep that layout and move
// lastPageCommandTag along.
std::optional<pageCommandRow> pageCommandForTag(int tag, bool swapped)
{
    // Each tag pairs with its neighbour: the swapped row is the other one of its pair.
    static constexpr pageCommandRow rows[] = {
        { "skipPrevious:", "Skip Previous" },
        { "skipNext:", "Skip Next" },
        { "shiftPrevious:", "Shift Previous" },
        { "shiftNext:", "Shift Next" },
        { "moveToFirst:", "Move to First" },
        { "moveToLast:", "Move to Last" },
        { "movePreviousBookmark:", "Move Previous Bookmark" },
        { "moveNextBookmark:", "Move Next Bookmark" },
    };
    if (tag < firstPageCommandTag || tag > lastPageCommandTag)
        return std::nullopt;
    const int index = tag - firstPageCommandTag;
    // Flipping the lowest bit steps to the neighbour within the pair. Swapped, tag 122 has index 0
    // and takes row 1, "skipNext:", while tag 123 has index 1 and takes row 0, "skipPrevious:".
    return rows[swapped ? index ^ 1 : index];
}

bool isBookmarkCommand(const char* actionName)
{
    // The null test has to come first, as strcmp must not be given a null pointer.
    return actionName
        && (std::strcmp(actionName, "movePreviousBookmark:") == 0 || std::strcmp(actionName, "moveNextBookmark:") == 0);
}

std::optional<thumbnailsRowRule> thumbnailsRuleForTag(int tag, bool swappingOn, qint64 barPosition)
{
    if (tag != 1208 && tag != 1209)
        return std::nullopt;
    thumbnailsRowRule rule;
    const bool upper = tag == 1208;
    rule.key = upper ? Qt::Key_Up : Qt::Key_Down;
    rule.needsNoSheet = upper;
    // With the setting on and the bar on top, Up hides the thumbnails that hang below the bar and
    // Down shows them; otherwise Up shows and Down hides.
    const bool barOnTop = swappingOn && barPosition == 0;
    // Any other bar position leaves the action unchanged, but the key and the access gate are
    // already filled in for the caller.
    if (swappingOn && barPosition != 0 && barPosition != 1)
        return rule;
    if (barOnTop)
        rule.action = upper ? thumbnailsRowRule::toHide : thumbnailsRowRule::toShow;
    else
        rule.action = upper ? thumbnailsRowRule::toShow : thumbnailsRowRule::toHide;
    rule.needsIdleDisplay = upper && barOnTop;
    return rule;
}

otherRowLook otherRowFor(qint64 value, std::span<const qint64> presets, const QString& otherText, const QString& unit)
{
    // The presets are searched linearly, so they need not be sorted.
    if (std::find(presets.begin(), presets.end(), value) != presets.end())
        return { otherText, false };
    // Nothing separates the number from the unit, so the unit has to bring its own space if one is
    // wanted. The three texts go in with one arg call, so a percent sign inside otherText or unit
    // is not taken for a place marker.
    return { QStringLiteral("%1 (%2%3)").arg(otherText, QString::number(value), unit), true };
}

// The order of the tests is the priority: with loading and a slideshow both running, the tooltip
// speaks of loading.
stopItemLook stopItemFor(bool loading, bool slideshow, bool connecting)
{
    if (loading)
        return { "Stop loading", true };
    if (slideshow)
        return { "Stop slideshow", true };
    if (connecting)
        return { "Stop remote control connection", true };
    return { "Stop loading, or stop slideshow", false };
}

std::optional<pairItemLook> pairItemFor(int tag, bool swapped)
{
    switch (tag) {
    case 102:
        return swapped ? pairItemLook { "Next/Prev", "Move to next page", "Move to previous page" }
                       : pairItemLook { "Prev/Next", "Move to previous page", "Move to next page" };
    case 103:
        return swapped ? pairItemLook { "Skip Next/Prev", "Skipping next pages", "Skipping back pages" }
                       : pairItemLook { "Skip Prev/Next", "Skipping back pages", "Skipping next pages" };
    case 104:
        return swapped ? pairItemLook { "Shift Next/Prev", "Shift 1 page to next", "Shift 1 page to back" }
                       : pairItemLook { "Shift Prev/Next", "Shift 1 page to back", "Shift 1 page to next" };
    default:
        return std::nullopt;
    }
}

int checkedToolbarDisplayMode(qint64 stored)
{
    // The comparison is made on the full 64-bit value before narrowing, so a stored 4294967298,
    // which would narrow to 2, still falls back to icon and label.
    return stored == toolbarIconOnly || stored == toolbarLabelOnly ? int(stored) : toolbarIconAndLabel;
}
