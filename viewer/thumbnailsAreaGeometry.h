#pragma once

#include <QtGlobal>

#include <cmath>

// Where the viewer's thumbnails area stands, in the main view's y-up numbers: B the position bar's
// height, H the area's height, M the main view's height; the bar lies at the bottom at position 1
// and at the top at position 0. Pure functions, converted to widget coordinates by their callers.
class thumbnailsAreaGeometry {
public:
    static constexpr double minThumbnailSize = 100;
    static constexpr double maxThumbnailSize = 512;
    static constexpr double defaultThumbnailSize = 256;

    // Next to the bar, on the page side; 0 for another position.
    static double restingOriginY(int position, double barHeight, double areaHeight, double mainHeight)
    {
        if (position == 1)
            return barHeight;
        if (position == 0)
            return mainHeight - barHeight - areaHeight;
        return 0;
    }

    // The origin y of a swipe's step a (−1…1): linear between the start place outside the main view
    // and the resting place. Direction 1 for a positive amount, 2 for a negative one.
    static double swipeOriginY(
        int position, int direction, double amount, double barHeight, double areaHeight, double mainHeight)
    {
        const double travel = barHeight + areaHeight;
        if (position == 1 && direction == 1)
            return amount * travel - areaHeight;
        if (position == 1 && direction == 2)
            return amount * travel + barHeight;
        if (position == 0 && direction == 2)
            return mainHeight + amount * travel;
        if (position == 0 && direction == 1)
            return (mainHeight - barHeight - areaHeight) + amount * travel;
        return 0;
    }

    // What the end of a swipe leads to: remove (1) or keep (0) the area, and whether the thumbnails
    // scroll to the current page first. Category 0 showed the area, 1 hid it.
    struct swipeOutcome {
        int result = 0;
        bool scrollToCurrent = false;
        bool operator==(const swipeOutcome&) const = default;
    };
    static swipeOutcome outcomeOfSwipe(int category, bool completed)
    {
        if (category == 1)
            return completed ? swipeOutcome { 1, false } : swipeOutcome { 0, true };
        if (category == 0)
            return completed ? swipeOutcome { 0, true } : swipeOutcome { 1, false };
        return {};
    }

    // The area's vertical rule after the bar's height changed: the height truncated to whole points,
    // negated for a bar at the bottom (the area's bottom sits that far above the main view's).
    static double verticalOffsetForBarHeight(double barHeight, int position)
    {
        const double whole = std::isfinite(barHeight) ? double(qint64(barHeight)) : 0.0;
        return position == 1 ? -whole : whole;
    }

    // A requested thumbnail size as the viewer keeps it; NaN-free input gives 100…512, a value that is
    // not finite gives nothing (the caller keeps its size).
    static bool clampThumbnailSize(double requested, double* clamped)
    {
        if (!std::isfinite(requested))
            return false;
        *clamped = requested < minThumbnailSize ? minThumbnailSize
            : requested > maxThumbnailSize      ? maxThumbnailSize
                                                : requested;
        return true;
    }
};
