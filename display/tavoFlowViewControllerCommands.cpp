// The strip's commands: turning and scrolling by pages and lines with a loop request at either end,
// keys, the animation controls, the loupe, the selection box, the page-spacing menu, and the
// mirroring of pages inserted, moved or deleted in the document.
#include "display/tavoFlowViewController.h"

#include "display/displayViewerInterface.h"
#include "display/flowPageEvent.h"
#include "display/tavoCollectionFlow.h"
#include "display/tavoCollectionView.h"
#include "display/tavoFlowViewItem.h"
#include "display/tavoPageView.h"
#include "display/tavoScrollViewAnimation.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Coalescer.h"
#include "platform/UserDefaults.h"
#include "ui/responderChain.h"

#include <QAction>
#include <QKeyEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// Turns menu, key and viewer commands into calls on the scroll view, the strip, its layout or the
// viewer. Page turns are left to the viewer, while up and down scrolling is worked out here from
// the visible rectangle and ends either in a loop request or in doScrollToScrollPoint. The group,
// strip and layout are looked up anew in each command and tested for null, so a command arriving
// without them does nothing or gives an empty answer. A spacing change runs in a fixed order:
// layout first, then the stored setting, then invalidateFrames. The animation controls act on the
// ReadItem itself, and a visible cell is merely redrawn from it.
constexpr double loupeUpdateDelaySeconds = 0.1;
// Both names are compared exactly, colon included, in respondsToAction, performAction and
// validateMenuItem, so a menu action must carry the same text in its action name property.
const QString toggleSpacingAction = QStringLiteral("toggleSpaceBetweenPages:");
const QString changeSpacingAction = QStringLiteral("changeSpaceBetweenPages:");

QString actionNameOf(const QAction* item)
{
    return item ? item->property(responderChain::actionNameProperty).toString() : QString();
}

} // namespace

// ---- commands ----

void tavoFlowViewController::doMoveWithEvent(int event)
{
    // Raised before the viewer is called, so the move it starts already runs with the flag set.
    setIsProgressScroll(true);
    if (m_viewer)
        m_viewer->moveFromSubViewWithEvent(this, event);
}

void tavoFlowViewController::movePrevious(const QVariant&)
{
    doMoveWithEvent(flowPageEventPrevious);
}

void tavoFlowViewController::moveNext(const QVariant&)
{
    doMoveWithEvent(flowPageEventNext);
}

void tavoFlowViewController::scrollPageUp(const QVariant& sender)
{
    scrollUpCategory(1, sender);
}

void tavoFlowViewController::scrollPageDown(const QVariant& sender)
{
    scrollDownCategory(1, sender);
}

void tavoFlowViewController::scrollLineUp(const QVariant& sender)
{
    scrollUpCategory(0, sender);
}

void tavoFlowViewController::scrollLineDown(const QVariant& sender)
{
    scrollDownCategory(0, sender);
}

// Category 1 scrolls by a visible page, other values by a line. The sender is only handed through,
// to choose between a jump and an animation at the end.
void tavoFlowViewController::scrollUpCategory(int category, const QVariant& sender)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!m_scrollView)
        return;
    // Recorded before the end test, so a loop request at the top also runs with the backward event
    // set.
    if (group)
        group->setCurrentEvent(flowPageEventScrollBackward);
    const QRectF v = m_scrollView->documentVisibleRect();
    // Truncation makes a leftover fraction count as the top: at 0.6 the command asks for a loop
    // instead of spending itself on an invisible scroll.
    if (std::trunc(v.top()) <= 0) {
        // An attached sheet suppresses the loop request, but the command still ends here without
        // scrolling.
        if (!(m_viewer && m_viewer->hasAttachedSheet()))
            m_scrollView->loopAtTop();
        return;
    }
    const double step = category == 1 ? std::round(v.height()) : std::round(verticalLineScroll);
    // The clamp makes the last step a short one: at 300 with an 800 step the target is 0, not
    // -500, and the next command then finds the top and loops.
    doScrollToScrollPoint(QPointF(v.x(), std::max(0.0, v.top() - step)), sender);
}

