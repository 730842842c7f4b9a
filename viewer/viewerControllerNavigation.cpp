// Navigation: the page commands of menus, keys, toolbar segments and clicks, and the gates that
// decide whether a move may start now.
#include "viewer/viewerController.h"

#include "display/pageViewController.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Coalescer.h"
#include "platform/KeyModifiers.h"
#include "platform/UndoManager.h"
#include "ui/addressBoxView.h"
#include "ui/responderChain.h"
#include "ui/shellServices.h"
#include "ui/undoMenuCommands.h"
#include "viewer/tavoViewerToolbar.h"
#include "viewer/viewerMenuRules.h"
#include "viewer/viewerReadGroupQueries.h"
#include "viewer/viewerRules.h"

#include <QAction>
#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSizePolicy>

#include <algorithm>
#include <limits>
#include <map>

namespace {

// The pages one skip moves: the stored count clamped to 1 … page count, whatever was stored.
qint64 skipCount(qint64 pageCount)
{
    const qint64 stored = platform::UserDefaults::standard().integerForKey(QStringLiteral("viewerSkipPageNumber"));
    // The inner max keeps the upper bound at 1 or more even for an empty book, because std::clamp
    // needs its bounds in order. In a book of 20 pages a stored 0 gives 1 and a stored 50 gives
    // 20.
    return std::clamp<qint64>(stored, 1, std::max<qint64>(pageCount, 1));
}

} // namespace

// One object shared by all viewers, of which only the address matters. The scroll commands read a
// null sender as a wish for animation, so key presses pass this object to be told apart from null.
QObject* viewerController::keyEventSender()
{
    static QObject sentinel;
    return &sentinel;
}

// ---- Gates ----

bool viewerController::canAccessReadGroup() const
{
    // The group is tested first because the tests after it dereference it. An empty book, one
    // still loading and one whose effected data is being updated all count as out of reach.
    return m_readGroup && m_readGroup->numberOfItems() > 0 && !m_readGroup->isProgressLoading()
        && !viewerReadGroupQueries::isProgressUpdateEffectedData(*m_readGroup) && m_isCompleteLoading;
}

bool viewerController::canAccessReadGroupWithoutSheets() const
{
    const tavoViewerWindow* own = window();
    // A viewer without a window counts as having no sheet.
    return canAccessReadGroup() && !m_isSharing && !(own && own->hasSheet());
}

bool viewerController::canMovePageAtToolBar() const
{
    // The looser of the two move gates: it ignores sheets, page transitions and scrolling, which
    // canMovePage adds on top.
    return !m_isSharing && !m_isGenerateIcon && !m_isProgressSelectBlackPoint && !m_isProgressSelectWhitePoint
        && canAccessReadGroup();
}

// The strict gate. A display being set up, a sheet on the window, a page transition, or the flow
// view's initial setting or scroll each refuse the move; whatever passes must still satisfy
// canMovePageAtToolBar.
bool viewerController::canMovePage() const
{
    if (m_readGroup && m_readGroup->isProgressSetViewer())
        return false;
    const tavoViewerWindow* own = window();
    if (own && own->hasSheet())
        return false;
    if (hasPageView() && m_pageViewCtr->isTransition())
        return false;
    if (hasFlowView() && (m_flowViewCtr->isProgressInitialSetting() || m_flowViewCtr->isProgressScroll()))
        return false;
    return canMovePageAtToolBar();
}

bool viewerController::getValidOfMenuItemWhileWork() const
{
    // Having no book is no reason to refuse here; then only the animation test decides. A row that
    // needs a book has to test for one itself.
    if (m_readGroup
        && (m_readGroup->isProgressLoading() || viewerReadGroupQueries::isProgressUpdateEffectedData(*m_readGroup)))
        return false;
    return !currentDisplayViewIsAnimated();
}

bool viewerController::getValidOfThumbnailsMenuItem() const
{
    return !thumbnailsIsChangingLayout() && !isProgressAnimationOfThumbnails();
}

bool viewerController::canSharing() const
{
    return !m_isGenerateIcon && canOpenAccessoryView();
}

QString viewerController::getThumbnailsTitle() const
{
    if (m_thumbnailsStyle == 0)
        return QCoreApplication::translate("viewerController", "Thumbnails Bar");
    if (m_thumbnailsStyle == 1)
        return QCoreApplication::translate("viewerController", "Thumbnails Collection");
    // Any other style has no title, and callers get an empty string.
    return QString();
}

