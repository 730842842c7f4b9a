#pragma once

#include <QRectF>

#include <optional>

// Where the address field draws the badge of a tagged run. All in the field's coordinates, y down.

// The three kinds of badge runs; the text attributes that mark them carry 1 as value.
enum class addressRunKind { slideshow, currentPage, totalPages };

struct addressBadge {
    // The badge's shape (oval for the slideshow, rounded rectangle for the page numbers).
    QRectF frame;
    // The box the page-number text is centred in.
    QRectF box;
};

// The badge of a run laid out in run (its rectangle on the drawn line) in a field of height
// fieldHeight, a being the advance of "a" in the run's font. A run that starts below the first
// line gets none; in a bezeled field the total badge follows the current one's end (storedEnd) and
// waits for it.
std::optional<addressBadge> addressBadgeFor(const QRectF& run, double fieldHeight, double a, addressRunKind kind,
    bool bezeled, std::optional<double> storedEnd);