void tavoFlowViewController::scrollDownCategory(int category, const QVariant& sender)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!m_scrollView)
        return;
    if (group)
        group->setCurrentEvent(flowPageEventScrollForward);
    const QRectF v = m_scrollView->documentVisibleRect();
    const double height = m_scrollView->contentSize().height();
    // Less than two units left counts as the end: with a height of 5000 and a bottom of 4998.2,
    // the 1.8 left truncates to 1. Content shorter than the view gives a negative difference and
    // so is at its end too.
    if (std::trunc(height - v.bottom()) <= 1.0) {
        if (!(m_viewer && m_viewer->hasAttachedSheet()))
            m_scrollView->loopAtBottom();
        return;
    }
    const double step = category == 1 ? v.height() : std::round(verticalLineScroll);
    // The target stops where the view's bottom meets the content's: at 4000 in a content of 5000
    // with a view of 800, a page step gives 4200, not 4800. The end test above ensures that this
    // limit lies below the current top, so the clamp cannot scroll backwards.
    doScrollToScrollPoint(QPointF(v.x(), std::min(v.top() + step, height - v.height())), sender);
}

void tavoFlowViewController::doScrollToScrollPoint(const QPointF& point, const QVariant& sender)
{
    if (!m_scrollView)
        return;
    if (sender.toString() == QLatin1String("keyEvent")) {
        // A key repeats quickly: the strip moves at once, and the viewer follows in the key's direction.
        if (tavoCollectionView* strip = collectionView())
            strip->setCurrentEventToScrollPoint(point);
        // The strip was given the target above while the view still stood at its old offset, so
        // the two can still be compared; keep the jump after that call.
        m_scrollView->scrollToPoint(point);
        return;
    }
    tavoScrollViewAnimation::animatedScrollToPoint(point, m_scrollView.data());
}

bool tavoFlowViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (keyDown(key))
            return true;
        // The scroll area and the collection would take Page Up, Page Down and the arrows themselves
        // (scrolling by their own step, never asking the viewer to loop at an end): every key the strip
        // does not take goes on to the parent and so to the viewer's commands.
        key->ignore();
        // Returning true keeps the key from the watched widget, while the ignored state lets Qt
        // offer it to the parent widget. Key events arrive accepted, so without ignore() the key
        // would end here.
        return true;
    }
    return tavoDefaultTypeViewController::eventFilter(watched, event);
}

bool tavoFlowViewController::keyDown(QKeyEvent* event)
{
    // Keys wait for the set-up; the arrows scroll by a line; other keys go on to the parent.
    if (m_isProgressInitialSetting) {
        // Accepting the key as well as returning true swallows it: the filter returns at once and
        // the viewer's commands do not get it either.
        event->accept();
        return true;
    }
    const int key = event->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    // The text "keyEvent" is what doScrollToScrollPoint looks for to jump instead of animating.
    if (key == Qt::Key_Up)
        scrollLineUp(QStringLiteral("keyEvent"));
    else
        scrollLineDown(QStringLiteral("keyEvent"));
    event->accept();
    return true;
}

// ---- animated pages ----

std::shared_ptr<ReadItem> tavoFlowViewController::displayedAnimationItem() const
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!group)
        return nullptr;
    const std::shared_ptr<ReadItem> item = group->itemAtIndex(getCurrentDisplayedIndex());
    // A still page gives null just as a missing one does, so moveAnimationGifFrame needs a single
    // test before it pauses or steps anything.
    return item && tavoPageView::isAnimationFile(item.get()) ? item : nullptr;
}

bool tavoFlowViewController::containsAnimationGif() const
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    const tavoCollectionView* strip = collectionView();
    if (!group)
        return false;
    qint64 index = getCurrentDisplayedIndex();
    // With no page currently displayed, the strip's last displayed page answers instead; the other
    // animation queries here have no such fallback.
    if (index < 0 && strip)
        index = strip->lastDisplayedIndex();
    const std::shared_ptr<ReadItem> item = group->itemAtIndex(index);
    return item && tavoPageView::isAnimationFile(item.get());
}

bool tavoFlowViewController::isPauseAnimationGif() const
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    const std::shared_ptr<ReadItem> item = group ? group->itemAtIndex(getCurrentDisplayedIndex()) : nullptr;
    return item && item->isPaused();
}

void tavoFlowViewController::setIsPauseAnimationGif(bool paused)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    if (!group)
        return;
    // Every page, on screen or not, so that scrolling to an animated page finds it as the user left it.
    for (qint64 i = 0; i < group->numberOfItems(); ++i) {
        const std::shared_ptr<ReadItem> item = group->itemAtIndex(i);
        if (!item)
            continue;
        if (paused)
            item->pauseAnimation();
        else
            item->resumeAnimation();
    }
    // Asked for once after the loop, not once per page.
    updateAnimationGifInfoWithDelay();
}

