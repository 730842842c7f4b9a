#pragma once

#include "display/pageShadow.h"

#include <QImage>
#include <QMarginsF>
#include <QRectF>
#include <QWidget>

// The clip (viewport) of the page scroll view: it keeps a page smaller than the window centred and
// a larger one inside its edges, holds the bounds (what the window shows of the document, in y-up
// document coordinates) and paints the page's drop shadow around the page rectangles. It paints
// no background: the views behind it show through.
class tavoContentView : public QWidget {
    Q_OBJECT
public:
    explicit tavoContentView(QWidget* parent = nullptr);

    // The clip rule as a pure function: proposed bounds constrained to a document frame with insets
    // already converted to the proposed size; the origin rounded to device pixels (pixelsPerUnit), the
    // size kept.
    static QRectF constrainBoundsRect(const QRectF& proposed, const QRectF& documentFrame, const QMarginsF& insets,
        bool flipped, double pixelsPerUnit);
    // The rule for this clip and its document frame.
    QRectF constrainBoundsRect(const QRectF& proposed) const;
    // The content insets scaled by proposed width ÷ current bounds width (1 when that is 0 or less).
    QMarginsF convertedContentInsetsToProposedBoundsSize(const QSizeF& proposedSize) const;

    QRectF bounds() const { return m_bounds; }
    void setBounds(const QRectF& bounds) { m_bounds = bounds; }
    QMarginsF contentInsets() const { return m_contentInsets; }
    void setContentInsets(const QMarginsF& insets) { m_contentInsets = insets; }
    bool isFlipped() const { return false; }

    // Shadow drawn around each rectangle (widget coordinates); blur radius in points.
    void setPageShadowRects(const QList<QRectF>& rects);
    static constexpr double shadowBlurRadius = pageShadow::blurRadius;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF m_bounds;
    QMarginsF m_contentInsets;
    QList<QRectF> m_shadowRects;
};
