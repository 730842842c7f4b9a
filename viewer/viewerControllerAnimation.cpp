// Animated pages: play, pause and frame steps on the shown display, and the key page the animation
// panel follows.
#include "viewer/viewerController.h"

#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/NotificationCenter.h"
#include "ui/responderChain.h"
#include "ui/shellServices.h"

#include <QAction>

namespace {

// The animation controls of the display in use, when it answers them.
struct animationDisplay {
    // At most one of the two pointers is set. With neither, the queries answer false and the
    // commands do nothing, so callers need no check of their own.
    pageViewControllerInterface* page = nullptr;
    tavoFlowViewControllerInterface* flow = nullptr;

    bool supportsControl() const
    {
        // The conditional binds last: with a page view its answer is final, and the flow view is
        // asked only when there is no page view.
        return page ? page->supportsAnimationControl() : flow && flow->supportsAnimationControl();
    }
    bool contains() const { return page ? page->containsAnimationGif() : flow && flow->containsAnimationGif(); }
    bool isPaused() const { return page ? page->isPauseAnimationGif() : flow && flow->isPauseAnimationGif(); }
    void setPaused(bool paused) const
    {
        if (page)
            page->setIsPauseAnimationGif(paused);
        else if (flow)
            flow->setIsPauseAnimationGif(paused);
    }
    // The direction is 0 for a step back and 1 for a step forward, as the callers of doMoveFrame
    // pass it.
    void moveFrame(int direction) const
    {
        if (page)
            page->moveAnimationGifFrame(direction);
        else if (flow)
            flow->moveAnimationGifFrame(direction);
    }
};

// The page view is taken before the flow view. The result holds plain pointers into the viewer, so
// it is built anew for each call and not kept.
animationDisplay shownDisplay(const viewerController& viewer)
{
    animationDisplay display;
    if (viewer.hasPageView())
        display.page = viewer.pageViewInterface();
    else if (viewer.hasFlowView())
        display.flow = viewer.flowViewInterface();
    return display;
}

// A null page counts as not animated, so what itemAtIndex returned can be passed in unchecked.
bool isAnimatedPage(const std::shared_ptr<ReadItem>& page)
{
    return page && page->isAnimationFile();
}

} // namespace

// Sets the state only when the display is still running, so a repeated pause does not reach the
// view a second time. resumeAnimationGif mirrors this.
void viewerController::pauseAnimationGif()
{
    const animationDisplay display = shownDisplay(*this);
    if (display.supportsControl() && !display.isPaused())
        display.setPaused(true);
}

bool viewerController::isPauseAnimationGif() const
{
    const animationDisplay display = shownDisplay(*this);
    return display.supportsControl() && display.isPaused();
}

void viewerController::resumeAnimationGif()
{
    const animationDisplay display = shownDisplay(*this);
    if (display.supportsControl() && display.isPaused())
        display.setPaused(false);
}

void viewerController::togglePlayPauseAnimationGif(QObject* sender)
{
    Q_UNUSED(sender);
    const animationDisplay display = shownDisplay(*this);
    if (display.supportsControl())
        display.setPaused(!display.isPaused());
}

// One handler serves three buttons, told apart by tag: 300 steps back, 301 plays or pauses, 302
// steps forward. A sender with another tag is ignored.
void viewerController::toggleAnimationGifButton(QObject* sender)
{
    switch (senderTag(sender)) {
    case 300:
        doMoveFrame(0);
        break;
    case 301:
        togglePlayPauseAnimationGif(sender);
        break;
    case 302:
        doMoveFrame(1);
        break;
    default:
        break;
    }
}

void viewerController::moveBackFrame(QObject* sender)
{
    Q_UNUSED(sender);
    doMoveFrame(0);
}

void viewerController::moveNextFrame(QObject* sender)
{
    Q_UNUSED(sender);
    doMoveFrame(1);
}

void viewerController::doMoveFrame(int direction)
{
    const animationDisplay display = shownDisplay(*this);
    if (display.supportsControl())
        display.moveFrame(direction);
}

bool viewerController::containsAnimationGif() const
{
    return shownDisplay(*this).contains();
}