bool viewerController::isSwipeAnimated() const
{
    const tavoMainView* main = mainView();
    return main && main->isSwipeAnimated();
}

bool viewerController::isResizingBars() const
{
    const tavoMainView* main = mainView();
    return main && (main->isResizeProgressBar() || main->isResizeThumbnails());
}

void viewerController::processCompletionGestureSwipe()
{
    if (tavoMainView* main = mainView())
        main->processCompletionGestureSwipe();
}

void viewerController::moveByScrollEvent(QWheelEvent* event)
{
    if (tavoMainView* main = mainView())
        main->moveByScrollEvent(event);
}

// ---- Commands ----

void viewerController::movePreviousAtViewer(QObject* sender)
{
    if (!canMovePage())
        return;
    // The page view is asked before the flow view, and with neither on display the command does
    // nothing.
    if (hasPageView())
        m_pageViewCtr->movePrevious(sender);
    else if (hasFlowView())
        m_flowViewCtr->movePrevious(sender);
}

void viewerController::moveNextAtViewer(QObject* sender)
{
    if (!canMovePage())
        return;
    if (hasPageView())
        m_pageViewCtr->moveNext(sender);
    else if (hasFlowView())
        m_flowViewCtr->moveNext(sender);
}

void viewerController::movePreviousFromSubView(QObject* subView)
{
    moveFromSubViewWithEvent(subView, 2);
}

void viewerController::moveNextFromSubView(QObject* subView)
{
    moveFromSubViewWithEvent(subView, 3);
}

// A move started by a display itself: event 2 goes back and 3 goes forward. The gate depends on
// who asks. The page view's controllers must pass the full gate, the flow view's controller is
// held back only during its initial setting, and any other sender needs no more than a book.
void viewerController::moveFromSubViewWithEvent(QObject* subView, int event)
{
    if (!m_readGroup)
        return;
    const bool fromPageView = subView && m_pageViewCtr
        && (subView == m_pageViewCtr->displayController()
            || subView == static_cast<QObject*>(m_pageViewCtr->pageAreaController()));
    const bool fromFlowView = subView && m_flowViewCtr && subView == m_flowViewCtr->displayController();
    if (fromPageView) {
        if (!canMovePage() || isSwipeAnimated() || m_pageViewCtr->isTransition())
            return;
    } else if (fromFlowView) {
        if (m_flowViewCtr->isProgressInitialSetting())
            return;
    }
    // The order is the same as in shiftPrevious, shiftNext and moveTo: the progress flag is set
    // and GIF animation paused before the group is asked to change the display.
    m_isUpdateProgress = true;
    pauseAnimationGif();
    m_readGroup->updateViewerWithEvent(event);
    checkCanHideCursor(subView);
}

// The page one skip lands on: event 7 goes forward, any other value back, and both stop at the
// ends. With a skip of 4 and a last index of 9, index 7 goes forward to min(11, 9) = 9 and back to
// 3, and index 2 goes back to 0.
qint64 viewerController::getSkipIndexFromEvent(int event) const
{
    if (!m_readGroup)
        return 0;
    const qint64 current = m_readGroup->currentIndex();
    const qint64 n = skipCount(m_readGroup->numberOfItems());
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    if (event == 7) {
        // Signed overflow is undefined, so the sum is formed only when it fits. The subtraction
        // cannot overflow because n is at least 1.
        const qint64 target = current > most - n ? most : current + n;
        return std::min(target, m_readGroup->lastIndex());
    }
    const qint64 target = current < n ? 0 : current - n;
    return std::max<qint64>(target, 0);
}

void viewerController::skipPrevious(QObject* sender)
{
    if (!canMovePage() || currentDisplayViewIsAnimated() || !m_readGroup)
        return;
    const qint64 current = m_readGroup->currentIndex();
    // There is nothing to skip over on the first page, so the command becomes an ordinary step
    // back and the display decides what that means there.
    if (current == 0) {
        movePreviousAtViewer(sender);
        return;
    }
    // Event 6 picks the backward direction here and travels on to the group through moveTo. The -1
    // makes moveTo use the stored transition.
    const qint64 index = getSkipIndexFromEvent(6);
    if (index != current)
        moveTo(index, 6, -1);
}

