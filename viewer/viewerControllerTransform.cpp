// Rotating, flipping and resetting pages, one page or a batch, with undo; and the small page
// queries the rest of the program asks the viewer.
#include "viewer/viewerController.h"

#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/UndoManager.h"
#include "ui/responderChain.h"
#include "viewer/viewerRules.h"

#include <QAction>

namespace {

// Menu tags that act on the current page; any other tag is a batch option.
constexpr int rotateClockwiseTag = 141;
constexpr int rotateCounterClockwiseTag = 140;
constexpr int flipCurrentPageTag = 130;
// The second segment of the flip control.
constexpr int flipVerticalSegmentTag = 131;

// A menu rotation or flip: the current page for the item's own tag, else the batch the tag names.
void rotateFromMenu(viewerController& viewer, int tag, int direction)
{
    // Each direction has one tag of its own: 141 with direction 0 and 140 with direction 1 turn
    // the current page. Any other pairing, a tag of 0 included, is handed on as a batch option.
    if (tag == (direction == 0 ? rotateClockwiseTag : rotateCounterClockwiseTag))
        viewer.rotateWithDirection(direction, viewer.currentIndex());
    else
        viewer.rotateFilesWithDirection(direction, tag);
}

void flipFromMenu(viewerController& viewer, int tag, int axis)
{
    // Both flip commands share tag 130 for the current page, so the axis comes from the command
    // and not from the tag. Tag 131 has no special meaning here and would go on as a batch option.
    if (tag == flipCurrentPageTag)
        viewer.flipImageAtIndex(viewer.currentIndex(), axis);
    else
        viewer.flipFilesWithDirection(axis, tag);
}

} // namespace

// A null sender and a sender without the tag property both give 0, because an unset property
// converts to 0.
int viewerController::senderTag(const QObject* sender)
{
    return sender ? sender->property(responderChain::tagProperty).toInt() : 0;
}

// ---- page queries ----

qint64 viewerController::currentIndex() const
{
    // Without a document this is 0, the same as for the first page; numberOfItems() tells the two
    // cases apart.
    return m_readGroup ? m_readGroup->currentIndex() : 0;
}

qint64 viewerController::numberOfItems() const
{
    return m_readGroup ? m_readGroup->numberOfItems() : 0;
}

qint64 viewerController::lastIndex() const
{
    return m_readGroup ? m_readGroup->lastIndex() : 0;
}

bool viewerController::isDisplayedItem(const std::shared_ptr<ReadItem>& item) const
{
    if (!item)
        return false;
    // The page view is asked first and its answer is final; the flow view is asked only when there
    // is no page view.
    if (hasPageView())
        return m_pageViewCtr->isDisplayedItem(item);
    if (hasFlowView())
        return m_flowViewCtr->isDisplayedItem(item);
    return false;
}

// ---- commands ----

void viewerController::rotateClockwise(QObject* sender)
{
    rotateFromMenu(*this, senderTag(sender), 0);
}

void viewerController::rotateCounterClockwise(QObject* sender)
{
    rotateFromMenu(*this, senderTag(sender), 1);
}

void viewerController::flipHorizontal(QObject* sender)
{
    flipFromMenu(*this, senderTag(sender), 0);
}

void viewerController::flipVertical(QObject* sender)
{
    flipFromMenu(*this, senderTag(sender), 1);
}

void viewerController::pushRotateLeftRight(QObject* sender)
{
    // This also covers a viewer without a document, since numberOfItems() is then 0.
    if (numberOfItems() < 1)
        return;
    // Unlike the menu commands, the control never starts a batch: a tag other than 141 or 140 does
    // nothing.
    switch (senderTag(sender)) {
    case rotateClockwiseTag:
        rotateWithDirection(0, currentIndex());
        break;
    case rotateCounterClockwiseTag:
        rotateWithDirection(1, currentIndex());
        break;
    default:
        break;
    }
}

void viewerController::pushFlipHorizontalVertical(QObject* sender)
{
    if (numberOfItems() < 1)
        return;
    switch (senderTag(sender)) {
    case flipCurrentPageTag:
        flipImageAtIndex(currentIndex(), 0);
        break;
    // On this control the tag picks the axis: 130 flips on axis 0 and 131 on axis 1.
    case flipVerticalSegmentTag:
        flipImageAtIndex(currentIndex(), 1);
        break;
    default:
        break;
    }
}

// ---- one page ----

