/*
 * Builds the position bar and ties it to the viewer, passing geometry, visibility and page queries
 * between the two. The view does the drawing and turns a point into a page index; the context menu
 * acts on the index the view last stored, so a point has to be resolved before a menu action runs.
 * Visibility rests on one flag, set when a fade-out is requested and cleared by its end or by a
 * restore, together with a single current animation. The view, menu and viewer can go away first,
 * so they are held by guarded pointers and tested before use.
 */
#include "viewer/progressBarController.h"

#include "platform/DelayedCalls.h"
#include "ui/performBlock.h"
#include "viewer/progressBarView.h"
#include "viewer/viewerController.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPropertyAnimation>

#include <cmath>

progressBarView* progressBarController::view() const
{
    return m_view;
}

viewerController* progressBarController::viewer() const
{
    return m_viewer;
}

progressBarController::progressBarController(viewerController* viewer, QObject* parent)
    : QObject(parent)
    , m_viewer(viewer)
    , m_hides(std::make_unique<platform::DelayedCalls>(viewer ? viewer->timerClock() : platform::Clock::system()))
{
    // Created without a parent, so the destructor deletes it unless a widget that adopted it has
    // already done so.
    auto* view = new progressBarView();
    m_view = view;
    view->setViewer(viewer);
    view->setHoverCalls(std::make_shared<platform::DelayedCalls>(
        viewer ? viewer->timerClock() : platform::Clock::system(), progressBarView::maxPendingHoverCalls));
    const progressBarView::look style = progressBarView::currentLook();
    view->setBarHeight(style.height);
    view->setPosition(style.position);
    view->setAlpha(style.alpha);

    // As a child of the view, the menu and its actions go when the view goes.
    auto* menu = new QMenu(view);
    m_menu = menu;
    m_bookmarkAction = menu->addAction(QCoreApplication::translate("progressBarController", "Add Bookmark"));
    m_revealAction = menu->addAction(QCoreApplication::translate("progressBarController", "Show in File Manager"));
    connect(m_bookmarkAction, &QAction::triggered, this, [this] { toggleBookmark(); });
    connect(m_revealAction, &QAction::triggered, this, [this] { revealInFinder(); });
    // Titles and enabled states are worked out each time the menu opens, because they depend on
    // the page last pointed at.
    connect(menu, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : { m_bookmarkAction.data(), m_revealAction.data() }) {
            if (action)
                action->setEnabled(validateMenuItem(action));
        }
    });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showContextMenu(at); });
    // Comes after setBarHeight(), since the frame takes its height from the view.
    setupProgressBarFrame();
}

progressBarController::~progressBarController()
{
    cancelHide();
    // The animation writes the view's alpha, so it is stopped before the view is deleted.
    if (m_fade)
        m_fade->stop();
    delete m_view.data();
}

double progressBarController::height() const
{
    return m_view ? m_view->barHeight() : 12.0;
}

void progressBarController::setHeight(double height)
{
    if (m_view)
        m_view->setBarHeight(height);
}

int progressBarController::position() const
{
    return m_view ? m_view->position() : 1;
}

void progressBarController::setPosition(int position)
{
    if (m_view)
        m_view->setPosition(position);
}

QRectF progressBarController::getProgressBarFrame() const
{
    const tavoMainView* main = m_viewer ? m_viewer->mainView() : nullptr;
    if (!main)
        return {};
    return QRectF(0, 0, main->width(), height());
}

void progressBarController::setupProgressBarFrame()
{
    const QRectF frame = getProgressBarFrame();
    // An empty frame, as when there is no main view or its width is 0, keeps the old geometry.
    // Rounding goes outwards: a width of 800 and a height of 12.5 give 800 by 13 pixels.
    if (m_view && !frame.isEmpty())
        m_view->setGeometry(frame.toAlignedRect());
}

QList<layoutConstraint> progressBarController::getProgressBarConstraints() const
{
    return { { layoutConstraint::leadingToMainLeading, 0 }, { layoutConstraint::trailingToMainTrailing, 0 },
        { layoutConstraint::height, height() },
        { position() == 0 ? layoutConstraint::topToMainTop : layoutConstraint::bottomToMainBottom, 0 } };
}

void progressBarController::update()
{
    if (!m_view)
        return;
    // The track is computed from the stroke width and width ratio in the settings, so it is
    // renewed before the repaint. Height and position are not read from the settings here.
    m_view->updateProgressBarRect();
    // A change of "progressBarAlpha" shows at once on a bar that is not fading.
    if (!m_isProgressDisappear && !m_view->isHidden())
        m_view->setAlpha(progressBarView::currentLook().alpha);
    m_view->refresh();
}

void progressBarController::pageMoved()
{
    if (m_view)
        m_view->pageMoved();
}

