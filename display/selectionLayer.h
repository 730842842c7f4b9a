#pragma once

#include "document/imaging/selectionShape.h"

#include <QTransform>
#include <QWidget>

class QVariantAnimation;

// The selection band over a page view: a see-through child that lets the mouse through and paints
// the toolkit's styled outline with running dashes. Each dash step repaints only the outline's
// band, never the pages beneath.
class selectionLayer : public QWidget {
    Q_OBJECT
public:
    explicit selectionLayer(QWidget* pageView);
    ~selectionLayer() override;

    selectionShape& shape() { return m_shape; }
    const selectionShape& shapeValue() const { return m_shape; }
    // From the page view's y-up coordinates to this widget's.
    void setViewTransform(const QTransform& transform);
    // Shows the shape's current path.
    void refresh();
    double dashPhase() const { return m_dashPhase; }
    // The widget area a dash step repaints: the outline widened by the line and a pixel.
    QRect outlineBand() const;
    // Starts and stops the running dashes (tests step them by hand).
    void setDashesRunning(bool running);
    void setDashPhase(double phase);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPainterPath widgetPath() const;

    selectionShape m_shape;
    QTransform m_viewTransform;
    QVariantAnimation* m_dashes = nullptr;
    QRect m_shownBand;
    double m_dashPhase = 0;
};