void viewerController::rotateWithDirection(int direction, qint64 index)
{
    // Direction must be exactly 0 or 1, because the undo step finds the opposite turn as 1 -
    // direction.
    if (!m_readGroup || index < 0 || index >= m_readGroup->numberOfItems() || (direction != 0 && direction != 1))
        return;
    const bool changed = direction == 0 ? m_readGroup->doRotateClockwiseImageAtIndex(index)
                                        : m_readGroup->doRotateCounterClockwiseImageAtIndex(index);
    // When the group reports no change, the view is not redrawn and no empty undo step is left
    // behind.
    if (!changed)
        return;
    redisplayTransformedIndex(index);
    // The undo follows the page itself: pages added or removed before it, or another book opened
    // meanwhile, must not turn a different page.
    const std::weak_ptr<ReadItem> page = m_readGroup->itemAtIndex(index);
    QPointer<viewerController> self(this);
    // Undoing goes through this same method, so it redraws the page and registers its own inverse:
    // a turn with direction 0 is undone with 1, and that call registers a step with 0. Neither
    // captured pointer keeps its object alive; if the viewer or the page is gone, the step does
    // nothing.
    registerTransformUndo(tr("Rotate"), [self, page, direction] {
        const std::shared_ptr<ReadItem> held = page.lock();
        if (self && held && self->m_readGroup)
            self->rotateWithDirection(1 - direction, self->m_readGroup->indexOfItem(held.get()));
    });
}

void viewerController::rotateImageAtIndex(qint64 index, int direction)
{
    rotateWithDirection(direction, index);
}

void viewerController::rotateImageOfItem(const std::shared_ptr<ReadItem>& item, int direction)
{
    if (!m_readGroup || !item)
        return;
    const qint64 index = m_readGroup->indexOfItem(item.get());
    // An item that is not in the current group is ignored.
    if (index != viewerNotFound)
        rotateImageAtIndex(index, direction);
}

void viewerController::flipImageAtIndex(qint64 index, int axis)
{
    // An index without a ReadItem is refused before anything is flipped, so the undo step below
    // has a page to follow.
    if (!m_readGroup || index < 0 || index >= m_readGroup->numberOfItems() || !m_readGroup->itemAtIndex(index))
        return;
    if (!m_readGroup->doFlipImageAtIndex(index, axis))
        return;
    redisplayTransformedIndex(index);
    const std::weak_ptr<ReadItem> page = m_readGroup->itemAtIndex(index);
    QPointer<viewerController> self(this);
    // A flip is its own inverse, so the undo repeats it on the same axis, where a rotation needs
    // the other direction.
    registerTransformUndo(tr("Flip"), [self, page, axis] {
        const std::shared_ptr<ReadItem> held = page.lock();
        if (self && held && self->m_readGroup)
            self->flipImageAtIndex(self->m_readGroup->indexOfItem(held.get()), axis);
    });
}

void viewerController::flipImageOfItem(const std::shared_ptr<ReadItem>& item, int axis)
{
    if (!m_readGroup || !item)
        return;
    const qint64 index = m_readGroup->indexOfItem(item.get());
    if (index != viewerNotFound)
        flipImageAtIndex(index, axis);
}

// ---- batches ----

void viewerController::rotateFilesWithDirection(int direction, qint32 option)
{
    if (!m_readGroup || (direction != 0 && direction != 1))
        return;
    if (!m_readGroup->doRotateFilesWithDirection(direction, option))
        return;
    // A batch can change several pages at once, so the flow view reloads everything visible
    // instead of a single index.
    if (hasFlowView())
        m_flowViewCtr->updateVisibleItemsWithForceReload(true);
    else
        redisplayCurrentPage();
    QPointer<viewerController> self(this);
    // A batch step keeps only the option and the opposite direction, not a list of pages; the
    // group applies the option again when the step runs.
    registerTransformUndo(tr("Rotate"), [self, direction, option] {
        if (self)
            self->rotateFilesWithDirection(1 - direction, option);
    });
}

void viewerController::flipFilesWithDirection(int axis, qint32 option)
{
    if (!m_readGroup)
        return;
    if (!m_readGroup->doFlipFilesWithAxis(axis, option))
        return;
    if (hasFlowView())
        m_flowViewCtr->updateVisibleItemsWithForceReload(true);
    else
        redisplayCurrentPage();
    QPointer<viewerController> self(this);
    registerTransformUndo(tr("Flip"), [self, axis, option] {
        if (self)
            self->flipFilesWithDirection(axis, option);
    });
}

