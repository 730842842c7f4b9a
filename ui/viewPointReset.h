#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QAbstractScrollArea;

// Two single-precision fractions, horizontal then vertical, each 0 to 1 of a view's width and
// height.
struct percentagePointStruct {
    float x = 0;
    float y = 0;
};

// A document view inside a scroll view, in y-up document coordinates, as the view-point rules
// below see it. The page area's scroll view and the browser's lists implement it.
class yUpScrollable {
public:
    virtual ~yUpScrollable() = default;
    // The document view's frame size (unmagnified).
    virtual QSizeF documentFrameSize() const = 0;
    // The clip's bounds in document coordinates: what the window shows of the document area.
    virtual QRectF documentVisibleRect() const = 0;
    // Moves the clip's bounds origin to point (the clip's own rule keeps it inside the document)
    // and reflects the scrolled clip in the scrollers, without animation.
    virtual void scrollToPoint(const QPointF& point) = 0;
};

// The reading start of an unflipped view: the top-left corner, or the top-right one when right to
// left, of a frame of that size seen through visible.
QPointF getResetViewPointWithRtl(const QSizeF& frameSize, const QRectF& visible, bool rtl);
QPointF getResetViewPointWithRtl(const yUpScrollable* view, bool rtl);
// Scrolls the view to its reading start.
void resetViewPointWithRtl(yUpScrollable* view, bool rtl);
// The point that puts the fractions of the frame at the centre of visible (a narrower frame is
// centred instead), rounded to whole numbers.
QPointF getRecenterPointWithPercentageCenterPoint(
    const QSizeF& frameSize, const QRectF& visible, const percentagePointStruct& point);
void recenterWithPercentageCenterPoint(yUpScrollable* view, const percentagePointStruct& point);

// Page moves without animation, pure in the visible rectangle V and the document's bounds D (both
// in the view's own coordinates): one visible height toward larger y, when more than one whole
// point is left there, never past the document's end; and one visible height toward y = 0, when V
// starts a whole point or more above it, never below 0. None when nothing is to move.
std::optional<QPointF> scrollUpPoint(const QRectF& visible, const QRectF& bounds);
std::optional<QPointF> scrollDownPoint(const QRectF& visible, const QRectF& bounds);
void scrollUp(yUpScrollable* view);
void scrollDown(yUpScrollable* view);
// Moves the view to point with the clip's size, without animation.
void resetViewPoint(yUpScrollable* view, const QPointF& point);

// An item view (which scrolls itself) seen as a yUpScrollable in its own flipped coordinates: y is
// the vertical scroll value, growing downward, and 0 is the first row below the header.
class flippedScrollAreaAdapter : public yUpScrollable {
public:
    explicit flippedScrollAreaAdapter(QAbstractScrollArea* area);
    QSizeF documentFrameSize() const override;
    QRectF documentVisibleRect() const override;
    void scrollToPoint(const QPointF& point) override;

private:
    QAbstractScrollArea* m_area;
};
