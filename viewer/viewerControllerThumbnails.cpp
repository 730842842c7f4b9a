// Thumbnails area of the viewer: attaching it beside the position bar and removing it, its slides,
// the swipe that drives it, its style and size, and following the current page.
#include "viewer/viewerController.h"

#include "display/thumbnailCollectionView.h"
#include "display/thumbnailsController.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/UserDefaults.h"
#include "ui/performBlock.h"
#include "ui/responderChain.h"
#include "ui/shellServices.h"
#include "viewer/progressBarController.h"
#include "viewer/progressBarView.h"
#include "viewer/thumbnailsAreaGeometry.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QPropertyAnimation>

namespace {

// Attaches the thumbnails area to the main view, slides it in and out, and keeps it scrolled to
// the page. Commands run through toggleThumbnails() into a timed slide. A swipe enters through
// startShowThumbnails() or startHideThumbnails(), moves the area with
// doAnimateThumbnailsWithAmount() and has to end in completeAnimateThumbnails().
// m_thumbnailsConstraints holds the layout rules of the area at rest; they are dropped before it
// is moved by hand or slid away, and rebuilt once it rests again. The controller is made on first
// use and kept after removal, so hasThumbnails() asks whether its view is attached, not whether it
// exists.
constexpr int pushInMs = 100;
constexpr int slideOutMs = 100;
constexpr int styleChangeMs = 300;
constexpr int swipeReturnMs = 200;
constexpr qint64 delayedUpdateMs = 100;

} // namespace

// ---- queries ----

thumbnailsController* viewerController::thumbnailsCtr() const
{
    return m_thumbnailsCtr;
}

QPropertyAnimation* viewerController::thumbnailsAnimation() const
{
    return m_thumbnailsAnimation;
}

// True from the moment the view is a child of the main view, even while it is still hidden during
// setup. Methods here rely on it before they use mainView() or the area's view without a null
// check of their own.
bool viewerController::hasThumbnails() const
{
    const tavoMainView* main = mainView();
    return m_thumbnailsCtr && m_thumbnailsCtr->isViewLoaded() && main
        && m_thumbnailsCtr->view()->parentWidget() == main;
}

// The bar's frame and the thumbnails joined into one rectangle. The thumbnails are moved into
// window coordinates first, so progressBarFrame() has to be in those as well. Without a bar
// controller the result is empty.
QRectF viewerController::thumbnailsRect() const
{
    if (!m_progressBarCtr)
        return {};
    QRectF area;
    if (m_hasProgressBar)
        area = progressBarFrame();
    if (hasThumbnails()) {
        const tavoMainView* main = mainView();
        const QPoint offset = main->window() ? main->mapTo(main->window(), QPoint(0, 0)) : QPoint();
        const QRectF frame = QRectF(m_thumbnailsCtr->view()->geometry()).translated(offset);
        // An empty bar frame is replaced, not united: a rectangle with a width but no height would
        // still stretch the union to its position.
        area = area.isEmpty() ? frame : area.united(frame);
    }
    return area;
}

bool viewerController::thumbnailsIsChangingLayout() const
{
    return hasThumbnails() && m_thumbnailsCtr && m_thumbnailsCtr->isChangingLayout();
}

double viewerController::getVerticalOriginOfThumbnails() const
{
    const tavoMainView* main = mainView();
    // Without a controller the area counts as having no height.
    const double areaHeight = m_thumbnailsCtr ? m_thumbnailsCtr->getThumbnailsHeight() : 0.0;
    return thumbnailsAreaGeometry::restingOriginY(
        progressBarPosition(), progressBarHeight(), areaHeight, main ? main->height() : 0.0);
}