void viewerController::skipNext(QObject* sender)
{
    if (!canMovePage() || currentDisplayViewIsAnimated() || !m_readGroup)
        return;
    const qint64 current = m_readGroup->currentIndex();
    // The mirror of skipPrevious: on the last page the skip becomes an ordinary step forward.
    if (current == m_readGroup->lastIndex()) {
        moveNextAtViewer(sender);
        return;
    }
    const qint64 index = getSkipIndexFromEvent(7);
    if (index != current)
        moveTo(index, 7, -1);
}

void viewerController::shiftPrevious(QObject* sender)
{
    // Unlike the skips, a shift does not ask canMovePage here; for menu rows that gate is applied
    // by validatePageCommandItem. Event 4 shifts back, and shiftNext sends 5.
    if (currentDisplayViewIsAnimated() || !m_readGroup)
        return;
    m_isUpdateProgress = true;
    pauseAnimationGif();
    m_readGroup->updateViewerWithEvent(4);
    checkCanHideCursor(sender);
}

void viewerController::shiftNext(QObject* sender)
{
    if (currentDisplayViewIsAnimated() || !m_readGroup)
        return;
    m_isUpdateProgress = true;
    pauseAnimationGif();
    m_readGroup->updateViewerWithEvent(5);
    checkCanHideCursor(sender);
}

void viewerController::moveToFirst(QObject*)
{
    // Already being on the first page ends the command here, so no transition is played to the
    // page that is showing.
    if (m_readGroup && m_readGroup->currentIndex() != 0)
        moveTo(0, 6, -1);
}

void viewerController::moveToLast(QObject*)
{
    if (m_readGroup && m_readGroup->currentIndex() != m_readGroup->lastIndex())
        moveTo(m_readGroup->lastIndex(), 7, -1);
}

void viewerController::movePreviousBookmark(QObject*)
{
    if (!m_readGroup)
        return;
    const qint64 current = m_readGroup->currentIndex();
    qint64 found = -1;
    // The whole list is scanned for the largest index below the current one, so the bookmarks need
    // not be sorted. With bookmarks 2, 9 and 5 and the current index 7, found becomes 2, 9 is
    // passed over, and 5 wins.
    for (qint64 index : viewerReadGroupQueries::bookmarkedIndexes(*m_readGroup)) {
        if (index < current && index > found)
            found = index;
    }
    if (found >= 0)
        moveTo(found, 6, -1);
}

void viewerController::moveNextBookmark(QObject*)
{
    if (!m_readGroup)
        return;
    const qint64 current = m_readGroup->currentIndex();
    // The search for the smallest index above the current one starts from viewerNotFound. It works
    // only while that constant is larger than every page index; with a value such as -1 no
    // bookmark would ever be accepted.
    qint64 found = viewerNotFound;
    for (qint64 index : viewerReadGroupQueries::bookmarkedIndexes(*m_readGroup)) {
        if (index > current && index < found)
            found = index;
    }
    if (found != viewerNotFound)
        moveTo(found, 7, -1);
}

// The common end of skips, bookmark moves and jumps. A request without a book, outside the page
// range or made while the display animates is dropped silently. It does not ask canMovePage, so
// callers that need that gate, such as skipNext and moveToPath, ask it first.
void viewerController::moveTo(qint64 index, int event, int transition)
{
    if (!m_readGroup || currentDisplayViewIsAnimated() || index < 0 || index >= m_readGroup->numberOfItems())
        return;
    m_isUpdateProgress = true;
    // -1 stands for the user's stored transition effect; any other value is handed to the group as
    // given.
    if (transition == -1)
        transition
            = static_cast<int>(platform::UserDefaults::standard().integerForKey(QStringLiteral("transitionEffect")));
    pauseAnimationGif();
    m_readGroup->prepareViewer(index, event, transition, 0);
}

void viewerController::moveAtThumbnailsTo(qint64 index)
{
    // moveTo checks the range too, but the test is needed here as well: without it a bad index
    // would move nothing and still hide the thumbnails.
    if (!m_readGroup || index < 0 || index >= m_readGroup->numberOfItems())
        return;
    moveTo(index, 0, -1);
    hideThumbnails(nullptr);
}

void viewerController::moveToPath(const QString& path)
{
    if (!m_readGroup || !canMovePage())
        return;
    const qint64 index = m_readGroup->indexOfPath(path);
    // Event 0 marks a jump without a direction, as from the thumbnails; 6 and 7 go with moves
    // towards the first and the last page.
    if (index != viewerNotFound && index >= 0)
        moveTo(index, 0, -1);
}