// ---- fading ----

void progressBarController::hide()
{
    // Tested when the hide is due, not when it was scheduled: a delayed hide that fires with the
    // pointer on the bar is dropped and not tried again.
    if (!m_view || m_view->mouseIsIn())
        return;
    // From here until the fade ends, update() leaves the alpha to the animation.
    m_isProgressDisappear = true;
    QPointer<progressBarController> self(this);
    performBlock::inMainThreadBlock([self] {
        if (self)
            self->doHideAnimation();
    });
}

void progressBarController::doHideAnimation()
{
    if (!m_view)
        return;
    if (m_fade)
        m_fade->stop();
    auto* fade = new QPropertyAnimation(m_view, "alpha", this);
    fade->setDuration(fadeDurationMs);
    // Starting from the present alpha avoids a jump: a fade begun at 0.4 runs from 0.4 to 0, still
    // over the full 300 ms.
    fade->setStartValue(m_view->alpha());
    fade->setEndValue(0.0);
    m_fade = fade;
    connect(fade, &QPropertyAnimation::finished, this, [this, fade] {
        fade->deleteLater();
        // A restore during the fade keeps the bar.
        if (m_isProgressDisappear && m_view)
            m_view->hide();
        m_isProgressDisappear = false;
    });
    fade->start();
}

void progressBarController::restore()
{
    if (!m_view)
        return;
    m_isProgressDisappear = false;
    if (m_fade) {
        // Stopping a running animation before its end does not emit finished, so the handler that
        // hides the view does not run, and the alpha set below is not overwritten.
        m_fade->stop();
        m_fade->deleteLater();
        m_fade.clear();
    }
    m_view->setAlpha(progressBarView::currentLook().alpha);
    m_view->show();
}

bool progressBarController::isDisplayed() const
{
    const bool on = m_viewer ? m_viewer->hasProgressBar() : false;
    // A bar that is fading out still counts as displayed.
    return on && m_view && (!m_view->isHidden() || m_isProgressDisappear);
}

void progressBarController::scheduleHide(double seconds)
{
    QPointer<progressBarController> self(this);
    m_hides->schedule(seconds, [self] {
        if (self)
            self->hide();
    });
}

void progressBarController::cancelHide()
{
    if (m_hides)
        m_hides->cancelAll();
}

int progressBarController::pendingHides() const
{
    return m_hides ? m_hides->pendingCount() : 0;
}

// ---- pages under the pointer ----

qint64 progressBarController::indexForPoint(const QPointF& point)
{
    if (!m_view)
        return progressBarView::notFound;
    // Also changes the page the context menu acts on, even when the point is on no page.
    m_view->updateLastSelectedIndexAtPoint(point);
    return m_view->lastSelectedIndex();
}

qint64 progressBarController::lastSelectedIndex() const
{
    return m_view ? m_view->lastSelectedIndex() : progressBarView::notFound;
}

bool progressBarController::isMouseInProgressBar() const
{
    return m_view && m_view->mouseIsIn();
}

bool progressBarController::lastIndexIsPage() const
{
    const qint64 index = lastSelectedIndex();
    // A point before the track's start can give a negative index other than notFound. Left to
    // right with 100 pages on a 200-wide track, 10 to the left of it gives 100 × -10 / 200 = -5,
    // which is refused here.
    return m_viewer && index >= 0 && index != progressBarView::notFound && index < m_viewer->numberOfItems();
}

// ---- context menu ----

void progressBarController::toggleBookmark(QObject*)
{
    if (lastIndexIsPage())
        m_viewer->toggleBookmarkAtIndex(lastSelectedIndex());
}

void progressBarController::revealInFinder(QObject*)
{
    if (lastIndexIsPage())
        m_viewer->revealInFinderAtIndex(lastSelectedIndex());
}

bool progressBarController::validateMenuItem(QAction* item)
{
    if (!item)
        return true;
    if (item == m_bookmarkAction) {
        if (lastIndexIsPage())
            item->setText(m_viewer->getToggleBookmarkTitleAtIndex(lastSelectedIndex()));
        // Depends on access to the read group, not on the index, so the item can be enabled with
        // no page under the pointer; toggleBookmark() then does nothing.
        return m_viewer && m_viewer->canAccessReadGroup();
    }
    if (item == m_revealAction)
        return m_viewer && m_viewer->canAccessReadGroup();
    return true;
}

void progressBarController::showContextMenu(const QPointF& at)
{
    if (!m_menu || !m_view)
        return;
    // The index must be stored before popup(), which emits aboutToShow and so builds the bookmark
    // title from it.
    m_view->updateLastSelectedIndexAtPoint(at);
    m_menu->popup(m_view->mapToGlobal(at.toPoint()));
}