// The lower left corner measured upward from the bottom of the main view, while widget geometry
// counts downward from its top. In a main view 800 high, an area 120 high at y 680 gives 800 - 680
// - 120 = 0, and the same area at y 0 gives 680.
QPointF viewerController::thumbnailsUpOrigin() const
{
    if (!hasThumbnails())
        return {};
    const QRect frame = m_thumbnailsCtr->view()->geometry();
    const double mainHeight = mainView()->height();
    return QPointF(frame.x(), mainHeight - frame.y() - frame.height());
}

// Takes an origin as thumbnailsUpOrigin() returns it and moves the view there, rounded to whole
// pixels. The layout rules are not touched, so the callers that move the area freely clear them
// beforehand.
void viewerController::placeThumbnailsAtUpOrigin(const QPointF& origin)
{
    if (!hasThumbnails())
        return;
    QWidget* view = m_thumbnailsCtr->view();
    const double mainHeight = mainView()->height();
    const int top = qRound(layoutConstraint::topFromUpOrigin(origin.y(), view->height(), mainHeight));
    view->move(qRound(origin.x()), top);
}

// ---- forwarders ----

void viewerController::reloadThumbnails()
{
    if (hasThumbnails())
        m_thumbnailsCtr->reload();
}

void viewerController::renewThumbnails()
{
    if (hasThumbnails())
        m_thumbnailsCtr->renewThumbnails();
}

void viewerController::renewThumbnailsWithLayouts()
{
    if (hasThumbnails())
        m_thumbnailsCtr->renewThumbnailsWithLayouts();
}

void viewerController::remakeThumbnails(QObject*)
{
    if (hasThumbnails())
        m_thumbnailsCtr->remakeThumbnails();
}

void viewerController::updateThumbnailsBackground()
{
    if (hasThumbnails())
        m_thumbnailsCtr->updateBackground();
}

void viewerController::updateThumbnailsItem(const std::shared_ptr<ReadItem>& item)
{
    if (hasThumbnails())
        m_thumbnailsCtr->updateItem(item);
}

void viewerController::scrollThumbnailsToLastIndex()
{
    if (hasThumbnails())
        m_thumbnailsCtr->scrollToIndex(m_thumbnailsCtr->lastThumbnailIndex(), std::nullopt);
}

// ---- style and size ----

void viewerController::changeThumbanilsStyle(QObject* sender)
{
    setThumbnailsStyle(senderTag(sender));
    // Done for a choice from the menu only; setThumbnailsStyle() on its own leaves the shortcut
    // alone.
    if (m_owner)
        m_owner->updateThumbnailShortcut();
}

void viewerController::setThumbnailsStyle(int style)
{
    if (style == m_thumbnailsStyle)
        return;
    m_thumbnailsStyle = style;
    doChangeThumbnailsStyle(style);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Written only when it differs, so a style that came from the defaults is not written back to
    // them.
    if (defaults.integerForKey(QStringLiteral("thumbnailsStyle")) != style)
        defaults.setInteger(style, QStringLiteral("thumbnailsStyle"));
}

void viewerController::doChangeThumbnailsStyle(int style)
{
    // Without a controller nothing is lost: startSetupThumbnails() hands m_thumbnailsStyle to the
    // one it makes.
    if (!m_thumbnailsCtr || m_thumbnailsCtr->style() == style)
        return;
    m_thumbnailsCtr->setStyle(style);
    if (style == 0)
        m_thumbnailsCtr->removeAlert(QString());
    if (!hasThumbnails())
        return;
    if (getValidOfThumbnailsMenuItem()) {
        QPointer<viewerController> self(this);
        // The area may be gone when the block runs, which is why the called method asks
        // hasThumbnails() again.
        performBlock::inMainThreadBlock([self] {
            if (self)
                self->doChangeThumbnailsStyleWithAnimation();
        });
        return;
    }
    // During a slide or a layout change the style switches at once.
    m_thumbnailsCtr->changeStyle(style, false);
    m_thumbnailsCtr->finishChangeStyleWithReset(false);
    // Rules exist only while the area rests. During a swipe they have been dropped, and setting
    // them up here would pull the area out of the user's hand to its resting place.
    if (m_thumbnailsConstraints)
        setupThumbnailsConstraints();
}