void tavoFlowViewController::moveAnimationGifFrame(int direction)
{
    const std::shared_ptr<ReadItem> item = displayedAnimationItem();
    if (!item)
        return;
    // Paused first, since a running animation could move on from the frame chosen below. Direction
    // 0 steps back and 1 forward; another value leaves the page paused on its frame.
    item->pauseAnimation();
    if (direction == 0)
        item->moveBackwardFrame();
    else if (direction == 1)
        item->moveForwardFrame();
    // No visible cell means nothing to redraw; the item has still changed its frame.
    if (tavoFlowViewItem* cell = cellOfItem(item))
        cell->redraw();
    QPointer<tavoFlowViewController> self(this);
    // The loupe follows 100 ms later (0.1 s times 1000). The controller may be destroyed or start
    // closing in that time, hence the guarded pointer and the tests inside the callback.
    m_clock->startTimer(qint64(loupeUpdateDelaySeconds * 1000), [self] {
        if (self && !self->m_willClose && self->m_viewer)
            self->m_viewer->updateLoupe(nullptr);
    });
    updateAnimationGifInfoWithDelay();
}

void tavoFlowViewController::startAnimationGif()
{
    startAnimationGifAtIndex(getCurrentDisplayedIndex());
}

void tavoFlowViewController::startAnimationGifAtIndex(qint64 index)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    const std::shared_ptr<ReadItem> item = group ? group->itemAtIndex(index) : nullptr;
    if (!item)
        return;
    // A false flag skips one start and is then set again, so the next call starts normally. It is
    // used up even by a page that is not animated, because the file check comes after it, but not
    // by an index without an item.
    if (!m_autoStartAnimationGif) {
        m_autoStartAnimationGif = true;
        return;
    }
    if (tavoPageView::isAnimationFile(item.get())) {
        item->startAnimation();
        updateAnimationGifInfoWithDelay();
    }
}

// Matches by item identity among the visible cells, so the answer does not depend on page indexes,
// and a page off screen gives null.
tavoFlowViewItem* tavoFlowViewController::cellOfItem(const std::shared_ptr<ReadItem>& item) const
{
    const tavoCollectionView* strip = collectionView();
    if (!strip || !item)
        return nullptr;
    for (platform::CollectionViewItem* shown : strip->visibleItems()) {
        auto* cell = qobject_cast<tavoFlowViewItem*>(shown);
        if (cell && cell->item() == item)
            return cell;
    }
    return nullptr;
}

// ---- loupe and selection ----

QImage tavoFlowViewController::newLoupeImageWithSize(const QSizeF& size, const QPointF& point)
{
    const tavoCollectionView* strip = collectionView();
    if (!strip)
        return {};
    const qint64 index = strip->indexAtPoint(point);
    auto* cell = qobject_cast<tavoFlowViewItem*>(strip->itemAtIndex(index));
    if (!cell || !cell->view())
        return {};
    const tavoCollectionFlow* flow = flowLayout();
    // The cell expects a point relative to its own corner: (120, 2300) in a page whose frame
    // starts at (20, 2000) becomes (100, 300).
    const QPointF inCell = flow ? point - flow->frameAtIndex(index).topLeft() : point;
    return cell->newLoupeImageWithSize(size, inCell);
}

void tavoFlowViewController::displaySelectionAreaAtItemIndex(qint64 index, int category)
{
    if (tavoCollectionView* strip = collectionView()) {
        strip->setLastSelectedItem(index);
        strip->displaySelectionLayerAtItemIndex(index, category);
    }
}

void tavoFlowViewController::displaySelectionAreaFromStartItemIndex(qint64 start, qint64 end, int category)
{
    if (tavoCollectionView* strip = collectionView()) {
        // The start is remembered even when it is the larger index: a range from 7 to 4 leaves 7
        // as the last selected item.
        strip->setLastSelectedItem(start);
        strip->displaySelectionLayerFromStartItemIndex(start, end, category);
    }
}

void tavoFlowViewController::hideSelectionArea()
{
    if (tavoCollectionView* strip = collectionView())
        strip->hideSelectionLayer();
}

QImage tavoFlowViewController::getImageFromSelectionArea() const
{
    tavoCollectionView* strip = collectionView();
    return strip ? strip->getImageFromSelectionBox() : QImage();
}

qint64 tavoFlowViewController::lastSelectedItem() const
{
    const tavoCollectionView* strip = collectionView();
    return strip ? strip->lastSelectedItem() : -1;
}

bool tavoFlowViewController::isMouseSelecting() const
{
    const tavoCollectionView* strip = collectionView();
    return strip && strip->isMouseSelecting();
}

