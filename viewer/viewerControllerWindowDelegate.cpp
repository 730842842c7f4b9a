// Window delegate: what happens when the viewer window is resized, moved, enters or leaves full
// screen, becomes or stops being the main window, and closes.
#include "viewer/viewerController.h"

#include "display/thumbnailsController.h"
#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "platform/Coalescer.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/shellServices.h"
#include "viewer/messageController.h"
#include "viewer/progressBarController.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/tavoViewerWindow.h"
#include "viewer/viewerDisplayMaker.h"

#include <QFileInfo>

namespace {

// A record is dropped only for a local book that is really gone: a failed, cancelled or partly
// unreadable opening must not erase the reader's page, bookmarks and settings.
bool isLocalAndGone(const readItemSourceGroupInterface& group)
{
    const QString path = group.currentItemSourcePath();
    if (path.isEmpty() || path.contains(QLatin1String("://")))
        return false;
    if (const std::shared_ptr<readItemSourceInterface> source = group.currentItemSource()) {
        if (source->sourceNetworkType() != -1 || source->isOnline())
            return false;
    }
    return !QFileInfo::exists(path);
}

void postWithNoReset(const char* name)
{
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(name), nullptr, { { QStringLiteral("viewerWillReset"), false } });
}

} // namespace

void viewerController::windowWillClose()
{
    if (m_closed)
        return;
    m_closed = true;
    answerPendingPassword();
    // The place the next viewer opens at, and no delayed step reaches the viewer being closed.
    m_windowStateSave->cancel();
    m_qualityRestore->cancel();
    m_thumbnailShortcutDelay->cancel();
    saveRestorableState();
    resotreToolBarAndStatusBar();
    // Shared panels that follow this viewer let go of it before it is released.
    if (m_owner)
        m_owner->updateHudWithResetViewer(this);
    if (m_hadProgressBar)
        platform::UserDefaults::standard().setBool(true, QStringLiteral("hasProgressBar"));
    if (m_readGroup) {
        const int status = m_readGroup->loadingStatus();
        if (!m_readGroup->isProgressLoading() && status != 1 && !m_readGroup->abort()
            && m_readGroup->numberOfItems() >= 1) {
            m_historySaveDelay->cancel();
            if (m_environment.history && m_workingQueue) {
                const std::shared_ptr<viewerHistoryService> history = m_environment.history;
                const viewerHistoryState state = currentHistoryState();
                // Behind the saves already queued, so the last position is the one kept.
                m_workingQueue->barrierSync([history, state] { history->saveHistoryAtViewer(state); });
            }
        } else if ((status == 1 || status == 4) && m_environment.history && isLocalAndGone(*m_readGroup)) {
            m_environment.history->removeHistoryItemAtPath(m_readGroup->currentItemSourcePath(), 1);
        }
    }
    if (m_progressBarCtr)
        m_progressBarCtr->cancelHide();
    // Pending thumbnail and strip refreshes must not reach a document being released.
    if (m_thumbnailsCtr)
        m_thumbnailsCtr->prepareClose();
    if (m_flowViewCtr)
        m_flowViewCtr->prepareClose();
    if (m_readGroup)
        prepareReleaseForReadGroup();
    if (m_isLoupe) {
        if (tavoMainView* main = mainView())
            main->unsetCursor();
    }
    stopSlideshow();
    shouldShowCursor();
    toggleIntroView(false);
    // The HUD goes at once, even in the middle of its fade.
    if (isDisplayMessageView())
        m_messageCtr->removeWithAnimation(false);
    if (m_owner)
        m_owner->releaseViewerController(this);
}

// ---- window events ----