// Slides the area from its present frame to the one of the new style. The style is already set in
// the controller; changeStyle() opens the change here and finishChangeStyleWithReset() closes it
// at the end of the slide.
void viewerController::doChangeThumbnailsStyleWithAnimation()
{
    if (!hasThumbnails())
        return;
    tavoMainView* main = mainView();
    QWidget* view = m_thumbnailsCtr->view();
    // Rules left in place could set the geometry while the animation is changing it.
    main->clearLayoutRules(view);
    m_thumbnailsConstraints.reset();
    m_thumbnailsCtr->changeStyle(m_thumbnailsCtr->style(), true);
    // Asked for after changeStyle(), so that the origin and the height belong to the new style.
    const QPointF origin = m_thumbnailsCtr->getChangedOrigin();
    const double areaHeight = m_thumbnailsCtr->getThumbnailsHeight();
    const double top = layoutConstraint::topFromUpOrigin(origin.y(), areaHeight, main->height());
    // Rounded outward, so a fraction leaves no gap: top 679.5 with height 120.2 becomes 679 to
    // 800, which is 121 high.
    const QRect target = QRectF(origin.x(), top, main->width(), areaHeight).toAlignedRect();
    animateThumbnails(target, styleChangeMs, QEasingCurve::InOutQuad, [this] {
        // The area can be taken away during the slide. The change is then still closed, without a
        // reset, and no rules are made for a view that is no longer attached.
        if (hasThumbnails()) {
            setupThumbnailsConstraints();
            m_thumbnailsCtr->finishChangeStyleWithReset(true);
            if (m_thumbnailsCtr->style() == 1)
                m_thumbnailsCtr->displayAlert();
        } else if (m_thumbnailsCtr) {
            m_thumbnailsCtr->finishChangeStyleWithReset(false);
        }
    });
}

void viewerController::resetThumbnailSize(QObject*)
{
    setThumbnailSize(thumbnailsAreaGeometry::defaultThumbnailSize);
}

void viewerController::setThumbnailSize(double size)
{
    // A pinch or a hand-edited settings file may ask for anything: thumbnails are made at this size.
    double clamped = 0;
    // A size that cannot be clamped, or that comes out as the present one, changes nothing and is
    // not stored.
    if (!thumbnailsAreaGeometry::clampThumbnailSize(size, &clamped) || clamped == m_thumbnailSize)
        return;
    m_thumbnailSize = clamped;
    if (hasThumbnails()) {
        // Style 1 lays its collection out anew and scrolls back to the last index. Style 0 needs a
        // new height for the whole area, which is the rule at index 2.
        if (m_thumbnailsStyle == 1) {
            if (thumbnailCollectionView* collection = m_thumbnailsCtr->thumbView())
                collection->invalidateLayout();
            m_thumbnailsCtr->scrollToIndex(m_thumbnailsCtr->lastThumbnailIndex(), std::nullopt);
        } else if (m_thumbnailsStyle == 0 && m_thumbnailsConstraints && m_thumbnailsConstraints->size() > 2) {
            (*m_thumbnailsConstraints)[2].constant = m_thumbnailsCtr->getThumbnailsHeight();
            // The changed set has to be handed over again for the main view to lay the area out by
            // it.
            mainView()->setLayoutRules(m_thumbnailsCtr->view(), *m_thumbnailsConstraints);
        }
    }
    if (tavoMainView* main = mainView())
        main->updateCursorRects();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (defaults.doubleForKey(QStringLiteral("previewThumbnailSize")) != m_thumbnailSize)
        defaults.setDouble(m_thumbnailSize, QStringLiteral("previewThumbnailSize"));
}

