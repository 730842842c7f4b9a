#pragma once

#include "app/tavoScroller.h"
#include "display/thumbnailClipView.h"
#include "platform/desktop/CollectionScrollView.h"

#include <QList>
#include <QPointer>
#include <QRect>

#include <functional>

class QWidget;
class displayViewerInterface;

// The scroll view around the thumbnails. On the bar (style 0) a plain vertical wheel moves the row
// sideways, ten points a line, towards later pages in both reading directions; a pinch sets the
// thumbnail size within 100…512. Its scrollers are overlays that show on the pointer when the
// "thumbnailBarDisplayScroller" setting is on. One-point strips along its edges show the up-down
// resize cursor where the viewer's main view resizes the bars.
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
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeOverlays();
    void syncScroller(tavoScroller* scroller, QScrollBar* bar);

    std::function<displayViewerInterface*()> m_viewerSource;
    QPointer<thumbnailClipView> m_clipView;
    QPointer<tavoScroller> m_horizontalScroller;
    QPointer<tavoScroller> m_verticalScroller;
    QList<QPointer<QWidget>> m_cursorStrips;
    int m_style = -1;
};