QRectF tavoFlowViewController::selectionBox() const
{
    const tavoCollectionView* strip = collectionView();
    if (!strip)
        return {};
    // The box goes from the strip's document coordinates to its widget coordinates, then to those
    // of its top-level window. Only the corner is rounded to whole pixels, so (10.6, 20.4) maps
    // from (11, 20), while the size keeps its fractions.
    const QRectF local = strip->widgetRect(strip->selectionBox());
    const QWidget* top = strip->window();
    return QRectF(strip->mapTo(top, local.topLeft().toPoint()), local.size());
}

// ---- page spacing ----

void tavoFlowViewController::toggleSpaceBetweenPages(const QVariant&)
{
    tavoCollectionFlow* flow = flowLayout();
    if (!flow)
        return;
    flow->setShowLineSpacing(!flow->showLineSpacing());
    // Read back from the layout after the flip, so the stored setting is the one in use.
    platform::UserDefaults::standard().setBool(flow->showLineSpacing(), QStringLiteral("showSpacingBetweenPages"));
    invalidateFrames();
}

void tavoFlowViewController::changeSpaceBetweenPages(const QVariant& sender)
{
    tavoCollectionFlow* flow = flowLayout();
    if (!flow)
        return;
    // A menu action arrives wrapped as an object and supplies its tag; a plain value is read as
    // the number itself.
    const int tag = sender.canConvert<QObject*>() ? responderChain::tagOf(sender.value<QObject*>()) : sender.toInt();
    if (tag == 10 || tag == 20 || tag == 30 || tag == 50)
        flow->setLineSpacing(float(tag));
    // Any other tag still stores the spacing in use.
    platform::UserDefaults::standard().setObject(double(flow->lineSpacing()), QStringLiteral("spacingBetweenPages"));
    invalidateFrames();
}

bool tavoFlowViewController::respondsToAction(const QString& name) const
{
    // These names must stay in step with the branches of performAction, or a command would be
    // claimed and then passed to the base class.
    return name == toggleSpacingAction || name == changeSpacingAction
        || tavoDefaultTypeViewController::respondsToAction(name);
}

void tavoFlowViewController::performAction(const QString& name, QAction* sender)
{
    if (name == toggleSpacingAction)
        toggleSpaceBetweenPages(QVariant::fromValue(static_cast<QObject*>(sender)));
    else if (name == changeSpacingAction)
        changeSpaceBetweenPages(QVariant::fromValue(static_cast<QObject*>(sender)));
    else
        tavoDefaultTypeViewController::performAction(name, sender);
}

bool tavoFlowViewController::validateMenuItem(QAction* item)
{
    const QString name = actionNameOf(item);
    const tavoCollectionFlow* flow = flowLayout();
    if (flow && name == toggleSpacingAction) {
        item->setCheckable(true);
        item->setChecked(flow->showLineSpacing());
        return true;
    }
    if (flow && name == changeSpacingAction) {
        item->setCheckable(true);
        // The tag is compared with the spacing cut to a whole number: 20.0 checks the entry tagged
        // 20, and a spacing matching no tag leaves each entry unchecked.
        item->setChecked(responderChain::tagOf(item) == int(flow->lineSpacing()));
        // The sizes can be chosen only while spacing is shown; the check mark is set either way.
        return flow->showLineSpacing();
    }
    return tavoDefaultTypeViewController::validateMenuItem(item);
}

// ---- mirroring the document ----

void tavoFlowViewController::insertItemsAtIndexes(const QList<qint64>& indexes)
{
    tavoCollectionView* strip = collectionView();
    if (strip && !indexes.isEmpty())
        strip->insertItems(indexes);
}

void tavoFlowViewController::deleteItemsAtIndexes(const QList<qint64>& indexes)
{
    tavoCollectionView* strip = collectionView();
    if (strip && !indexes.isEmpty())
        strip->deleteItems(indexes);
}

void tavoFlowViewController::moveItemAtIndex(qint64 from, qint64 to)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = readGroup();
    tavoCollectionView* strip = collectionView();
    if (!group || !strip)
        return;
    const qint64 count = group->numberOfItems();
    // Both positions must already exist in the group: with five pages, 4 is the last valid target
    // and 5 is refused.
    if (from < 0 || to < 0 || from >= count || to >= count)
        return;
    // The forced update goes through updateItem, which also compares the page's size with its
    // laid-out size, so a replaced file of another size moves the pages below it.
    if (from == to) {
        // The page stayed where it was but its file changed.
        updateIndex(from, true);
        return;
    }
    strip->moveItem(from, to);
}