// Moves the resting area when the height of the position bar changes. It edits the rule at index
// 3, hence the demand for at least four rules; during a swipe there are none and the call does
// nothing.
void viewerController::updateThumbnailsOriginY()
{
    if (!hasThumbnails() || m_thumbnailsStyle != 0 || !m_thumbnailsConstraints || m_thumbnailsConstraints->size() < 4)
        return;
    const int position = progressBarPosition();
    const double offset = thumbnailsAreaGeometry::verticalOffsetForBarHeight(progressBarHeight(), position);
    // With an offset of 24, a bottom rule gets -24 and a top rule gets 24.
    layoutConstraint& vertical = (*m_thumbnailsConstraints)[3];
    // The rule's kind carries the side: a bottom rule counts upward from the main view's bottom.
    vertical.constant = vertical.type == layoutConstraint::bottomToMainBottom ? -offset : offset;
    mainView()->setLayoutRules(m_thumbnailsCtr->view(), *m_thumbnailsConstraints);
}

// ---- opening and closing by command ----

void viewerController::showThumbnails(QObject*)
{
    if (!hasThumbnails() && !isProgressAnimationOfThumbnails())
        toggleThumbnails(false);
}

void viewerController::hideThumbnails(QObject*)
{
    if (hasThumbnails() && !thumbnailsIsChangingLayout() && !isProgressAnimationOfThumbnails())
        toggleThumbnails(false);
}

// Opens the area if it is not attached and closes it otherwise. With onlyStart the opening stops
// at the starting place and the closing removes nothing, because the swipe does the moving and
// completeAnimateThumbnails() the ending.
void viewerController::toggleThumbnails(bool onlyStart)
{
    if (!canAccessReadGroup())
        return;
    if (hasThumbnails()) {
        doToggleThumbnails(false, true, onlyStart);
        return;
    }
    m_isShownThumbnails = true;
    // Remembered before the bar may be switched on below; finishRemoveThumbnails() uses it to
    // decide whether to switch the bar off again.
    m_hadProgressBar = m_hasProgressBar;
    if (m_hasProgressBar) {
        if (m_progressBarCtr && !m_progressBarCtr->isDisplayed())
            m_progressBarCtr->restore();
        updateProgressBar();
    } else {
        // The area lies beside the position bar, so a missing bar is switched on for it.
        toggleProgressBar(nullptr);
        shouldShowProgressBar();
    }
    if (m_thumbnailsCtr)
        m_thumbnailsCtr->setIsShownThumbnails(true);
    doToggleThumbnails(true, true, onlyStart);
}

void viewerController::doToggleThumbnails(bool show, bool animated, bool onlyStart)
{
    if (show) {
        if (!hasThumbnails())
            setupThumbnailsWithAnimation(animated, onlyStart);
        return;
    }
    if (hasThumbnails()) {
        if (!onlyStart)
            removeThumbnailsWithAnimation(animated);
    } else if (m_isShownThumbnails) {
        // Nothing is attached, so only the mark of an opening that did not come about is left to
        // clear.
        m_isShownThumbnails = false;
    }
}

void viewerController::setupThumbnailsWithAnimation(bool animated, bool onlyStart)
{
    startSetupThumbnails(onlyStart);
    // The setup attaches nothing when there is no main view.
    if (!hasThumbnails())
        return;
    QWidget* view = m_thumbnailsCtr->view();
    // A swipe remembers where it began, since cancelThumbnailsAnimation() slides back to this
    // origin.
    if (onlyStart)
        m_startThumbnailsOrigin = thumbnailsUpOrigin();
    else if (animated)
        pushAppearThumbnails(view, pushInMs / 1000.0, progressBarPosition());
    // A new area shows only now, where it starts: never for a moment where it was made or at rest
    // before it slides in.
    if (view->isHidden())
        mainView()->addBarView(view, false);
    if (QWidget* collection = m_thumbnailsCtr->thumbView())
        collection->setFocus();
    // The other ways scroll by themselves: a slide when it ends, and a swipe in
    // startShowThumbnails().
    if (!onlyStart && !animated)
        updateThumbnailsWithScrollToCurrentIndex();
}