void viewerController::changeSkipPages(QObject* sender)
{
    // The tag of the chosen row is the number of pages itself: a row tagged 10 stores 10.
    if (sender)
        changeSkipPagesToNumber(responderChain::tagOf(sender));
}

void viewerController::changeSkipPagesToNumber(qint64 number)
{
    // Stored as entered; every use clamps it.
    platform::UserDefaults::standard().setObject(number, QStringLiteral("viewerSkipPageNumber"));
}

void viewerController::scrollPageUp(QObject* sender)
{
    if (currentDisplayViewIsAnimated())
        return;
    if (hasPageView())
        m_pageViewCtr->scrollUpWithAnimation(sender == nullptr);
    else if (hasFlowView())
        m_flowViewCtr->scrollPageUp(sender);
    // A scroll changes what lies under a pointer that has not moved, and no mouse event reports
    // that, so the loupe is refreshed a little later. Viewer and sender are held weakly, since
    // either may be gone when the timer fires.
    QPointer<viewerController> self(this);
    QPointer<QObject> from(sender);
    m_environment.timerClock->startTimer(200, [self, from] {
        if (self)
            self->updateLoupe(from);
    });
}

void viewerController::scrollPageDown(QObject* sender)
{
    if (currentDisplayViewIsAnimated())
        return;
    if (hasPageView())
        m_pageViewCtr->scrollDownWithAnimation(sender == nullptr);
    else if (hasFlowView())
        m_flowViewCtr->scrollPageDown(sender);
    // The delayed loupe refresh works as in scrollPageUp, with both objects held weakly until the
    // timer fires.
    QPointer<viewerController> self(this);
    QPointer<QObject> from(sender);
    m_environment.timerClock->startTimer(200, [self, from] {
        if (self)
            self->updateLoupe(from);
    });
}

void viewerController::processMoveUpEvent()
{
    // With scaling option 0 the key turns the page; with any other option it scrolls. Page Up and
    // Shift+Space both arrive here.
    if (m_scalingOption == 0)
        movePreviousAtViewer(nullptr);
    else
        scrollPageUp(keyEventSender());
}

void viewerController::processMoveDownEvent()
{
    if (m_scalingOption == 0)
        moveNextAtViewer(nullptr);
    else
        scrollPageDown(keyEventSender());
}

void viewerController::moveNextForSlideShow()
{
    if (m_scalingOption == 0)
        moveNextAtViewer(nullptr);
    else
        scrollPageDown(nullptr);
    if (isSlideshow())
        checkSlideshow();
}

void viewerController::abort(QObject*)
{
    // Loading comes before the slide show: if both are running, the first call only aborts the
    // loading and a second one is needed to stop the show. The connection is handled apart from
    // these two.
    if (m_readGroup && m_readGroup->isProgressLoading())
        m_readGroup->setAbort(true);
    else if (isSlideshow())
        stopSlideshow();
    // A connection still being tried is given up.
    if (m_isProgressConnection)
        stopRemoteControl();
}

// ---- Toolbar segments ----

void viewerController::pushPrevNext(QObject* sender)
{
    // Tag 110 goes back and 111 forward, and a right-to-left book swaps the two. The tags of the
    // skip and shift segments follow the same pattern, and a foreign tag does nothing.
    switch (responderChain::tagOf(sender)) {
    case 110:
        m_isRtl ? moveNextAtViewer(sender) : movePreviousAtViewer(sender);
        break;
    case 111:
        m_isRtl ? movePreviousAtViewer(sender) : moveNextAtViewer(sender);
        break;
    default:
        break;
    }
}

void viewerController::pushSkipPrevNext(QObject* sender)
{
    // Swapping whole commands, not just indexes, keeps the end-of-book behaviour right: in a
    // right-to-left book 112 on the last page steps forward through skipNext.
    switch (responderChain::tagOf(sender)) {
    case 112:
        m_isRtl ? skipNext(sender) : skipPrevious(sender);
        break;
    case 113:
        m_isRtl ? skipPrevious(sender) : skipNext(sender);
        break;
    default:
        break;
    }
}

void viewerController::pushShiftPrevNext(QObject* sender)
{
    switch (responderChain::tagOf(sender)) {
    case 114:
        m_isRtl ? shiftNext(sender) : shiftPrevious(sender);
        break;
    case 115:
        m_isRtl ? shiftPrevious(sender) : shiftNext(sender);
        break;
    default:
        break;
    }
}

// ---- Clicks and keys ----

