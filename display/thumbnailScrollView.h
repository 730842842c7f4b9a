#pragma once

#include "display/thumbnailClipView.h"
#include "platform/desktop/CollectionScrollView.h"
#include "ui/tavoScroller.h"

#include <QList>
#include <QPointer>
#include <QRect>

#include <functional>

class QWidget;
class displayViewerInterface;

// The scroll view around the thumbnails. On the bar (style 0) a plain vertical wheel moves the row
// sideways, ten points a line, towards later pages in both reading directions; a pinch sets the
// thumbnail size within 100…512. Its scrollers are overlays that show on the pointer when the
// "thumbnailBarDisplayScroller" setting is on; while unused they are hidden, and the pointer's moves
// over the view are passed to them. One-point strips along its edges show the up-down resize cursor
// where the viewer's main view resizes the bars: the view follows the pointer over its container and
// sets the cursor there itself, so that nothing lies over the thumbnails and a scroll moves their
// pixels.
class thumbnailScrollView : public platform::CollectionScrollView {
    Q_OBJECT
public:
    static constexpr double wheelFactor = 10;
    static constexpr double pinchFactor = 100;
    static constexpr int cursorStripHeight = 1;

    explicit thumbnailScrollView(QWidget* parent = nullptr);
    ~thumbnailScrollView() override;

    int style() const { return m_style; }
    void setStyle(int style);
    void setViewerSource(std::function<displayViewerInterface*()> source) { m_viewerSource = std::move(source); }
    displayViewerInterface* viewer() const { return m_viewerSource ? m_viewerSource() : nullptr; }
    thumbnailClipView* clipView() const { return m_clipView; }

    // Handles a wheel event as the bar does; returns whether it used it (else the platform does).
    bool scrollWheel(QWheelEvent* event);
    // A pinch step of that magnification changes the thumbnail size.
    void magnifyWithEvent(double magnification);
    // The overlay scrollers' opacity: shown (1) or hidden (0).
    void toggleScroller(bool display);
    tavoScroller* horizontalScroller() const { return m_horizontalScroller; }
    tavoScroller* verticalScroller() const { return m_verticalScroller; }

    // The view whose pointer moves are followed and which shows the resize cursor over the strips: the
    // scroll view itself, or the thumbnails area it lies in, so that what lies over its edges there
    // (the line alert) shows the cursor too.
    void setPointerContainer(QWidget* container);
    QWidget* pointerContainer() const { return m_pointerContainer; }

    // The cursor strips for a style and a position bar position, in y-down coordinates of a view of
    // that size.
    static QList<QRect> cursorStripRects(int style, int position, const QSize& size);
    QList<QRect> cursorStripRects() const;

protected:
    void wheelEvent(QWheelEvent* event) override;
    // Keys go to the thumbnails' own handling rather than the scroll area's.
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeOverlays();
    // A hover event of the pointer container; returns whether it was one.
    bool pointerEvent(QEvent* event);
    // The pointer moved over the container or one of its children, to point in the view's coordinates.
    void pointerMoved(const QPoint& point);
    void showResizeCursor(bool show);
    void syncScroller(tavoScroller* scroller, QScrollBar* bar);

    std::function<displayViewerInterface*()> m_viewerSource;
    QPointer<thumbnailClipView> m_clipView;
    QPointer<tavoScroller> m_horizontalScroller;
    QPointer<tavoScroller> m_verticalScroller;
    QPointer<QWidget> m_pointerContainer;
    int m_style = -1;
    bool m_showsResizeCursor = false;
};
