// Pages: the document's page callbacks, the refresh after a page change, the ends of the book and
// opening a sibling book.
#include "viewer/viewerController.h"

#include "app/AppDelegate.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Coalescer.h"
#include "platform/MainThread.h"
#include "viewer/viewerRules.h"

#include <QUrl>

int viewerController::getDirectionFromEvent(int event, bool isRtl)
{
    switch (event) {
    case 2:
    case 4:
    case 6:
        return isRtl ? 4 : 3;
    case 3:
    case 5:
    case 7:
        return isRtl ? 3 : 4;
    default:
        return 0;
    }
}

void viewerController::setViewerWithIndex(
    qint64 index, bool spread, int event, int transition, bool isInitialSetting, bool isQuickLoading)
{
    Q_UNUSED(transition);
    if (!m_readGroup || index < 0 || index >= m_readGroup->numberOfItems()) {
        displayText(4);
        return;
    }
    const std::shared_ptr<ReadItem> item = m_readGroup->itemAtIndex(index);
    const bool isForward = event != 2 && event != 4 && event != 6;
    const int kind = currentDisplayViewCategory();
    if (kind == 0) {
        if (!hasPageView())
            addPageViewToMainView();
        if (hasPageView()) {
            if (spread) {
                const std::shared_ptr<ReadItem> second = m_readGroup->itemAtIndex(index + 1);
                if (m_isRtl)
                    m_pageViewCtr->renderImageAtLeft(second, item, isInitialSetting, isQuickLoading, isForward);
                else
                    m_pageViewCtr->renderImageAtLeft(item, second, isInitialSetting, isQuickLoading, isForward);
            } else {
                m_pageViewCtr->renderImageAtCenter(item, isInitialSetting, isQuickLoading, isForward);
            }
        }
    } else if (kind == 1 && hasFlowView()) {
        if (event == 1) {
            m_flowViewCtr->updateIndex(index, true);
        } else {
            m_flowViewCtr->updateIndex(index, false);
            if (!m_flowViewCtr->isProgressInitialSetting())
                m_flowViewCtr->scrollToIndex(index);
            else if (m_flowViewCtr->initialScrollIndex() == viewerNotFound)
                m_flowViewCtr->setupInitialScrollIndex(index);
        }
    }
    renewViewerInformationAtIndex(index, event);
    if (!isQuickLoading)
        m_readGroup->makePreloadData(index, event);
}

void viewerController::renewViewerInformationAtIndex(qint64 index, int event)
{
    Q_UNUSED(index);
    Q_UNUSED(event);
    saveCurrentStatusAsHistoryWithDelay();
    updateThumbnailsWithScrollToCurrentIndex();
    updateTitleBarAndAddressBoxAndDock();
    updateProgressBarWithMovePage();
    updateLoupe(nullptr);
    checkSlideshow();
}

void viewerController::setLoopPosition(int position, int direction)
{
    Q_UNUSED(direction);
    // Always a later turn of the main loop, never inside the document's own call chain.
    QPointer<viewerController> self(this);
    platform::postToMainThread([self, position] {
        if (!self)
            return;
        self->m_loopDirection = position;
        self->m_environment.timerClock->startTimer(50, [self] {
            if (self)
                self->m_isUpdateProgress = false;
        });
    });
}

bool viewerController::pageViewIsAnimated() const
{
    return hasPageView() && m_pageViewCtr->isTransition();
}

void viewerController::openItem(const QVariant& item)
{
    if (!item.isValid() || item.isNull())
        return;
    if (AppDelegate::kindOfElement(item) == openEventFtpItems) {
        openFile({ item }, openEventFtpItems);
        return;
    }
    const QString path = item.metaType().id() == QMetaType::QUrl ? item.toUrl().toLocalFile() : item.toString();
    if (path.isEmpty())
        return;
    openFile({ QUrl::fromLocalFile(path) }, openEventLocalFiles);
}