void viewerController::moveMouseEventInLocation(const QPointF& location, int modifierFlag)
{
    // Only the page view turns pages by clicks; in the flow view, or with no display, a click is
    // ignored.
    if (hasFlowView() || !hasPageView())
        return;
    const QRectF rect = pageViewDisplaySpread() ? m_pageViewCtr->leftImageRect() : m_pageViewCtr->centerImageRect();
    // The line between back and forward is the right edge of the left image in a spread, and the
    // middle of the image otherwise. A left image at x 50 with width 400 splits at 450; a single
    // image at x 100 with width 600 splits at 400. The location must be in the same coordinates as
    // these rectangles.
    const float split = pageViewDisplaySpread() ? float(rect.x() + rect.width()) : float(rect.x() + rect.width() / 2);
    // A click exactly on the line counts as the right side, which is forward until the reading
    // direction turns it round.
    bool forward = float(location.x()) >= split;
    if (m_isRtl)
        forward = !forward;
    // The flag is compared as a whole, so a value other than these three moves nothing.
    switch (modifierFlag) {
    case platform::modifierNone:
        forward ? moveNextAtViewer(nullptr) : movePreviousAtViewer(nullptr);
        break;
    case platform::modifierShift:
        forward ? shiftNext(nullptr) : shiftPrevious(nullptr);
        break;
    case platform::modifierCommand:
        forward ? skipNext(nullptr) : skipPrevious(nullptr);
        break;
    default:
        break;
    }
}

// Says whether keys must be swallowed now; the key itself is not looked at. The flow view's
// initial setting is left out on purpose of the result: during it keyDown gets past this test,
// canMovePage refuses, and the key is passed on instead of dropped.
bool viewerController::performKeyEquivalent(QKeyEvent*) const
{
    return (m_readGroup && m_readGroup->isProgressSetViewer()) || (hasPageView() && m_pageViewCtr->isTransition())
        || (hasFlowView() && m_flowViewCtr->isProgressScroll());
}

bool viewerController::keyDown(QKeyEvent* event)
{
    // While the display is set up or animating the key is dropped altogether.
    if (performKeyEquivalent(event))
        return true;
    // False leaves the key unclaimed, in contrast to the true above, which consumes it without
    // acting.
    if (!canMovePage())
        return false;
    bool handled = true;
    switch (event->key()) {
    case Qt::Key_Home:
        moveToFirst(nullptr);
        break;
    case Qt::Key_End:
        moveToLast(nullptr);
        break;
    case Qt::Key_PageUp:
        processMoveUpEvent();
        break;
    case Qt::Key_PageDown:
        processMoveDownEvent();
        break;
    case Qt::Key_Space:
        if (event->modifiers().testFlag(Qt::ShiftModifier))
            processMoveUpEvent();
        else
            processMoveDownEvent();
        break;
    default:
        // Return, Enter and every other key go to the next responder.
        handled = false;
        break;
    }
    // Reached for unclaimed keys too, but not when one of the two early returns was taken.
    shouldHideCursor();
    return handled;
}

// ---- Window input: the move actions and the toolbar ----

tavoViewerToolbar* viewerController::toolbar() const
{
    return m_toolbar;
}

// Picks just the previous and next rows; windowLocalActions gives the skip, shift and thumbnails
// rows as well.
QList<QAction*> viewerController::moveActions() const
{
    QList<QAction*> actions;
    for (QAction* action : windowLocalActions()) {
        const int tag = responderChain::tagOf(action);
        if (tag == menuTags::movePreviousTag || tag == menuTags::moveNextTag)
            actions.append(action);
    }
    return actions;
}

QList<QAction*> viewerController::windowLocalActions() const
{
    QList<QAction*> actions;
    // The actions are children of the window and can be destroyed before the viewer, so the list
    // holds them weakly and dead entries are passed over.
    for (const QPointer<QAction>& action : m_moveActions) {
        if (action)
            actions.append(action);
    }
    return actions;
}

