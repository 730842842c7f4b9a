// Pages: the document's page callbacks, animated and swiped turns, the refresh after a page change,
// the ends of the book and opening a sibling book or sub-document.
#include "viewer/viewerController.h"

#include "document/openElements.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Coalescer.h"
#include "platform/MainThread.h"
#include "ui/performBlock.h"
#include "ui/shellServices.h"
#include "viewer/transitionWaitOperations.h"
#include "viewer/viewerAlerts.h"
#include "viewer/viewerReadGroupQueries.h"
#include "viewer/viewerRules.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QUrl>

#include <utility>

namespace {

// Events 2, 4 and 6 are backward; any other code, 0 and 1 included, counts as forward. A plain
// jump is therefore rendered as a forward move whichever way it goes.
bool isBackwardEvent(int event)
{
    return event == 2 || event == 4 || event == 6;
}

// Every transition code runs through the page area's turn: push and fade animate, other codes
// swap the pages without an animation.
bool isAnimatedTransition(int transition)
{
    return transition > 0;
}

} // namespace

// Reading order swaps the two directions: event 3 gives 4 left to right but 3 right to left, and
// event 2 gives 3 and 4. Codes outside 2 to 7 give 0, which keeps setViewerWithIndex from
// animating.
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

// Shows a page in one of two ways: an animated turn is handed to m_transitionWaits, anything else
// is drawn here at once and followed by the refresh and the preload.
void viewerController::setViewerWithIndex(
    qint64 index, bool spread, int event, int transition, bool isInitialSetting, bool isQuickLoading)
{
    const int direction = getDirectionFromEvent(event, m_isRtl);
    // With 100 items the valid range is 0 to 99. A refused index leaves the page on screen
    // untouched.
    if (!m_readGroup || index < 0 || index >= m_readGroup->numberOfItems()) {
        displayText(4);
        return;
    }
    if (m_isSharing)
        sharingCurrentItem(nullptr);
    // All three conditions are needed. A jump with event 0 or 1 has direction 0, so it is drawn
    // directly even when a transition is chosen. The return below skips the drawing, refresh and
    // preload of this call.
    if (isAnimatedTransition(transition) && (direction == 3 || direction == 4) && hasPageView()) {
        if (!m_transitionWaits)
            m_transitionWaits = transitionWaitOperations::initWithViewer(this);
        m_transitionWaits->addTransitionWithIndex(index, spread, transition, direction, event, isQuickLoading);
        return;
    }
    const std::shared_ptr<ReadItem> item = m_readGroup->itemAtIndex(index);
    const bool isForward = !isBackwardEvent(event);
    const int kind = currentDisplayViewCategory();
    // Raised around the drawing and the refresh. m_keptRemakeHeld is cleared first, so the test at
    // the end sees a request made during this call and not an older one.
    m_holdKeptRemake = true;
    m_keptRemakeHeld = false;
    if (kind == 0) {
        if (!hasPageView())
            addPageViewToMainView();
        if (hasPageView()) {
            if (spread) {
                const std::shared_ptr<ReadItem> second = m_readGroup->itemAtIndex(index + 1);
                // Right to left, the earlier page belongs on the right: for index 4, page 5 goes
                // left and page 4 right.
                if (m_isRtl)
                    m_pageViewCtr->renderImageAtLeft(second, item, isInitialSetting, isQuickLoading, isForward);
                else
                    m_pageViewCtr->renderImageAtLeft(item, second, isInitialSetting, isQuickLoading, isForward);
            } else {
                m_pageViewCtr->renderImageAtCenter(item, isInitialSetting, isQuickLoading, isForward);
            }
        }
    } else if (kind == 1 && hasFlowView()) {
        // Event 1 updates the index without scrolling; other events scroll too. While the flow
        // view is still being set up, the index is stored as its first scroll target instead, and
        // a target already stored is kept.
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
    m_holdKeptRemake = false;
    // Either the preload or the held remake runs, not both. A quick load or a swipe-animated page
    // view skips the preload, so a held request is carried out here; after a preload it is simply
    // dropped, since the preload makes those pages again.
    if (!isQuickLoading && !pageViewIsSwipeAnimated() && m_readGroup)
        m_readGroup->makePreloadData(index, event);
    else if (std::exchange(m_keptRemakeHeld, false) && m_readGroup)
        m_readGroup->remakeKeptPages();
    m_keptRemakeHeld = false;
}

// None of these steps receives the index or the event, so they depend on state that must already
// be up to date when this is called.
void viewerController::renewViewerInformationAtIndex(qint64 index, int event)
{
    Q_UNUSED(index);
    Q_UNUSED(event);
    saveCurrentStatusAsHistoryWithDelay();
    updateThumbnailsWithScrollToCurrentIndex();
    updateTitleBarAndAddressBoxAndDock();
    updateAnimationGifInfo();
    updateProgressBarWithMovePage();
    updateBlackAndWhitePoint();
    updateLoupe(nullptr);
    checkSlideshow();
}

// Prepares the incoming page of a turn without moving it; transitionAtIndex calls this first and
// then starts the animation.
void viewerController::setNewViewerWithIndex(qint64 index, bool spread, int direction, bool isQuickLoading)
{
    if (!m_readGroup || index < 0 || index >= m_readGroup->numberOfItems()) {
        displayText(4);
        return;
    }
    if (!m_pageViewCtr)
        return;
    if (m_pageViewCtr->hasNewScrollView()) {
        // A turn is under way: the document goes back to where it started.
        m_readGroup->setCurrentIndex(m_beforeAnimatedIndex);
        // The requested index is replaced as well. If a turn began at page 10 and page 11 is asked
        // for now, page 10 is prepared, unless it is already the incoming page with the same
        // spread setting.
        index = m_beforeAnimatedIndex;
        if (index == m_pageViewCtr->animatedIndex() && m_pageViewCtr->newPageViewIsRenderSpread() == spread)
            return;
    }
    // Recorded for the comparison above when another call arrives during the turn.
    m_pageViewCtr->setAnimatedIndex(index);
    m_pageViewCtr->setAutoStartAnimationGif(false);
    const std::shared_ptr<ReadItem> item = m_readGroup->itemAtIndex(index);
    if (spread) {
        const std::shared_ptr<ReadItem> second = m_readGroup->itemAtIndex(index + 1);
        if (m_isRtl)
            m_pageViewCtr->setAnimateImageAtLeft(second, item, direction, isQuickLoading);
        else
            m_pageViewCtr->setAnimateImageAtLeft(item, second, direction, isQuickLoading);
    } else {
        m_pageViewCtr->setAnimateImageAtCenter(item, direction, isQuickLoading);
    }
}

void viewerController::transitionAtIndex(
    qint64 index, bool spread, int transition, int direction, bool isQuickLoading, std::function<void(bool)> handler)
{
    // A turn left running by an earlier call is ended first: only one animates at a time.
    endRunningTransition();
    setNewViewerWithIndex(index, spread, direction, isQuickLoading);
    // Without a page view there is nothing to animate, so the handler is told at once that the
    // turn is done; otherwise its caller would wait for an answer that does not come.
    if (!hasPageView()) {
        if (handler)
            handler(true);
        return;
    }
    // Kept until the page view reports, so that losing the page view or the viewer ends the turn.
    auto called = std::make_shared<bool>(false);
    // The copies of this function share one flag through the pointer. Whichever comes first, the
    // page view's answer or endRunningTransition, reaches the handler, and later calls do nothing.
    // A bool captured by value would be separate in each copy.
    auto once = [handler = std::move(handler), called](bool animated) {
        if (std::exchange(*called, true))
            return;
        if (handler)
            handler(animated);
    };
    // Stored before the animation starts: if the page view answered immediately, storing it
    // afterwards would leave a finished turn marked as running.
    m_runningTransitionHandler = once;
    QPointer<viewerController> self(this);
    // The page area's answer is passed on: a turn it abandoned renews nothing.
    m_pageViewCtr->animateWithTransition(transition, direction, [self, once, called](bool finished) mutable {
        // If this turn was already ended, the member may hold a newer turn's handler, which must
        // not be cleared. The test has to precede once(), which sets the flag and may lead to
        // another turn.
        if (self && !*called)
            self->m_runningTransitionHandler = nullptr;
        once(finished);
    });
}

void viewerController::endRunningTransition()
{
    // The member is emptied before the call, so a handler that starts a new turn does not find
    // itself still registered or have the new handler wiped.
    if (std::function<void(bool)> handler = std::exchange(m_runningTransitionHandler, nullptr))
        handler(false);
}

// ---- Swipe turns ----

void viewerController::startAnimationWithEvent(int event, int direction)
{
    if (!m_readGroup)
        return;
    const qint64 current = m_readGroup->currentIndex();
    // The page to return to, used by doFinishAnimation when the swipe is cancelled and by
    // setNewViewerWithIndex when a turn is already under way.
    m_beforeAnimatedIndex = current;
    qint64 index = current;
    // A skip at the end of the book becomes a plain step: at page 0 event 6 turns into 2, and at
    // the last page event 7 turns into 3. The index then stays the current page, as it does for
    // every event other than 6 and 7.
    if (event == 6) {
        if (current == 0)
            event = 2;
        else
            index = getSkipIndexFromEvent(6);
    } else if (event == 7) {
        if (current == m_readGroup->lastIndex())
            event = 3;
        else
            index = getSkipIndexFromEvent(7);
    }
    m_readGroup->updateViewerWithEventWithIndexWithDirection(event, index, direction);
}

bool viewerController::isPreparedForSwipeAnimation() const
{
    // An incoming page already in place is enough, whatever the swipe setting says now. Otherwise
    // swiping must be on and the document must be in the middle of setting the viewer.
    if (m_pageViewCtr && m_pageViewCtr->hasNewScrollView())
        return true;
    return isSwipeAnimated() && m_readGroup && m_readGroup->isProgressSetViewer();
}

void viewerController::doAnimate(float amount, int direction)
{
    // A nonzero m_loopDirection means setLoopPosition has reported an end of the book, so there is
    // no incoming page to drag.
    if (m_loopDirection == 0 && m_pageViewCtr)
        m_pageViewCtr->animate(amount, direction);
}

void viewerController::doFinishAnimation(int flag)
{
    if (m_loopDirection != 0)
        return;
    if (m_pageViewCtr)
        m_pageViewCtr->finishiAnimation(flag);
    // Flag 0 is a cancelled swipe: one begun at page 10 puts the document back to 10. Flag 1 is a
    // completed one and saves the new position. Other values go straight to the shared steps
    // below.
    if (flag == 0) {
        if (m_readGroup)
            m_readGroup->setCurrentIndex(m_beforeAnimatedIndex);
        if (hasPageView())
            updateStatusBarAPageViewCtr();
    } else if (flag == 1) {
        saveCurrentStatusAsHistoryWithDelay();
    }
    // A cancelled swipe leaves the earlier pages on screen; the preload below makes them again.
    m_holdKeptRemake = true;
    applyPageDrawBox();
    m_holdKeptRemake = false;
    m_keptRemakeHeld = false;
    // Must follow the restoring of the index above, so that a cancelled swipe preloads around the
    // page still shown.
    if (m_readGroup)
        m_readGroup->makePreloadData(m_readGroup->currentIndex(), 8);
    updateBlackAndWhitePoint();
    updateProgressBarWithMovePage();
    updateTitleBarAndAddressBoxAndDock();
    updateAnimationGifInfo();
    checkSlideshow();
}

// ---- Predicates ----

bool viewerController::pageViewIsSwipeAnimated() const
{
    return hasPageView() && isSwipeAnimated();
}

bool viewerController::pageViewIsTransition() const
{
    return m_pageViewCtr && m_pageViewCtr->isTransition();
}

bool viewerController::pageViewIsAnimated() const
{
    return hasPageView() && (pageViewIsSwipeAnimated() || pageViewIsTransition());
}

bool viewerController::currentDisplayViewIsAnimated() const
{
    // The page view counts as animated by its settings even when at rest, whereas the flow view
    // counts only during a scroll.
    if (hasPageView() && pageViewIsAnimated())
        return true;
    return hasFlowView() && m_flowViewCtr->isProgressScroll();
}

// ---- Ends of the book ----

void viewerController::setLoopPosition(int position, int direction)
{
    Q_UNUSED(direction);
    // Always a later turn of the main loop, never inside the document's own call chain; a viewer
    // closed meanwhile does nothing.
    QPointer<viewerController> self(this);
    platform::postToMainThread([self, position] {
        if (!self)
            return;
        // Set for position 0 too, which lets doAnimate and doFinishAnimation work again once the
        // viewer has left the end.
        self->m_loopDirection = position;
        if (position != 0) {
            if (self->hasFlowView())
                self->m_flowViewCtr->setIsProgressScroll(false);
            // Read afresh each time, so a changed setting applies at the next end: 1 wraps around
            // within the book, 2 opens the neighbouring one, 3 asks, and any other value stays
            // put.
            switch (platform::UserDefaults::standard().integerForKey(QStringLiteral("viewerLoopEvent"))) {
            case 1:
                self->movePageWithLoopDirection(position);
                break;
            case 2:
                self->openFileWithLoopDirection(position);
                break;
            case 3:
                self->displayLoopAlert(position);
                break;
            default:
                break;
            }
            // Tested again because the action above may have closed the viewer.
            if (self) {
                if (tavoMainView* main = self->mainView()) {
                    main->processCompletionGestureSwipe();
                    main->setCurrentModifierKeyFlag(0);
                }
            }
        }
        if (self)
            self->disableIsUpdateProgressAfterDelay();
    });
}

void viewerController::disableIsUpdateProgressAfterDelay()
{
    QPointer<viewerController> self(this);
    m_environment.timerClock->startTimer(50, [self] {
        if (self)
            self->m_isUpdateProgress = false;
    });
}

void viewerController::movePageWithLoopDirection(int position)
{
    if (!m_readGroup)
        return;
    qint64 index = 0;
    // Position 1 is the start and wraps to the last page, 299 in a book of 300; position 2 is the
    // end and wraps to 0. A document without a last page is left alone.
    if (position == 1) {
        index = m_readGroup->lastIndex();
        if (index == viewerNotFound || index < 0)
            return;
    } else if (position != 2) {
        return;
    }
    m_readGroup->prepareViewer(index, 0, 0, 0);
}

void viewerController::openFileWithLoopDirection(int position)
{
    if (position == 1)
        openPreviousFile(nullptr);
    else if (position == 2)
        openNextFile(nullptr);
}

void viewerController::displayLoopAlert(int position)
{
    if (m_isDisplayLoopAlert)
        return;
    // Set when the alert is requested rather than when it appears, so repeated attempts to pass
    // the end do not stack alerts. Each way out of doDisplayLoopAlert has to clear it, or no later
    // alert would show.
    m_isDisplayLoopAlert = true;
    QPointer<viewerController> self(this);
    performBlock::inMainThreadBlock([self, position] {
        if (self)
            self->doDisplayLoopAlert(position);
    });
}

void viewerController::doDisplayLoopAlert(int position)
{
    if (position != 1 && position != 2) {
        m_isDisplayLoopAlert = false;
        return;
    }
    if (isSlideshow()) {
        checkShouldContinueSlideshow();
        stopSlideshow();
    }
    const bool last = position == 2;
    const QString message = last ? tr("Loop Next") : tr("Loop Previous");
    const QString informative = last ? tr("This is last page. Please select loop option.\n(Press Esc key to cancel)")
                                     : tr("This is first page. Please select loop option.\n(Press Esc key to cancel)");
    // The order fixes the codes tested in the handler: first opens the neighbouring book, second
    // wraps around, third cancels.
    const QStringList buttons { last ? tr("Open Next File") : tr("Open Previous File"),
        last ? tr("Move to First") : tr("Move to Last"), tr("Cancel") };
    QPointer<viewerController> self(this);
    QMessageBox* box = showAlertSheet(
        window(), QMessageBox::NoIcon, message, informative, buttons, 2, true, [self, position](int code) {
            if (!self)
                return;
            // Cleared before acting, so that an end reached through the chosen action can ask
            // again.
            self->m_isDisplayLoopAlert = false;
            if (code == alertFirstButton) {
                self->openFileWithLoopDirection(position);
            } else if (code == alertSecondButton) {
                self->movePageWithLoopDirection(position);
            } else if (code == alertThirdButton) {
                if (self->isSlideshow())
                    self->stopSlideshow();
                if (self->hasPageView() && self->m_pageViewCtr->containsAnimationGif())
                    self->m_pageViewCtr->startAnimationGif();
            }
        });
    if (box)
        box->setObjectName(QStringLiteral("loopAlert"));
    else
        m_isDisplayLoopAlert = false;
}

// ---- Previous and next book, previous and next sub-document ----

void viewerController::openPreviousFile(QObject* sender)
{
    Q_UNUSED(sender);
    // A count below 2 means the book has no sibling to open.
    if (!m_readGroup || m_readGroup->enclosingFileItemsCount() < 2)
        return;
    const QVariant item = m_readGroup->previousItem();
    if (item.isValid() && !item.isNull())
        openItem(item);
}

void viewerController::openNextFile(QObject* sender)
{
    Q_UNUSED(sender);
    if (!m_readGroup || m_readGroup->enclosingFileItemsCount() < 2)
        return;
    const QVariant item = m_readGroup->nextItem();
    if (item.isValid() && !item.isNull())
        openItem(item);
}

void viewerController::pushOpenPrevNextFile(QObject* sender)
{
    // A missing sender or one without a tag yields 0, which matches neither button.
    const int tag = sender ? sender->property("tag").toInt() : 0;
    if (tag == 116)
        openPreviousFile(sender);
    else if (tag == 117)
        openNextFile(sender);
}

void viewerController::movePreviousSubfile(QObject* sender)
{
    Q_UNUSED(sender);
    if (!m_readGroup)
        return;
    const qint64 index = viewerReadGroupQueries::firstIndexAtPreviousItemSource(*m_readGroup);
    // With no earlier sub-document the viewer stays where it is. The 6 passed on is a backward
    // event, as the 7 in moveNextSubfile is a forward one.
    if (index != viewerNotFound)
        moveTo(index, 6, -1);
}

void viewerController::moveNextSubfile(QObject* sender)
{
    Q_UNUSED(sender);
    if (!m_readGroup)
        return;
    const qint64 index = viewerReadGroupQueries::firstIndexAtNextItemSource(*m_readGroup);
    if (index != viewerNotFound)
        moveTo(index, 7, -1);
}

void viewerController::pushMovePrevNextSubFile(QObject* sender)
{
    const int tag = sender ? sender->property("tag").toInt() : 0;
    if (tag == 118)
        movePreviousSubfile(sender);
    else if (tag == 119)
        moveNextSubfile(sender);
}

void viewerController::openItem(const QVariant& item)
{
    if (!item.isValid() || item.isNull())
        return;
    // Remote elements are passed on unchanged, because the path conversion below would lose them.
    if (kindOfElement(item) == openEventFtpItems) {
        openFile({ item }, openEventFtpItems);
        return;
    }
    // Accepts a URL or a plain path string. A URL that is not a local file, such as an http one,
    // gives an empty path and is ignored.
    const QString path = item.metaType().id() == QMetaType::QUrl ? item.toUrl().toLocalFile() : item.toString();
    if (path.isEmpty())
        return;
    openFile({ QUrl::fromLocalFile(path) }, openEventLocalFiles);
}
