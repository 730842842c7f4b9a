// Page position bar: switching it on and off, its height and position, fading and page moves.
#include "viewer/progressBarController.h"
#include "viewer/progressBarView.h"
#include "viewer/viewerController.h"

#include "document/readItemSourceGroupInterface.h"
#include "platform/UserDefaults.h"
#include "ui/responderChain.h"

#include <QVariantMap>

#include <cmath>

namespace {

// Keeps the page position bar in the main view in step with the viewer's settings, page moves and
// fading. doToggleProgressBar is the centre: it makes the controller on first use, puts the view
// in or takes it out, and refreshProgressBar runs it off and on again to apply a change. Fading is
// a cycle in which shouldShowProgressBar cancels the pending hide, restores the bar and has
// shouldHideProgressBar schedule the next one. Height and position live as sub-keys of one
// settings dictionary and are written only when they differ from currentLook.
const QString barSettingsKey = QStringLiteral("progressBarValue");

// Writes one sub-key into a changed copy of the whole dictionary.
void storeBarValue(const QString& key, const QVariant& value)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QVariant stored = defaults.objectForKey(barSettingsKey);
    // A stored value of another type is dropped for an empty map; otherwise the other sub-keys are
    // carried over unchanged.
    QVariantMap copy = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    copy.insert(key, value);
    defaults.setObject(copy, barSettingsKey);
}

} // namespace

progressBarController* viewerController::progressBarCtr() const
{
    return m_progressBarCtr;
}

bool viewerController::isProgressBarInMainView() const
{
    const tavoMainView* main = mainView();
    // The parent decides, because switching the bar off removes the view but keeps the controller.
    // A true result also promises callers that m_progressBarCtr and its view are not null.
    return m_progressBarCtr && m_progressBarCtr->view() && main && m_progressBarCtr->view()->parentWidget() == main;
}

float viewerController::progressBarHeight() const
{
    if (m_progressBarCtr)
        return float(m_progressBarCtr->height());
    // Until the bar is first shown there is no controller, so the current look answers instead.
    return float(progressBarView::currentLook().height);
}

int viewerController::progressBarPosition() const
{
    if (m_progressBarCtr)
        return m_progressBarCtr->position();
    return progressBarView::currentLook().position;
}

bool viewerController::isDisplayProgressBar() const
{
    return isProgressBarInMainView() && m_progressBarCtr->isDisplayed();
}

QRectF viewerController::progressBarFrame() const
{
    if (!m_progressBarCtr || !m_hasProgressBar || !isProgressBarInMainView())
        return {};
    const tavoMainView* main = mainView();
    // The view's geometry is relative to the main view. Adding the main view's origin gives window
    // coordinates: a bar at y 10 in a main view that starts at y 40 is reported at y 50.
    const QPoint offset = main->window() ? main->mapTo(main->window(), QPoint(0, 0)) : QPoint();
    return QRectF(m_progressBarCtr->view()->geometry()).translated(offset);
}

qint64 viewerController::progressBarLastSelectedIndex() const
{
    if (!m_hasProgressBar || !m_progressBarCtr)
        return -1;
    return m_progressBarCtr->lastSelectedIndex();
}

bool viewerController::isMouseInProgressBar() const
{
    return m_hasProgressBar && m_progressBarCtr && m_progressBarCtr->isMouseInProgressBar();
}

bool viewerController::isResizeProgressBar() const
{
    const tavoMainView* main = mainView();
    return main && main->isResizeProgressBar();
}

void viewerController::setIsResizeProgressBar(bool value)
{
    if (tavoMainView* main = mainView())
        main->setIsResizeProgressBar(value);
}

// ---- settings ----

void viewerController::setProgressBarIsAutoHide(bool value)
{
    // An unchanged value stops here, otherwise the bar would be taken out and put back for
    // nothing.
    if (value == m_progressBarIsAutoHide)
        return;
    m_progressBarIsAutoHide = value;
    refreshProgressBar();
}

void viewerController::setProgresBarAutoHideSeconds(qint64 seconds)
{
    if (seconds == m_progresBarAutoHideSeconds)
        return;
    // Stored before the refresh, because the refresh can schedule a hide that reads this delay.
    m_progresBarAutoHideSeconds = seconds;
    refreshProgressBar();
}

void viewerController::setProgressBarHeight(double height)
{
    if (!m_progressBarCtr)
        return;
    m_progressBarCtr->setHeight(height);
    // Entry 2 of the rules is the height. It is compared with the height the controller holds
    // after the call, not with the argument, and a match ends the method before any layout or
    // settings work. The size check covers a bar that has not been placed yet.
    if (m_progressBarConstraints.size() > 2 && m_progressBarConstraints[2].constant == m_progressBarCtr->height())
        return;
    updateProgressBarFrame();
    if (tavoMainView* main = mainView())
        main->updateCursorRects();
    if (progressBarView::currentLook().height != m_progressBarCtr->height())
        storeBarValue(QStringLiteral("progressBarHeight"), float(m_progressBarCtr->height()));
}

void viewerController::updateProgressBarFrame()
{
    if (!m_progressBarCtr)
        return;
    if (m_progressBarConstraints.size() > 2) {
        // The rule is changed even while the bar is out of the main view; the layout is touched
        // only when the view is in it.
        m_progressBarConstraints[2].constant = m_progressBarCtr->height();
        if (tavoMainView* main = mainView(); main && isProgressBarInMainView())
            main->setLayoutRules(m_progressBarCtr->view(), m_progressBarConstraints);
    }
    // Comes last, so the thumbnails are placed after the bar's height is settled.
    if (hasThumbnails())
        updateThumbnailsOriginY();
}

