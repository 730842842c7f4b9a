#pragma once

#include "display/layoutConstraint.h"

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRectF>

#include <memory>

class QAction;
class progressBarView;
class viewerController;
namespace platform {
class Clock;
class DelayedCalls;
} // namespace platform

// The position bar's controller: it makes the bar view, gives its frame and placement rules, fades
// it out and back, and answers its context menu (bookmark the page under the pointer, reveal its
// file). Main thread only; the viewer is held weakly.
//
// Fading: hide() starts a 0.3 s animation of the view's alpha to 0 and hides the view at its end
// unless restore() came meanwhile. Hides asked for later wait on the viewer's clock; every one
// waits (they are not merged) and cancelHide() drops them all.
class progressBarController : public QObject {
    Q_OBJECT
public:
    static constexpr int fadeDurationMs = 300;

    explicit progressBarController(viewerController* viewer, QObject* parent = nullptr);
    ~progressBarController() override;

    progressBarView* view() const;
    viewerController* viewer() const;
    double height() const;
    void setHeight(double height);
    int position() const;
    void setPosition(int position);

    // y down, in the main view: across its whole width at the top.
    QRectF getProgressBarFrame() const;
    void setupProgressBarFrame();
    // Leading, trailing, height (index 2), then the top or bottom side.
    QList<layoutConstraint> getProgressBarConstraints() const;

    // Reads the look, the document and its bookmarks again and repaints the whole bar.
    void update();
    // A turn: the bar repaints only what the new page changes, in the pass that repaints the page area.
    void pageMoved();
    void hide();
    void doHideAnimation();
    void restore();
    bool isDisplayed() const;
    bool isProgressDisappear() const { return m_isProgressDisappear; }
    QPropertyAnimation* fadeAnimation() const { return m_fade; }

    // The delayed hides.
    void scheduleHide(double seconds);
    void cancelHide();
    int pendingHides() const;

    qint64 indexForPoint(const QPointF& point);
    qint64 lastSelectedIndex() const;
    bool isMouseInProgressBar() const;

    // The context menu's actions on the last selected page and their validation.
    void toggleBookmark(QObject* sender = nullptr);
    void revealInFinder(QObject* sender = nullptr);
    bool validateMenuItem(QAction* item);
    QMenu* contextMenu() const { return m_menu; }

private:
    bool lastIndexIsPage() const;
    void showContextMenu(const QPointF& at);

    QPointer<viewerController> m_viewer;
    QPointer<progressBarView> m_view;
    QPointer<QPropertyAnimation> m_fade;
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_bookmarkAction;
    QPointer<QAction> m_revealAction;
    std::unique_ptr<platform::DelayedCalls> m_hides;
    bool m_isProgressDisappear = false;
};
