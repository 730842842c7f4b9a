/*
 * Scripts a document and its page and strip views so that a viewer can be driven without real
 * loading or drawing. Listing, showing a page and reporting an end are posted to the main thread,
 * so a caller sees their results only once the main loop runs. Page moves go through one shared
 * show step, which sets the current index and then hands the page to the viewer. Page objects are
 * built on demand and kept, so rotations and flips stay with them.
 */
#include "viewerFakes.h"

#include "document/ReadItem.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

void fakeReadGroup::setMakesFirstPageWhenListed(bool value)
{
    makesFirstPageWhenListed = value;
    firstPageAskedBeforeWindow = value && viewer && !viewer->window();
    firstPageAskedForTheScreen = value && viewer && viewer->itemSettings()->current().drawBox.provisional;
}

void fakeReadGroup::makeSourceGroupWithEvent(int)
{
    ++makeCalls;
    listedBeforeWindow = viewer && !viewer->window();
    loading = true;
    QPointer<viewerController> target = viewer;
    // Held weakly: a document that was dropped before its turn reports nothing.
    std::weak_ptr<fakeReadGroup> self = weak_from_this();
    platform::postToMainThread([this, target, self] {
        // Tested before any member is touched, since the captured this may already be destroyed.
        if (self.expired())
            return;
        loading = false;
        if (target && !released)
            target->completeMakeSourceGroup(status);
    });
}

void fakeReadGroup::prepareViewer(qint64 index, int event, int transition, int)
{
    prepares.append({ index, event, transition });
    show(index, event, transition);
}

void fakeReadGroup::show(qint64 index, int event, int transition)
{
    QPointer<viewerController> target = viewer;
    std::weak_ptr<fakeReadGroup> self = weak_from_this();
    platform::postToMainThread([this, target, self, index, event, transition] {
        // Checked when the turn runs, so a release made after posting still stops the page.
        if (self.expired() || !target || released)
            return;
        // The index changes only here, so two moves asked within one turn both start from the same
        // page.
        current = index;
        target->setLoopPosition(0, 0);
        target->setViewerWithIndex(index, spread, event, transition, true, false);
        shownIndexes.append(index);
        if (reportsFirstImage && !firstImageReported) {
            firstImageReported = true;
            target->completeLoadingProcessWithDelay();
        }
    });
}

void fakeReadGroup::updateViewerWithEvent(int event)
{
    events.append(event);
    if (event == 1) {
        ++reloads;
        return;
    }
    if (event < 2 || event > 7)
        return;
    const bool back = event % 2 == 0;
    // Only events 2 and 3 move by a whole spread. With five pages in a spread, event 3 at index 2
    // shows index 4; again from 4 the target is 6, so nothing is shown and loop position 2 is
    // reported.
    const qint64 step = (spread && event < 4) ? 2 : 1;
    const qint64 target = back ? current - step : current + step;
    if (target < 0 || target > numberOfItems() - 1) {
        QPointer<viewerController> owner = viewer;
        platform::postToMainThread([owner, back] {
            if (owner)
                owner->setLoopPosition(back ? 1 : 2, 0);
        });
        return;
    }
    show(target, event,
        static_cast<int>(platform::UserDefaults::standard().integerForKey(QStringLiteral("transitionEffect"))));
}

std::shared_ptr<ReadItem> fakeReadGroup::itemAtIndex(qint64 index) const
{
    if (index < 0 || index >= numberOfItems())
        return nullptr;
    // Fills every slot up to the index, so a page's place in the list is its index.
    while (pages.size() <= index) {
        const QString path = pagePaths.value(pages.size(), QStringLiteral("/books/page%1.png").arg(pages.size()));
        pages.append(ReadItem::initWithPath(path, source->m_fullPath, nullptr, readItemFileFacts()));
    }
    return pages.at(index);
}

qint64 fakeReadGroup::indexOfItem(const std::shared_ptr<ReadItem>& item) const
{
    // Compares pointers, so a page not yet built or already removed gives -1.
    return item ? pages.indexOf(item) : -1;
}

bool fakeReadGroup::doRotateClockwiseImageAtIndex(qint64 index)
{
    const std::shared_ptr<ReadItem> page = itemAtIndex(index);
    if (page)
        page->rotateClockwise();
    return page != nullptr;
}

bool fakeReadGroup::doRotateCounterClockwiseImageAtIndex(qint64 index)
{
    const std::shared_ptr<ReadItem> page = itemAtIndex(index);
    if (page)
        page->rotateCounterClockwise();
    return page != nullptr;
}

bool fakeReadGroup::doFlipImageAtIndex(qint64 index, int axis)
{
    const std::shared_ptr<ReadItem> page = itemAtIndex(index);
    if (page)
        page->flipAxis(axis);
    return page != nullptr;
}

void fakeReadGroup::removePage(qint64 index)
{
    if (index < 0 || index >= numberOfItems())
        return;
    // Builds all pages before removing one, so later pages keep their paths. Removing index 1 of
    // five leaves page2.png at index 1.
    itemAtIndex(numberOfItems() - 1);
    pages.removeAt(index);
    if (index < pagePaths.size())
        pagePaths.removeAt(index);
    --pageCount;
}

fakePageView::fakePageView(viewerController* viewer)
    : m_view(new QWidget)
    , m_viewer(viewer)
    , m_controller(std::make_unique<QObject>())
{
    m_view->setObjectName(QStringLiteral("fakePageView"));
    m_controller->setObjectName(QStringLiteral("fakePageViewController"));
}

fakeFlowView::fakeFlowView()
    : m_view(new QWidget)
{
    m_view->setObjectName(QStringLiteral("fakeFlowView"));
}

fakeFlowView::~fakeFlowView()
{
    delete m_view.data();
}

fakePageView::~fakePageView()
{
    // The pointer is null if a parent widget already deleted the view, and deleting null does
    // nothing.
    delete m_view.data();
}

void fakePageView::movePrevious(QObject*)
{
    if (m_viewer)
        m_viewer->movePreviousFromSubView(m_controller.get());
}

void fakePageView::moveNext(QObject*)
{
    if (m_viewer)
        m_viewer->moveNextFromSubView(m_controller.get());
}

bool fakePageView::endAnimation()
{
    if (pendingAnimations.isEmpty())
        return false;
    // Taken off the list before the call, so the handler no longer sees this animation as running
    // and can queue another.
    std::function<void(bool)> handler = pendingAnimations.takeFirst();
    if (handler)
        handler(true);
    return true;
}