// ---- reset ----

void viewerController::resetTransform(QObject* sender)
{
    Q_UNUSED(sender);
    if (m_readGroup)
        resetTransformAtIndex(m_readGroup->currentIndex());
}

void viewerController::resetTransformOfItem(const std::shared_ptr<ReadItem>& item)
{
    if (!m_readGroup || !item)
        return;
    // The index may be viewerNotFound here; resetTransformAtIndex() turns that away.
    resetTransformAtIndex(m_readGroup->indexOfItem(item.get()));
}

void viewerController::resetTransformAtIndex(qint64 index)
{
    if (!m_readGroup || index == viewerNotFound)
        return;
    if (m_readGroup->resetTransformationAtIndex(index))
        redisplayTransformedIndex(index);
}

void viewerController::resetTransformAll(QObject* sender)
{
    Q_UNUSED(sender);
    if (!m_readGroup)
        return;
    // The group returns the indexes it really changed, and only these decide what is redrawn
    // below.
    const platform::IndexSet changed = m_readGroup->resetTransformationAll();
    if (changed.count() == 0)
        return;
    if (hasFlowView()) {
        // Only pages that are both on display and changed are reloaded, which spares the strip
        // needless work.
        for (const qint64 index : m_flowViewCtr->displayedIndexSet()) {
            if (changed.containsIndex(index))
                m_flowViewCtr->updateIndex(index, true);
        }
        return;
    }
    const qint64 current = m_readGroup->currentIndex();
    // A spread also shows the page after the current one. With current page 4, a change to page 5
    // redraws only in a spread, and a change to page 6 alone does not redraw.
    if (changed.containsIndex(current) || (m_isSpread && changed.containsIndex(current + 1)))
        redisplayCurrentPage();
}

// ---- redisplay and undo ----

void viewerController::redisplayTransformedIndex(qint64 index)
{
    // The flow view can refresh one index by itself; the page view shows its current page again,
    // whichever index was changed.
    if (hasFlowView())
        m_flowViewCtr->updateIndex(index, true);
    else
        redisplayCurrentPage();
}

void viewerController::redisplayCurrentPage()
{
    // The page view shows the current page (and its spread partner) again, without a transition.
    if (hasPageView() && m_readGroup)
        m_readGroup->prepareViewer(m_readGroup->currentIndex(), 0, 0, 0);
}

void viewerController::registerTransformUndo(const QString& actionName, std::function<void()> undo)
{
    platform::UndoManager* manager = undoManager();
    // Without an undo manager or a target the transform still stands, but it cannot be undone.
    if (!manager || !m_undoTarget)
        return;
    // Steps are registered under m_undoTarget and not under the viewer, so renewUndoTarget() can
    // drop them all together.
    manager->registerUndo(m_undoTarget, std::move(undo));
    manager->setActionName(actionName);
}

void viewerController::renewUndoTarget()
{
    QObject* old = m_undoTarget;
    // The old target's steps must be removed before it is deleted, or the manager would keep
    // entries for a destroyed object. A new target is made even when there was no old one or no
    // manager.
    if (platform::UndoManager* manager = undoManager(); manager && old)
        manager->removeAllActionsWithTarget(old);
    delete old;
    m_undoTarget = new QObject(this);
}

// ---- menu ----

bool viewerController::validateTransformItem(QAction* item)
{
    Q_UNUSED(item);
    // One rule serves all the transform commands, so the item itself does not matter.
    return canMovePage() && getValidOfMenuItemWhileWork() && !m_isSharing;
}

const QList<viewerController::viewerAction>& viewerController::transformActions()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference. Each row joins a command name to its handler and its validator.
    static const QList<viewerAction> table {
        { "rotateClockwise:", &viewerController::rotateClockwise, &viewerController::validateTransformItem },
        { "rotateCounterClockwise:", &viewerController::rotateCounterClockwise,
            &viewerController::validateTransformItem },
        { "flipHorizontal:", &viewerController::flipHorizontal, &viewerController::validateTransformItem },
        { "flipVertical:", &viewerController::flipVertical, &viewerController::validateTransformItem },
        { "resetTransform:", &viewerController::resetTransform, &viewerController::validateTransformItem },
        { "resetTransformAll:", &viewerController::resetTransformAll, &viewerController::validateTransformItem },
    };
    return table;
}