// Creates the controller if needed, attaches its view and gives it a first place: the starting
// origin for a swipe, or the rules of the resting place. The push of
// setupThumbnailsWithAnimation() then takes that resting place as its target.
void viewerController::startSetupThumbnails(bool onlyStart)
{
    tavoMainView* main = mainView();
    if (!main)
        return;
    if (!m_thumbnailsCtr)
        m_thumbnailsCtr = new thumbnailsController(m_thumbnailsStyle, this, timerClock(), this);
    QWidget* view = m_thumbnailsCtr->view();
    if (!hasThumbnails()) {
        // In the main view but hidden until it stands where it starts.
        view->setParent(main);
        // The height of a collection depends on the main view it lies in.
        const double areaHeight = m_thumbnailsCtr->getThumbnailsHeight();
        view->setGeometry(QRectF(0, main->height() - areaHeight, main->width(), areaHeight).toAlignedRect());
    }
    if (onlyStart) {
        // doAnimateThumbnailsWithAmount() will set the position directly, so no rule may hold the
        // area.
        main->clearLayoutRules(view);
        m_thumbnailsConstraints.reset();
        placeThumbnailsAtUpOrigin(m_thumbnailsCtr->getStartOriginOnMainView(main));
    } else {
        setupThumbnailsConstraints();
    }
}

void viewerController::setupThumbnailsConstraints()
{
    if (!hasThumbnails())
        return;
    tavoMainView* main = mainView();
    // The bar may be null; the rules are then made from the main view alone.
    QWidget* bar = m_progressBarCtr ? m_progressBarCtr->view() : nullptr;
    m_thumbnailsConstraints = m_thumbnailsCtr->getConstraintsForMainView(main, bar);
    if (m_thumbnailsConstraints)
        main->setLayoutRules(m_thumbnailsCtr->view(), *m_thumbnailsConstraints);
}