// The toolbar is validated again only when the answer really changes, so this can be called on
// each page turn.
void viewerController::setContainsAnimationGif(bool value)
{
    if (m_containsAnimationGif == value)
        return;
    m_containsAnimationGif = value;
    // The toolbar's animation control follows the answer.
    validateToolbar();
}

// The shared pointer keeps the key page alive while it is held. Pages are compared by identity,
// not by content.
void viewerController::setGifKeyItem(const std::shared_ptr<ReadItem>& item)
{
    if (m_gifKeyItem == item)
        return;
    m_gifKeyItem = item;
}

// Chooses the one page the panel follows. In a spread the current page goes first and the one
// after it second: at index 4, page 4 is taken if animated, otherwise page 5 if that is animated,
// otherwise none. Without a spread only the current page counts.
void viewerController::updateGifKeyItem()
{
    if (!m_readGroup) {
        setGifKeyItem(nullptr);
        return;
    }
    const qint64 current = m_readGroup->currentIndex();
    const std::shared_ptr<ReadItem> page = m_readGroup->itemAtIndex(current);
    if (hasPageView() && pageViewDisplaySpread()) {
        if (isAnimatedPage(page)) {
            setGifKeyItem(page);
            return;
        }
        // The next page is looked up even when the current one is the last; a null answer simply
        // leaves no key page.
        const std::shared_ptr<ReadItem> next = m_readGroup->itemAtIndex(current + 1);
        setGifKeyItem(isAnimatedPage(next) ? next : nullptr);
        return;
    }
    if (hasPageView() || hasFlowView()) {
        setGifKeyItem(isAnimatedPage(page) ? page : nullptr);
        return;
    }
    setGifKeyItem(nullptr);
}

// The key page and the flag are both renewed before the notification goes out, so an observer that
// reads the viewer finds the new values. It is posted even when neither has changed.
void viewerController::updateAnimationGifInfo()
{
    updateGifKeyItem();
    setContainsAnimationGif((hasPageView() || hasFlowView()) && containsAnimationGif());
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("checkupGif"), nullptr, { { QStringLiteral("viewerWillReset"), false } });
}

void viewerController::toggleAnimationGifHUD(QObject* sender)
{
    Q_UNUSED(sender);
    if (shellServices* delegate = shellServices::shared())
        delegate->toggleAnimationGifController();
}

// ---- menu ----

bool viewerController::validateAnimationPlayItem(QAction* item)
{
    const animationDisplay display = shownDisplay(*this);
    const bool enabled = display.contains();
    // The title names what a click will do, so a paused display shows Play. A display that holds
    // an animation but cannot control it keeps the item enabled with its title unchanged.
    if (enabled && display.supportsControl())
        item->setText(display.isPaused() ? tr("Play") : tr("Pause"));
    return enabled;
}

bool viewerController::validateAnimationFrameItem(QAction* item)
{
    Q_UNUSED(item);
    return shownDisplay(*this).contains();
}

bool viewerController::validateAnimationHudItem(QAction* item)
{
    const shellServices* delegate = shellServices::shared();
    // Without shell services the item reads as Show and is disabled by the return value below.
    item->setText(
        delegate && delegate->isAnimationGifHudIsVisible() ? tr("Hide Animation HUD") : tr("Show Animation HUD"));
    return delegate != nullptr;
}

const QList<viewerController::viewerAction>& viewerController::animationActions()
{
    // Built once, on the first call. Each row ties an action name, with its trailing colon, to the
    // method that performs it and the one that validates it.
    static const QList<viewerAction> table {
        { "togglePlayPauseAnimationGif:", &viewerController::togglePlayPauseAnimationGif,
            &viewerController::validateAnimationPlayItem },
        { "moveBackFrame:", &viewerController::moveBackFrame, &viewerController::validateAnimationFrameItem },
        { "moveNextFrame:", &viewerController::moveNextFrame, &viewerController::validateAnimationFrameItem },
        { "toggleAnimationGifHUD:", &viewerController::toggleAnimationGifHUD,
            &viewerController::validateAnimationHudItem },
    };
    return table;
}