// Needs the window to exist and is meant to run once: each call adds another toolbar and another
// set of actions with the same keys.
void viewerController::setupNavigationInput()
{
    tavoViewerWindow* own = window();
    if (!own)
        return;
    QPointer<viewerController> self(this);
    // The window keeps these handlers and may outlive the viewer. Once the viewer is gone both
    // answer false, so keys are neither claimed nor swallowed.
    own->setKeyHandlers([self](QKeyEvent* event) { return self && self->keyDown(event); },
        [self](QKeyEvent* event) { return self && self->performKeyEquivalent(event); });

    m_toolbar = new tavoViewerToolbar(own);
    own->addToolBar(m_toolbar);
    // The address box takes the rest of the toolbar: the book's title with its page badges.
    auto* addressBox = new addressBoxView(m_toolbar, true);
    addressBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The minimum keeps the address box from being squeezed away when the window is narrow.
    addressBox->setMinimumWidth(120);
    m_toolbar->addStretchingWidget(addressBox);
    // The items send their commands to this viewer and validate against it.
    m_toolbar->setViewerCtr(this);
    m_toolbar->setDelegate(this);
    // The cast fixes the type stored in the variant: it holds a QObject pointer, the same form in
    // which the menu's changeSortOrder: command passes its row.
    connect(m_toolbar, &tavoViewerToolbar::sortOrderChosen, this,
        [this](QAction* item) { changeSortOrder(QVariant::fromValue(static_cast<QObject*>(item))); });
    setScalingOptionButton(m_scalingOptionButton);

    // These keys belong to viewer windows only: a bare or shifted arrow elsewhere moves a list's
    // selection.
    const struct {
        int tag;
        const char* title;
        const char* actionName;
        // Qt maps Qt::CTRL to the Command key on macOS by default, so the skip keys follow the
        // platform.
        QKeySequence key;
    } rows[] = {
        { menuTags::movePreviousTag, "Move Previous", "movePrevious:", QKeySequence(Qt::Key_Left) },
        { menuTags::moveNextTag, "Move Next", "moveNext:", QKeySequence(Qt::Key_Right) },
        { skipPreviousCommandTag, "Skip Previous", "skipPrevious:", QKeySequence(Qt::CTRL | Qt::Key_Left) },
        { skipNextCommandTag, "Skip Next", "skipNext:", QKeySequence(Qt::CTRL | Qt::Key_Right) },
        { shiftPreviousCommandTag, "Shift Previous", "shiftPrevious:", QKeySequence(Qt::SHIFT | Qt::Key_Left) },
        { shiftNextCommandTag, "Shift Next", "shiftNext:", QKeySequence(Qt::SHIFT | Qt::Key_Right) },
        { menuTags::showThumbnailsTag, "Show Thumbnails", "showThumbnails:", QKeySequence(Qt::Key_Up) },
        { menuTags::hideThumbnailsTag, "Hide Thumbnails", "hideThumbnails:", QKeySequence(Qt::Key_Down) },
    };
    for (const auto& entry : rows) {
        auto* action = new QAction(QCoreApplication::translate("viewerController", entry.title), own);
        action->setObjectName(QString::fromLatin1(entry.actionName));
        // Action name and tag are kept as properties because dispatch and validation read them
        // from there. Validation may rewrite the name, so the one set here is only the starting
        // value.
        action->setProperty(responderChain::actionNameProperty, QString::fromLatin1(entry.actionName));
        action->setProperty(responderChain::tagProperty, entry.tag);
        action->setShortcut(entry.key);
        action->setShortcutContext(Qt::WindowShortcut);
        own->addAction(action);
        connect(action, &QAction::triggered, this, [action] {
            // The chain is built at each trigger, not once at set-up, so the command goes by the
            // responders current at that moment. The shell's responder, if there is one, is given
            // as the last.
            menuResponder* last = nullptr;
            if (shellServices* shell = shellServices::shared())
                last = shell->shellResponder();
            responderChain::perform(responderChain::current(last), action);
            // A disabled QAction ignores its shortcut. Enabling it after each run, whatever state
            // it was left in, keeps the key from going dead until the next validation.
            action->setEnabled(true);
        });
        m_moveActions.append(action);
    }
}

void viewerController::didChangeDisplayMode(tavoViewerToolbar*)
{
    if (hasPageView())
        m_pageViewCtr->setIsQualityDown(false);
}