// Slides the area from where it stands to the target and calls then at the end. If no area is
// attached, it returns without calling then, so callers whose end has to run must check
// hasThumbnails() first.
void viewerController::animateThumbnails(
    const QRect& target, int durationMs, QEasingCurve curve, std::function<void()> then)
{
    if (!hasThumbnails())
        return;
    // Two animations would fight over the same geometry. Qt emits finished only for an animation
    // that reached its end, so the callback of one stopped midway does not run.
    if (m_thumbnailsAnimation)
        m_thumbnailsAnimation->stop();
    QWidget* view = m_thumbnailsCtr->view();
    auto* animation = new QPropertyAnimation(view, "geometry", this);
    animation->setDuration(durationMs);
    animation->setEasingCurve(curve);
    // Taking the present frame lets a new slide go on from wherever the stopped one left the area.
    animation->setStartValue(view->geometry());
    animation->setEndValue(target);
    m_thumbnailsAnimation = animation;
    QPointer<viewerController> self(this);
    // The callbacks capture a bare this; the check of self keeps them from running after the
    // viewer is gone.
    connect(animation, &QPropertyAnimation::finished, this, [self, then = std::move(then)] {
        if (self)
            then();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Needs the rules already applied, since the present geometry is taken as the target. The
// transition flag stays set until the slide ends.
void viewerController::pushAppearThumbnails(QWidget* view, double duration, int position)
{
    if (!view || !hasThumbnails())
        return;
    m_isProgressTransitionAnimationOfThumbnails = true;
    // The area slides in from the bar's side into the place its rules gave it.
    const QRect target = view->geometry();
    // Starts one full height or width away from the target. An area 120 high resting at top 680
    // over a bottom bar starts at 800, and one resting at top 0 under position 0 starts at -120.
    QRect start = target;
    switch (position) {
    case 0:
        start.moveTop(target.top() - target.height());
        break;
    case 2:
        start.moveLeft(target.left() - target.width());
        break;
    case 3:
        start.moveLeft(target.left() + target.width());
        break;
    default:
        start.moveTop(target.top() + target.height());
        break;
    }
    view->setGeometry(start);
    animateThumbnails(target, int(duration * 1000), QEasingCurve::InQuad, [this] {
        m_isProgressTransitionAnimationOfThumbnails = false;
        // The target was fixed when the slide began; laying out once more fits the area to a main
        // view resized since.
        if (tavoMainView* main = mainView())
            main->layoutBarViews();
        // An area opened by hovering is scrolled by the position bar.
        if (m_isShownThumbnails)
            updateThumbnailsWithScrollToCurrentIndex();
    });
}

void viewerController::removeThumbnailsWithAnimation(bool animated)
{
    QPointer<viewerController> self(this);
    performBlock::inMainThreadBlock([self, animated] {
        if (self)
            self->doRemoveThumbnailsWithAnimation(animated);
    });
}

void viewerController::doRemoveThumbnailsWithAnimation(bool animated)
{
    // With no area animateThumbnails() would not call back, and the transition flag set below
    // would stay on.
    if (!animated || !hasThumbnails()) {
        finishRemoveThumbnails();
        return;
    }
    m_isProgressTransitionAnimationOfThumbnails = true;
    tavoMainView* main = mainView();
    QWidget* view = m_thumbnailsCtr->view();
    const double areaHeight = view->height();
    const int position = progressBarPosition();
    // Upward origins just outside the main view. With a main view 800 high and an area of 120,
    // position 1 gives -120, which is top 800, and position 0 gives 800, which is top -120.
    const double targetUpY = position == 1 ? -areaHeight : position == 0 ? main->height() : 0.0;
    main->clearLayoutRules(view);
    m_thumbnailsConstraints.reset();
    const double top = layoutConstraint::topFromUpOrigin(targetUpY, areaHeight, main->height());
    const QRect target(0, qRound(top), view->width(), view->height());
    animateThumbnails(target, slideOutMs, QEasingCurve::InQuad, [this] {
        m_isProgressTransitionAnimationOfThumbnails = false;
        finishRemoveThumbnails();
    });
}

// The common end of closing by command and by swipe. It also runs with nothing attached, to clear
// the marks and put the position bar back as it was.
void viewerController::finishRemoveThumbnails()
{
    tavoMainView* main = mainView();
    if (hasThumbnails()) {
        // A slide still running would go on moving a view that has been taken out.
        if (m_thumbnailsAnimation)
            m_thumbnailsAnimation->stop();
        main->removeBarView(m_thumbnailsCtr->view());
        m_thumbnailsConstraints.reset();
    }
    m_isShownThumbnails = false;
    if (m_thumbnailsCtr)
        m_thumbnailsCtr->setIsShownThumbnails(false);
    if (m_hadProgressBar)
        updateProgressBar();
    else if (m_hasProgressBar)
        // The bar was switched on only for the thumbnails; one the user has switched off since stays off.
        toggleProgressBar(nullptr);
    if (main)
        main->updateCursorRects();
    // Setup gave the keyboard focus to the collection; it goes back to the page or flow view so
    // that keys reach the book again.
    if (m_pageViewCtr && hasPageView() && m_pageViewCtr->view())
        m_pageViewCtr->view()->setFocus();
    else if (m_flowViewCtr && hasFlowView() && m_flowViewCtr->view())
        m_flowViewCtr->view()->setFocus();
}

// ---- the swipe ----

void viewerController::startShowThumbnails()
{
    if (hasThumbnails())
        return;
    // Stays set for the whole swipe; finishCompleteAnimateThumbnails() clears it.
    m_isProgressSwipeAnimationOfThumbnails = true;
    // Category 0 is a swipe that shows the area and 1 one that hides it;
    // completeAnimateThumbnails() passes it on to work out the outcome.
    m_thumbnailsAnimationCategory = 0;
    toggleThumbnails(true);
    updateThumbnailsWithScrollToCurrentIndex();
}

void viewerController::startHideThumbnails()
{
    if (!hasThumbnails())
        return;
    m_isProgressSwipeAnimationOfThumbnails = true;
    m_thumbnailsAnimationCategory = 1;
    tavoMainView* main = mainView();
    main->clearLayoutRules(m_thumbnailsCtr->view());
    m_thumbnailsConstraints.reset();
    const int position = progressBarPosition();
    // For these two positions the resting place is worked out and saved, so that a cancelled swipe
    // returns exactly there. It is also applied at once, as the rules that held the area are gone.
    if (position == 0 || position == 1) {
        const QPointF resting(m_thumbnailsCtr->view()->x(), getVerticalOriginOfThumbnails());
        m_startThumbnailsOrigin = resting;
        placeThumbnailsAtUpOrigin(resting);
    }
    // On an attached area this removes nothing, because onlyStart is true.
    toggleThumbnails(true);
}

// One step of the swipe. Only the height changes, x is kept, and the position follows from amount
// and not from the step before, so steps may be skipped or repeated.
void viewerController::doAnimateThumbnailsWithAmount(float amount, int direction)
{
    if (!hasThumbnails())
        return;
    const QWidget* view = m_thumbnailsCtr->view();
    const double y = thumbnailsAreaGeometry::swipeOriginY(
        progressBarPosition(), direction, amount, progressBarHeight(), view->height(), mainView()->height());
    placeThumbnailsAtUpOrigin(QPointF(view->x(), y));
}

// Ends a swipe. A finished one is settled at once from where the area stands; a cancelled one
// first slides back to m_startThumbnailsOrigin. The outcome is worked out now and carried in the
// block, so a later change of the category does not affect it.
void viewerController::completeAnimateThumbnails(bool finished)
{
    const thumbnailsAreaGeometry::swipeOutcome outcome
        = thumbnailsAreaGeometry::outcomeOfSwipe(m_thumbnailsAnimationCategory, finished);
    if (outcome.scrollToCurrent)
        updateThumbnailsWithScrollToCurrentIndex();
    if (finished) {
        finishCompleteAnimateThumbnails(outcome.result);
        return;
    }
    QPointer<viewerController> self(this);
    performBlock::inMainThreadBlock([self, outcome] {
        if (self)
            self->cancelThumbnailsAnimation(outcome.result);
    });
}

void viewerController::cancelThumbnailsAnimation(int outcome)
{
    // Has to run on both ways below: it tells the main view that the swipe is over and, through
    // finishCompleteAnimateThumbnails(), clears the swipe flag.
    auto end = [this, outcome] {
        if (tavoMainView* main = mainView())
            main->processCompletionGestureSwipe();
        finishCompleteAnimateThumbnails(outcome);
    };
    if (!hasThumbnails()) {
        end();
        return;
    }
    QWidget* view = m_thumbnailsCtr->view();
    const double top
        = layoutConstraint::topFromUpOrigin(m_startThumbnailsOrigin.y(), view->height(), mainView()->height());
    const QRect target(qRound(m_startThumbnailsOrigin.x()), qRound(top), view->width(), view->height());
    animateThumbnails(target, swipeReturnMs, QEasingCurve::InOutQuad, end);
}

// Outcome 1 takes the area away and outcome 0 leaves it at rest with its rules rebuilt. Other
// values only clear the flag.
void viewerController::finishCompleteAnimateThumbnails(int outcome)
{
    if (outcome == 1) {
        // A swipe that never attached the area has nothing to take back.
        if (hasThumbnails())
            finishRemoveThumbnails();
    } else if (outcome == 0 && hasThumbnails()) {
        if (progressBarPosition() == 0)
            placeThumbnailsAtUpOrigin(QPointF(m_thumbnailsCtr->view()->x(), getVerticalOriginOfThumbnails()));
        setupThumbnailsConstraints();
    }
    m_isProgressSwipeAnimationOfThumbnails = false;
}

// ---- following the page ----

void viewerController::updateThumbnailsWithScrollToCurrentIndex()
{
    if (!hasThumbnails())
        return;
    const tavoMainView* main = mainView();
    const QPointF pointer = main->mapFromGlobal(QCursor::pos());
    // A bar outside the main view gives an empty rectangle, which contains no point.
    const QRectF bar = isProgressBarInMainView() ? QRectF(m_progressBarCtr->view()->geometry()) : QRectF();
    if (bar.contains(pointer))
        scrollToPointInThumbnails(pointer);
    else if (m_readGroup)
        m_thumbnailsCtr->scrollToIndex(m_readGroup->currentIndex(), std::nullopt);
    m_thumbnailsCtr->renewThumbnails();
}

// Each call starts a timer of its own and none is cancelled, so three quick calls bring three
// updates.
void viewerController::updateThumbnailsWithDelay()
{
    QPointer<viewerController> self(this);
    timerClock()->startTimer(delayedUpdateMs, [self] {
        if (self)
            self->updateThumbnailsWithScrollToCurrentIndex();
    });
}

// Takes a point in main view coordinates. It is mapped into the bar to find the index, but handed
// on unmapped with that index.
void viewerController::scrollToPointInThumbnails(const QPointF& point)
{
    // The mapping below needs the bar's view to lie inside the main view.
    if (!m_progressBarCtr || !isProgressBarInMainView())
        return;
    const QPointF inBar = m_progressBarCtr->view()->mapFrom(mainView(), point);
    const qint64 index = m_progressBarCtr->indexForPoint(inBar);
    if (index == progressBarView::notFound || !hasThumbnails() || !m_readGroup)
        return;
    m_thumbnailsCtr->scrollToIndex(index, point);
}

// ---- menu ----

bool viewerController::validateThumbnailsItem(QAction* item)
{
    // One validator serves several actions and tells them apart by name. The names must match
    // those in thumbnailsActions() letter for letter, odd spelling included; one that matches none
    // is enabled.
    const QString name = item->property(responderChain::actionNameProperty).toString();
    if (name == QLatin1String("changeThumbanilsStyle:")) {
        item->setCheckable(true);
        item->setChecked(senderTag(item) == m_thumbnailsStyle);
        return getValidOfThumbnailsMenuItem();
    }
    if (name == QLatin1String("showThumbnails:")) {
        item->setText(QCoreApplication::translate("viewerController", "Show %1").arg(getThumbnailsTitle()));
        return canAccessReadGroup() && !hasThumbnails() && getValidOfThumbnailsMenuItem();
    }
    if (name == QLatin1String("hideThumbnails:")) {
        item->setText(QCoreApplication::translate("viewerController", "Hide %1").arg(getThumbnailsTitle()));
        return hasThumbnails() && getValidOfThumbnailsMenuItem();
    }
    if (name == QLatin1String("remakeThumbnails:"))
        return hasThumbnails() && canAccessReadGroup();
    return true;
}

const QList<viewerController::viewerAction>& viewerController::thumbnailsActions()
{
    // Each row joins an action name to its handler and its validator. resetThumbnailSize: has no
    // validator, so validateThumbnailsItem() has no case for it.
    static const QList<viewerAction> table {
        { "showThumbnails:", &viewerController::showThumbnails, &viewerController::validateThumbnailsItem },
        { "hideThumbnails:", &viewerController::hideThumbnails, &viewerController::validateThumbnailsItem },
        { "changeThumbanilsStyle:", &viewerController::changeThumbanilsStyle,
            &viewerController::validateThumbnailsItem },
        { "resetThumbnailSize:", &viewerController::resetThumbnailSize, nullptr },
        { "remakeThumbnails:", &viewerController::remakeThumbnails, &viewerController::validateThumbnailsItem },
    };
    return table;
}