void viewerController::observeWindowResize()
{
    tavoViewerWindow* own = window();
    if (!own)
        return;
    connect(own, &tavoViewerWindow::liveResizeStarted, this, &viewerController::windowWillStartLiveResize);
    connect(own, &tavoViewerWindow::didResize, this, &viewerController::windowDidResize);
    connect(own, &tavoViewerWindow::liveResizeEnded, this, &viewerController::windowDidEndLiveResize);
    connect(own, &tavoViewerWindow::didMove, this, [this] {
        if (!m_closed)
            m_windowStateSave->restart();
    });
    connect(own, &tavoViewerWindow::willEnterFullScreen, this, &viewerController::windowWillEnterFullScreen);
    connect(own, &tavoViewerWindow::didEnterFullScreen, this, &viewerController::windowDidEnterFullScreen);
    connect(own, &tavoViewerWindow::didExitFullScreen, this, &viewerController::windowDidExitFullScreen);
}

void viewerController::windowWillStartLiveResize()
{
    // The page display tells a resize from a page move by this event.
    if (m_readGroup)
        m_readGroup->setCurrentEvent(12);
}

void viewerController::windowDidResize()
{
    if (m_closed)
        return;
    m_windowStateSave->restart();
    if (m_readGroup && hasPageView()) {
        // Drawn quickly while the size keeps changing; full quality returns when the resize ends.
        m_pageViewCtr->setIsQualityDown(true);
        if (m_pageViewCtr->imageIsExceedVisibleRect())
            m_pageViewCtr->recenterPageViewAfterResize();
        // A resize of its own (maximising, full screen) has no live resize to end it.
        const tavoViewerWindow* own = window();
        if (!own || !own->inLiveResize())
            m_qualityRestore->restart();
    }
    // An area the pointer opened goes; one opened by a command stays.
    if (hasThumbnails() && !m_isShownThumbnails)
        doToggleThumbnails(false, true, false);
}

void viewerController::windowDidEndLiveResize()
{
    if (hasPageView())
        m_pageViewCtr->setIsQualityDown(false);
}

void viewerController::restoreQualityAfterResize()
{
    if (hasPageView())
        m_pageViewCtr->setIsQualityDown(false);
}

void viewerController::saveRestorableState()
{
    saveWindowState(QStringLiteral("viewer"));
}

void viewerController::windowWillEnterFullScreen()
{
    applyWindowTitle();
}

void viewerController::windowDidEnterFullScreen()
{
    if (m_hasStatusBar) {
        m_hasStatusBar = false;
        hideStatusBar();
        m_statusBarIsHiddenInFullscreen = true;
    }
    if (tavoViewerToolbar* bar = toolbar(); bar && isToolbarShown()) {
        bar->setVisible(false);
        m_toolBarIsHiddenInFullscreen = true;
    }
}

void viewerController::windowDidExitFullScreen()
{
    resotreToolBarAndStatusBar();
}

void viewerController::resotreToolBarAndStatusBar()
{
    if (m_toolBarIsHiddenInFullscreen) {
        if (tavoViewerToolbar* bar = toolbar())
            bar->setVisible(true);
        m_toolBarIsHiddenInFullscreen = false;
    }
    if (m_statusBarIsHiddenInFullscreen) {
        m_hasStatusBar = true;
        showStatusBar();
        m_statusBarIsHiddenInFullscreen = false;
    }
    toggleTitleBar();
}

// ---- main window ----

void viewerController::windowDidBecomeMain()
{
    if (m_closed)
        return;
    updateLoupe(nullptr);
    // The effects and animation panels follow the main viewer.
    postWithNoReset("viewerStatusIsChanged");
    postWithNoReset("checkupGif");
    if (tavoMainView* main = mainView())
        main->updateCursorRects();
    m_thumbnailShortcutDelay->restart();
}

void viewerController::windowDidResignMain()
{
    if (m_closed)
        return;
    updateLoupe(nullptr);
    if (hasThumbnails() && !m_isShownThumbnails)
        doToggleThumbnails(false, false, false);
    if (tavoMainView* main = mainView())
        main->setCurrentModifierKeyFlag(0);
    shouldShowCursor();
}