void viewerController::placeMoveActionsInGoMenu()
{
    tavoViewerWindow* own = window();
    // menuWidget only reports what is there, whereas QMainWindow's menuBar would create an empty
    // bar for a window without one.
    auto* bar = own ? qobject_cast<QMenuBar*>(own->menuWidget()) : nullptr;
    if (!bar)
        return;
    std::map<int, QAction*> local;
    for (QAction* action : windowLocalActions())
        local[responderChain::tagOf(action)] = action;
    // This window's menus show its own rows, with their keys, in place of the shared ones.
    const auto placeIn = [this, &local](QMenu* menu, const auto& self) -> void {
        // A lambda cannot name itself, so it receives itself as an argument to descend into
        // submenus.
        bool placed = false;
        // actions() returns a list of its own, so inserting and removing rows below does not
        // disturb the loop.
        for (QAction* item : menu->actions()) {
            if (QMenu* sub = item->menu()) {
                self(sub, self);
                continue;
            }
            const auto found = local.find(item->property(responderChain::tagProperty).toInt());
            // A row that is already this window's own is left alone. A repeated call therefore
            // replaces nothing and adds no second connection to the menu.
            if (found == local.end() || found->second == item)
                continue;
            // The new row goes in first because the old one marks the place. removeAction only
            // takes the shared row out of this menu and does not delete it.
            menu->insertAction(item, found->second);
            menu->removeAction(item);
            placed = true;
        }
        // Only menus that received a row are connected. Their rows are then brought up to date
        // each time the menu is about to open.
        if (placed)
            connect(menu, &QMenu::aboutToShow, this, [this] { validateMoveActions(); });
    };
    for (QAction* top : bar->actions()) {
        if (QMenu* menu = top->menu())
            placeIn(menu, placeIn);
    }
}

void viewerController::validateMoveActions()
{
    menuResponder* last = nullptr;
    if (shellServices* shell = shellServices::shared())
        last = shell->shellResponder();
    // One chain is built for all the rows, so they are judged against the same responders.
    const QList<menuResponder*> chain = responderChain::current(last);
    for (QAction* action : windowLocalActions())
        responderChain::validate(chain, action);
}

const viewerController::viewerAction* viewerController::findViewerAction(const QString& name) const
{
    // Every menu opening asks for each row: the concern tables are indexed once by action name.
    static const QHash<QString, const viewerAction*> index = [] {
        QHash<QString, const viewerAction*> byName;
        // A new concern table has to be added to this list, or its actions are not found by name.
        // If two tables share a name, the later one wins.
        for (const QList<viewerAction>* table :
            { &transformActions(), &animationActions(), &slideshowActions(), &effectsActions(), &loupeActions(),
                &pageMoveActions(), &thumbnailsActions(), &barActions(), &menuValidationActions(),
                &fileActions() }) {
            for (const viewerAction& action : *table)
                byName.insert(QString::fromLatin1(action.name), &action);
        }
        return byName;
    }();
    return index.value(name, nullptr);
}

namespace {

using viewerMenuCommand = void (*)(viewerController&, QAction*);

// The menu actions the viewer performs itself, by action name.
const std::map<QString, viewerMenuCommand>& viewerActions()
{
    static const std::map<QString, viewerMenuCommand> table {
        // Reached when no display controller holds the focus: the viewer turns through its display.
        { QStringLiteral("movePrevious:"), [](viewerController& v, QAction* s) { v.movePreviousAtViewer(s); } },
        { QStringLiteral("moveNext:"), [](viewerController& v, QAction* s) { v.moveNextAtViewer(s); } },
        { QStringLiteral("undo:"),
            [](viewerController& v, QAction*) { performUndoMenuAction(QStringLiteral("undo:"), v.undoManager()); } },
        { QStringLiteral("redo:"),
            [](viewerController& v, QAction*) { performUndoMenuAction(QStringLiteral("redo:"), v.undoManager()); } },
        { QStringLiteral("toggleToolbarShown:"),
            [](viewerController& v, QAction*) {
                if (tavoViewerWindow* own = v.window())
                    own->toggleToolbarShown();
            } },
        { QStringLiteral("fitToWindow:"), [](viewerController& v, QAction* s) { v.fitToWindow(s); } },
        { QStringLiteral("fitToWidth:"), [](viewerController& v, QAction* s) { v.fitToWidth(s); } },
        { QStringLiteral("actualSize:"), [](viewerController& v, QAction* s) { v.actualSize(s); } },
        { QStringLiteral("continuousScroll:"), [](viewerController& v, QAction* s) { v.continuousScroll(s); } },
        { QStringLiteral("changeInterpolation:"), [](viewerController& v, QAction* s) { v.changeInterpolation(s); } },
        { QStringLiteral("changeSortOrder:"),
            [](viewerController& v, QAction* s) { v.changeSortOrder(QVariant::fromValue(static_cast<QObject*>(s))); } },
        // The page menu's way out of sharing.
        { QStringLiteral("cancelSharing:"), [](viewerController& v, QAction*) { v.cancelSharing(); } },
        { QStringLiteral("print:"),
            [](viewerController& v, QAction* s) { v.printPageView(QVariant::fromValue(static_cast<QObject*>(s))); } },
    };
    return table;
}

// The scaling option each scaling row checks.
const std::map<QString, qint64>& scalingRows()
{
    // These pairs serve validation only, telling which option earns the check mark; the commands
    // themselves are performed through viewerActions.
    static const std::map<QString, qint64> rows { { QStringLiteral("fitToWindow:"), scalingFitToWindow },
        { QStringLiteral("fitToWidth:"), scalingFitToWidth }, { QStringLiteral("actualSize:"), scalingActualSize },
        { QStringLiteral("continuousScroll:"), scalingContinuousScroll } };
    return rows;
}

} // namespace

