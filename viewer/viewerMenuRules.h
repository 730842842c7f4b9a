#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <span>

// The pure rules the viewer's menu and toolbar validation follow: which action and title a tagged
// row takes in each reading direction, how the thumbnail rows and the "Other..." rows read, and
// what the toolbar items say. Nothing here touches a widget or a setting.

// The Go rows whose action and title follow the reading direction: 122 … 125 skip and shift, 126 and
// 127 the ends of the book, 128 and 129 the bookmarks.
inline constexpr int firstPageCommandTag = 122;
inline constexpr int lastPageCommandTag = 129;
inline constexpr int skipPreviousCommandTag = 122;
inline constexpr int skipNextCommandTag = 123;
inline constexpr int shiftPreviousCommandTag = 124;
inline constexpr int shiftNextCommandTag = 125;
inline constexpr int moveToFirstCommandTag = 126;
inline constexpr int moveToLastCommandTag = 127;
inline constexpr int previousBookmarkCommandTag = 128;
inline constexpr int nextBookmarkCommandTag = 129;

// The pixel-size sort orders, which the viewer never offers (tags 161 + 12 and 161 + 13).
inline constexpr int firstSortOrderTag = 161;
inline constexpr int pixelSizeSortTag = 173;
inline constexpr int pixelSizeReversedSortTag = 174;

// Swapped: right-to-left reading with "shortcutSwappingInRtl" on.
bool isSwappedDirection(bool isRtl, qint64 swappingSetting);

struct pageCommandRow {
    const char* actionName;
    const char* title;
};
// The action and English title a page-command tag takes; nothing for other tags.
std::optional<pageCommandRow> pageCommandForTag(int tag, bool swapped);
// The bookmark rows also need a bookmarked page on the side their action goes to.
bool isBookmarkCommand(const char* actionName);

// The show and hide thumbnail rows, by tag (1208 or 1209), "shortcutSwappingInRtl" on or off and the
// position bar's side.
struct thumbnailsRowRule {
    enum change : int { unchanged, toShow, toHide };
    change action = unchanged;
    // The readiness asked besides the access gate: the display's (no work, no animation) or the
    // thumbnails area's (no layout change, no animation). Only read when the action changes.
    bool needsIdleDisplay = false;
    // The access gate: without a sheet (1208) or plain (1209).
    bool needsNoSheet = false;
    // The key the row carries whatever the branch: Up for 1208, Down for 1209 (a Qt::Key).
    int key = 0;
};
std::optional<thumbnailsRowRule> thumbnailsRuleForTag(int tag, bool swappingOn, qint64 barPosition);

// An "Other..." row of a number menu: plain title without a check mark while value is one of the
// presets; else "Other... (n unit)" with the check mark. otherText and unit are already localised.
struct otherRowLook {
    QString title;
    bool checked = false;
};
otherRowLook otherRowFor(qint64 value, std::span<const qint64> presets, const QString& otherText, const QString& unit);

// The trimming-tolerance presets, in hundredths.
inline constexpr qint64 tolerancePresets[] = { 1, 2, 5, 10, 15, 20 };

// ---- Toolbar ----

// The stop item: its English tooltip and whether it has anything to stop.
struct stopItemLook {
    const char* toolTip;
    bool enabled;
};
stopItemLook stopItemFor(bool loading, bool slideshow, bool connecting);

// A two-segment page item (102 previous/next, 103 skip, 104 shift): its English label and the
// tooltips of segments 0 and 1; nothing for other tags.
struct pairItemLook {
    const char* label;
    const char* toolTip0;
    const char* toolTip1;
};
std::optional<pairItemLook> pairItemFor(int tag, bool swapped);

// The toolbar's display modes, stored as "TB Display Mode".
inline constexpr int toolbarIconAndLabel = 1;
inline constexpr int toolbarIconOnly = 2;
inline constexpr int toolbarLabelOnly = 3;
// A stored mode, or icon and label for anything else.
int checkedToolbarDisplayMode(qint64 stored);
