// Window delegate: what happens when the viewer window is resized and when it closes.
#include "viewer/viewerController.h"

#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "platform/Coalescer.h"
#include "platform/DispatchQueue.h"
#include "ui/shellServices.h"
#include "viewer/messageController.h"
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

} // namespace

void viewerController::windowWillClose()
{
    if (m_closed)
        return;
    m_closed = true;
    answerPendingPassword();
    toggleIntroView(false);
    // The HUD goes at once, even in the middle of its fade.
    if (isDisplayMessageView())
        m_messageCtr->removeWithAnimation(false);
    stopSlideshow();
    shouldShowCursor();
    // Pending strip refreshes must not reach a document being released.
    if (m_flowViewCtr)
        m_flowViewCtr->prepareClose();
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
        prepareReleaseForReadGroup();
    }
    if (m_owner) {
        // Shared panels that follow this viewer let go of it before it is released.
        m_owner->updateHudWithResetViewer(this);
        m_owner->releaseViewerController(this);
    }
}

// ---- live resize ----

void viewerController::observeWindowResize()
{
    tavoViewerWindow* own = window();
    if (!own)
        return;
    connect(own, &tavoViewerWindow::liveResizeStarted, this, &viewerController::windowWillStartLiveResize);
    connect(own, &tavoViewerWindow::didResize, this, &viewerController::windowDidResize);
    connect(own, &tavoViewerWindow::liveResizeEnded, this, &viewerController::windowDidEndLiveResize);
}

void viewerController::windowWillStartLiveResize()
{
    // The page display tells a resize from a page move by this event.
    if (m_readGroup)
        m_readGroup->setCurrentEvent(12);
}

void viewerController::windowDidResize()
{
    if (!m_readGroup || !hasPageView())
        return;
    // Drawn quickly while the size keeps changing; full quality returns when the resize ends.
    m_pageViewCtr->setIsQualityDown(true);
    if (m_pageViewCtr->imageIsExceedVisibleRect())
        m_pageViewCtr->recenterPageViewAfterResize();
}

void viewerController::windowDidEndLiveResize()
{
    if (hasPageView())
        m_pageViewCtr->setIsQualityDown(false);
}