bool viewerController::respondsToAction(const QString& name) const
{
    // The indexed tables first: most rows are theirs.
    if (findViewerAction(name) || isOwnMenuAction(name) || viewerActions().count(name) > 0)
        return true;
    // Names unknown to the viewer's own tables are left to the base class, in the same way as in
    // performAction.
    return tavoDefaultTypeWindowController::respondsToAction(name);
}

void viewerController::performAction(const QString& name, QAction* sender)
{
    // An entry may exist for validation alone. For "print:" the entry is found but its perform is
    // null, so the search goes on to viewerActions, which calls printPageView.
    if (const viewerAction* action = findViewerAction(name); action && action->perform) {
        (this->*action->perform)(sender);
        return;
    }
    const auto found = viewerActions().find(name);
    if (found != viewerActions().end())
        found->second(*this, sender);
    else if (isOwnMenuAction(name))
        performOwnMenuAction(name, sender);
    else
        tavoDefaultTypeWindowController::performAction(name, sender);
}

// Called by validateMenuItem after the tag stage, with the name that stage may just have written.
// Besides answering whether the row is enabled, the branches can set its title, check mark and
// action name.
bool viewerController::validateMenuItemByAction(QAction* item, const QString& name, int tag)
{
    // The viewer's own menu actions come first here, whereas performAction tries them after the
    // tables. A rule that gives no answer leaves the row enabled.
    if (isOwnMenuAction(name))
        return validateOwnMenuItem(item).value_or(true);
    if (const viewerAction* action = findViewerAction(name))
        return action->validate ? (this->*action->validate)(item) : true;
    if (const auto row = scalingRows().find(name); row != scalingRows().end())
        return toggleCheckScalingMenuItem(item, row->second);
    if (name == QLatin1String("changeInterpolation:")) {
        // The quality rows wait while pages are remade or the display animates.
        const bool quality = interpolationForQualityTag(tag).has_value();
        // The state is set before the waiting test, so the short circuit cannot leave a stale
        // check mark on a quality row that has to wait.
        return setStateOfQualityMenuItem(item) && (!quality || getValidOfMenuItemWhileWork());
    }
    if (name == QLatin1String("toggleToolbarShown:")) {
        item->setText(QCoreApplication::translate("viewerController", isToolbarShown() ? "Hide Toolbar" : "Show Toolbar"));
        return toolbar() != nullptr;
    }
    if (isUndoMenuAction(name))
        return validateUndoMenuItem(item, undoManager());
    // Past this point only the previous and next rows remain; everything else is left to the base
    // class.
    if (tag != menuTags::movePreviousTag && tag != menuTags::moveNextTag)
        return tavoDefaultTypeWindowController::validateMenuItem(item);
    const bool swap
        = platform::UserDefaults::standard().integerForKey(QStringLiteral("shortcutSwappingInRtl")) != 0 && m_isRtl;
    // The inequality works as an exclusive or. For the previous tag, swap off gives true != false,
    // so the row stays previous; swap on gives true != true, so it becomes next. The next tag
    // turns round in the same way.
    const bool previous = (tag == menuTags::movePreviousTag) != swap;
    // The action name changes along with the title, so the row's key follows it: in a
    // right-to-left book with swapping on, the left arrow performs "moveNext:".
    item->setProperty(
        responderChain::actionNameProperty, previous ? QStringLiteral("movePrevious:") : QStringLiteral("moveNext:"));
    item->setText(previous ? QCoreApplication::translate("viewerController", "Move Previous")
                           : QCoreApplication::translate("viewerController", "Move Next"));
    // The row stays enabled even when no move can start; a command that reaches the viewer is then
    // refused by canMovePage.
    return true;
}