void viewerController::changeProgressBarPosition(QObject* sender)
{
    setProgressBarPosition(senderTag(sender));
}

void viewerController::setProgressBarPosition(int position)
{
    if (m_progressBarCtr) {
        m_progressBarCtr->setPosition(position);
        // New rules are fetched only when the view is added, so the bar has to go out and in again
        // to take its new place.
        refreshProgressBar();
        if (tavoMainView* main = mainView())
            main->updateCursorRects();
    }
    // With a controller, the position it reports is what gets stored; without one, the requested
    // position is stored for a bar made later.
    const int now = m_progressBarCtr ? m_progressBarCtr->position() : position;
    if (progressBarView::currentLook().position != now)
        storeBarValue(QStringLiteral("progressBarPosition"), now);
}

// ---- on and off ----

void viewerController::toggleProgressBar(QObject*)
{
    // The flag changes before the bar does, because shouldHideProgressBar reads it and would
    // schedule nothing while it is still false.
    m_hasProgressBar = !m_hasProgressBar;
    platform::UserDefaults::standard().setBool(m_hasProgressBar, QStringLiteral("hasProgressBar"));
    doToggleProgressBar(m_hasProgressBar);
}

void viewerController::doToggleProgressBar(bool show)
{
    tavoMainView* main = mainView();
    if (!show) {
        if (m_progressBarCtr && main && isProgressBarInMainView())
            main->removeBarView(m_progressBarCtr->view());
        // A hide still pending must not fire on a bar that has been taken out.
        if (m_progressBarCtr)
            m_progressBarCtr->cancelHide();
        // Open thumbnails are closed together with the bar.
        if (hasThumbnails())
            doToggleThumbnails(false, true, false);
        if (main)
            main->updateCursorRects();
        return;
    }
    if (!main)
        return;
    // Made once and then kept through later switches, so its state survives an off and on.
    if (!m_progressBarCtr)
        m_progressBarCtr = new progressBarController(this, this);
    m_progressBarCtr->setupProgressBarFrame();
    if (!isProgressBarInMainView()) {
        // Placed by its rules before it shows, so it never shows for a moment where it was last.
        m_progressBarConstraints = m_progressBarCtr->getProgressBarConstraints();
        main->addBarView(m_progressBarCtr->view(), true, m_progressBarConstraints);
        // While the book is loading, or without one, the bar is placed but stays hidden.
        if (m_readGroup && !m_readGroup->isProgressLoading())
            m_progressBarCtr->restore();
        else
            m_progressBarCtr->view()->hide();
    }
    updateProgressBar();
    if (progressBarView::currentLook().isAutoHide && !m_isShownThumbnails)
        shouldHideProgressBar();
}

void viewerController::refreshProgressBar()
{
    // Without this check a refresh would switch on a bar that the user has off.
    if (!m_hasProgressBar || !isProgressBarInMainView())
        return;
    doToggleProgressBar(false);
    doToggleProgressBar(true);
}

void viewerController::updateProgressBar()
{
    if (!isProgressBarInMainView())
        return;
    m_progressBarCtr->update();
    shouldShowProgressBar();
}

void viewerController::updateProgressBarWithMovePage()
{
    if (!isProgressBarInMainView())
        return;
    // The bar is told of every move, even when it is not brought back: with auto-hide on and
    // shouldShowWithMovePage off, a faded bar stays faded.
    m_progressBarCtr->pageMoved();
    const progressBarView::look style = progressBarView::currentLook();
    if (!style.isAutoHide || style.shouldShowWithMovePage)
        shouldShowProgressBar();
}

// ---- fading ----

void viewerController::shouldShowProgressBar()
{
    if (!m_readGroup || m_readGroup->isProgressLoading() || !m_progressBarCtr)
        return;
    // The old countdown goes first, so it cannot hide the bar just restored. Each call therefore
    // starts the full delay again; without auto-hide, cancelling is all that happens.
    m_progressBarCtr->cancelHide();
    if (progressBarView::currentLook().isAutoHide) {
        m_progressBarCtr->restore();
        shouldHideProgressBar();
    }
}

void viewerController::shouldHideProgressBar()
{
    if (!m_readGroup || m_readGroup->isProgressLoading() || !m_progressBarCtr)
        return;
    // No countdown starts for a bar that is switched off or already hidden, nor while thumbnails
    // are open or the bar is being resized, when fading would take it away in use.
    if (!progressBarView::currentLook().isAutoHide || !m_hasProgressBar || !m_progressBarCtr->isDisplayed()
        || m_isShownThumbnails || isResizeProgressBar())
        return;
    m_progressBarCtr->scheduleHide(double(m_progresBarAutoHideSeconds));
}

// ---- menu ----

bool viewerController::validateBarItem(QAction* item)
{
    // One validator serves both commands, told apart by name. A position row is checked when its
    // tag equals the current position, so at position 1 only rows tagged 1 are checked.
    const QString name = item->property(responderChain::actionNameProperty).toString();
    item->setCheckable(true);
    if (name == QLatin1String("toggleProgressBar:"))
        item->setChecked(m_hasProgressBar);
    else if (name == QLatin1String("changeProgressBarPosition:"))
        item->setChecked(senderTag(item) == progressBarPosition());
    return true;
}

const QList<viewerController::viewerAction>& viewerController::barActions()
{
    static const QList<viewerAction> table {
        { "toggleProgressBar:", &viewerController::toggleProgressBar, &viewerController::validateBarItem },
        { "changeProgressBarPosition:", &viewerController::changeProgressBarPosition,
            &viewerController::validateBarItem },
    };
    return table;
}
