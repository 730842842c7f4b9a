#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariant>
#include <QWidget>

#include <limits>
#include <memory>

class QPainter;
class viewerController;
namespace platform {
class DelayedCalls;
}

// The page position bar: a rounded track across the main view that shows the part of the book
// already read and the bookmarks, maps a pointer position to a page, opens the thumbnails area when
// the pointer rests on it, jumps to a page on click and starts a height drag from its inner border.
// Its look is read from "progressBarValue" on every paint. Main thread only.
//
// The geometry is kept in pure functions (track, hit test, progress, marks, grip zone) so that it is
// tested without a window. Widths and x positions do not depend on the vertical direction; the
// track is centred vertically, so y-up and y-down give the same rectangles.
class progressBarView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double alpha READ alpha WRITE setAlpha)
public:
    // "No page": a hit outside any usable track, or no hit yet.
    static constexpr qint64 notFound = std::numeric_limits<qint64>::max();
    // Hover openings waiting at once, one per pointer position.
    static constexpr int maxPendingHoverCalls = 256;
    static constexpr double hoverDelaySeconds = 0.3;
    static constexpr double scrollAfterOpenSeconds = 0.01;
    // The most pieces of a repainted region drawn one by one; a region of more is drawn whole.
    static constexpr int maxSeparatelyDrawnParts = 4;

    // The "progressBarValue" dictionary, each missing or unusable entry at its registered default.
    struct look {
        double alpha = 0.7;
        double height = 12.0;
        QColor progressColor;
        QColor remainColor;
        QColor strokeColor;
        QColor bookmarkColor;
        double strokeWidth = 2.0;
        bool isAutoHide = true;
        bool shouldShowWithMovePage = true;
        qint64 autoHideSeconds = 3;
        int position = 1;
        double widthRatio = 0.99;
    };
    static look lookFromSettings(const QVariant& dictionary);
    static look currentLook();

    // What the bar shows of the document.
    struct pageState {
        qint64 count = 0;
        qint64 current = 0;
        bool spread = false;
        bool rtl = false;
        QList<qint64> bookmarks;
    };

    static QRectF trackRect(const QSizeF& viewSize, double widthRatio, double strokeWidth);
    // A track that can be hit and drawn: finite, with a positive width and height.
    static bool isUsableTrack(const QRectF& track);
    // The page under x: below the track a negative index, at or past its end lastIndex, notFound
    // for an unusable track.
    static qint64 indexForX(double x, const QRectF& track, qint64 count, qint64 lastIndex, bool rtl);
    static QRectF progressRect(const QRectF& track, double strokeWidth, const pageState& state);
    static QRectF bookmarkRect(const QRectF& track, double strokeWidth, qint64 index, qint64 count, bool rtl);
    // The bookmark marks of state, those on consecutive pages joined into one run, ordered left to right.
    static QList<QRectF> bookmarkRuns(const QRectF& track, double strokeWidth, const pageState& state);
    // What a change of the shown page repaints: the strip between the old and the new progress fill's
    // moving edge, across the view's height (view coordinates); empty when the fill did not change.
    static QRect progressChange(
        const QRectF& track, double strokeWidth, const pageState& before, const pageState& after, double viewHeight);
    // The inner border a press on which starts a height drag (view coordinates, y down); empty for a
    // position other than 0 and 1.
    static QRectF gripZone(const QSizeF& size, int position);
    // The whole drawing: outline, remain and progress fills, bookmark marks; below opacity 1 they are
    // composed first and then laid down together, so overlapping fills do not add up.
    static void drawBar(
        QPainter& painter, const QRectF& track, const look& style, const pageState& state, double opacity = 1.0);
    // The part of the drawing within dirty, with the marks' runs (bookmarkRuns) worked out beforehand: only
    // the runs that reach into dirty are filled.
    static void drawBar(QPainter& painter, const QRectF& track, const look& style, const pageState& state,
        const QList<QRectF>& runs, const QRect& dirty, double opacity);
    // The two layers of the drawing at full opacity, within dirty: the outline, then the fills and marks
    // inside it. Drawn one after the other they are drawBar's pixels.
    static void drawOutline(QPainter& painter, const QRectF& track, const look& style, const QRect& dirty);
    static void drawFills(QPainter& painter, const QRectF& track, const look& style, const pageState& state,
        const QList<QRectF>& runs, const QRect& dirty);

    explicit progressBarView(QWidget* parent = nullptr);
    ~progressBarView() override;

    void setViewer(viewerController* viewer);
    viewerController* viewer() const;
    void setHoverCalls(std::shared_ptr<platform::DelayedCalls> calls);
    platform::DelayedCalls* hoverCalls() const { return m_hoverCalls.get(); }

    QRectF progressBarRect() const { return m_progressBarRect; }
    double cornerRadius() const { return m_cornerRadius; }
    void updateProgressBarRect();
    qint64 indexForPoint(const QPointF& point) const;
    void updateLastSelectedIndexAtPoint(const QPointF& point);
    bool mouseIsIn() const { return m_mouseIsIn; }
    double barHeight() const { return m_height; }
    void setBarHeight(double height) { m_height = height; }
    int position() const { return m_position; }
    void setPosition(int position) { m_position = position; }
    qint64 lastSelectedIndex() const { return m_lastSelectedIndex; }
    void setLastSelectedIndex(qint64 index) { m_lastSelectedIndex = index; }
    bool mouseIsHeldDown() const { return m_mouseIsHeldDown; }
    void setMouseIsHeldDown(bool value) { m_mouseIsHeldDown = value; }
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    // What the bar draws now, from the viewer.
    pageState currentPageState() const;
    // The viewer shows another page: the bar takes the new page and marks for repainting only the part
    // of it whose fill changed (the whole bar when the document's page count or direction changed too). The
    // bookmarks drawn are the ones read at the last refresh. Called in the same pass that gives the page area
    // its new page, so both repaint together.
    void pageMoved();
    // The document, its bookmarks or the look may have changed: the bar reads them again (at its next
    // paint or page move) and repaints whole.
    void refresh();

    // The pointer events, as the widget events call them (tests call them too).
    void mouseEntered(const QPointF& location);
    void mouseExited();
    void mouseMoved(const QPointF& location);
    void doToggleThumbnailsAtPoint(const QPointF& point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateProgressBarRectForSize(const QSizeF& size);
    void delayedToggleThumbnailsAtPoint(const QPointF& location);
    void checkLastPoint(const QPointF& location, bool showThumbnails);
    bool determineResize(const QPointF& location);
    bool hasPages() const;
    bool windowIsActive() const;
    // The page, spread and direction from the viewer, with the bookmarks last read.
    pageState liveState() const;
    // The marks' runs for state on the current track, worked out again only when the track, the
    // stroke, the page count, the direction or the bookmarks changed.
    const QList<QRectF>& runsFor(const pageState& state, double strokeWidth);
    // The whole drawing at full opacity over the track with its outline (m_layerArea, view coordinates),
    // brought up to date for state: drawn again whole when the track, the look, the page count, the
    // direction or the marks changed; only the strip whose fill moved when the page alone changed. Null
    // when nothing is drawn.
    const QImage& layerFor(const look& style, const pageState& state, const QList<QRectF>& runs);

    QPointer<viewerController> m_viewer;
    std::shared_ptr<platform::DelayedCalls> m_hoverCalls;
    QRectF m_progressBarRect;
    double m_cornerRadius = 0;
    bool m_mouseIsIn = false;
    bool m_mouseIsHeldDown = false;
    double m_height = 12;
    int m_position = 1;
    qint64 m_lastSelectedIndex = notFound;
    double m_alpha = 0.7;
    // What the bar was last told to show (pageMoved, refresh); its bookmarks are the ones drawn.
    pageState m_shown;
    bool m_hasShown = false;
    // The runs of the marks and what they were worked out for.
    QList<QRectF> m_runs;
    QRectF m_runsTrack;
    double m_runsStroke = 0;
    qint64 m_runsCount = -1;
    bool m_runsRtl = false;
    bool m_runsValid = false;
    // Counts the times the runs were worked out, so the kept drawing knows its marks are out of date.
    quint64 m_runsVersion = 0;

    // What the kept drawing was made for, but for the page shown.
    struct layerKey {
        QRect area;
        QRectF track;
        double strokeWidth = 0;
        QColor progressColor;
        QColor remainColor;
        QColor strokeColor;
        QColor bookmarkColor;
        qint64 count = -1;
        bool rtl = false;
        quint64 runsVersion = 0;
        bool operator==(const layerKey&) const = default;
    };
    // A translucent bar is repainted over every change under it (a turn repaints the page area below
    // it): it lays this kept drawing rather than drawing the bar again.
    QImage m_layer;
    // The outline alone over the same area, transparent elsewhere: a strip drawn again starts from it, so that
    // a turn does not stroke the whole rounded track for a few columns.
    QImage m_outline;
    QRect m_layerArea;
    layerKey m_layerKey;
    qint64 m_layerCurrent = 0;
    bool m_layerSpread = false;
};
