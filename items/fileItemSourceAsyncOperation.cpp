/*
 * Wraps one listing run in an asynchronous block operation. The factory stores the view state and
 * prepares a block; when the block runs, it starts the item source and feeds each report to
 * handleReport, which decides between going on, telling the delegate and calling done. completeJob
 * then drops the delegate, the source and most of the view state. The fields are shared between
 * the listing and its callers, so the accessors take m_fieldsLock and hand out copies or strong
 * references that stay good after the lock is released.
 */
#include "items/fileItemSourceAsyncOperation.h"

#include "items/FileSystemItem.h"

std::shared_ptr<fileItemSourceAsyncOperation> fileItemSourceAsyncOperation::initByFileItem(
    const std::shared_ptr<FileSystemItem>& item, browserControllerInterface* browserCtr, bool resetViewPoint,
    const QPointF& scrollPoint, const std::optional<itemArray>& selectedItemArray, const QString& selectedItemTitle,
    const QString& searchText, const std::optional<sortDescriptor>& descriptor,
    const std::weak_ptr<itemSourceAsyncOperationDelegate>& delegate)
{
    // The constructor is private, so std::make_shared can't reach it. The shared_ptr must own the
    // object before the block is prepared below, because that step calls shared_from_this().
    std::shared_ptr<fileItemSourceAsyncOperation> operation(new fileItemSourceAsyncOperation());
    // A null item gives a null source. Creation still succeeds, and the block reports
    // itemSourceFailureOther to the delegate when it runs.
    operation->m_itemSource = item ? fileItemSource::initWithItem(item, browserCtr) : nullptr;
    operation->m_item = item;
    operation->m_isResetViewPoint = resetViewPoint;
    operation->m_scrollPoint = scrollPoint;
    operation->m_selectedItems = selectedItemArray;
    operation->m_selectedTitle = selectedItemTitle;
    operation->m_searchText = searchText;
    operation->prepareItemSourceBlockWthSortDescriptor(descriptor);
    operation->m_delegate = delegate;
    return operation;
}

fileItemSourceAsyncOperation::~fileItemSourceAsyncOperation() = default;

void fileItemSourceAsyncOperation::prepareItemSourceBlockWthSortDescriptor(
    const std::optional<sortDescriptor>& descriptor)
{
    // The operation keeps the block, so a strong capture would make the two keep each other alive.
    // The sort descriptor is copied now, while the other settings are read when the block runs, so
    // setters called before then still take effect.
    std::weak_ptr<fileItemSourceAsyncOperation> weak
        = std::static_pointer_cast<fileItemSourceAsyncOperation>(shared_from_this());
    prepareBlock([weak, descriptor](doneBlock done) {
        const auto self = weak.lock();
        // Cancelled before it began: the operation ends without a word to the delegate.
        if (!self || self->isCancelled()) {
            done();
            return;
        }
        const std::shared_ptr<fileItemSource> source = self->itemSource();
        if (!source) {
            if (const auto delegate = self->delegate())
                delegate->processFailed(itemSourceFailureOther, nullptr);
            done();
            return;
        }
        // The abort flag has to be cleared before the listing starts, not after, or an abort
        // raised during the run would be wiped out.
        source->setAbort(false);
        source->makeWithResetViewPoint(self->isResetViewPoint(), self->scrollPoint(), self->selectedItems(),
            self->selectedTitle(), self->searchText(), descriptor,
            [weak, done](qint32 result, bool wasStopped, qint32 code, const std::shared_ptr<FileListItem>&,
                const QString&, bool* stop) {
                // With the operation gone there is nobody to report to, so the source is only told
                // to stop and done is left uncalled.
                const auto operation = weak.lock();
                if (!operation) {
                    *stop = true;
                    return;
                }
                operation->handleReport(result, wasStopped, code, stop, done);
            });
    });
}

void fileItemSourceAsyncOperation::handleReport(
    qint32 result, bool wasStopped, qint32 code, bool* stop, const doneBlock& done)
{
    // A progress report comes for every listed entry and only asks whether to go on.
    if (result == itemSourceResultProgress && !wasStopped) {
        // Cancellation is noticed here, between two entries, so a long listing ends at its next
        // report rather than at its last.
        if (isCancelled()) {
            *stop = true;
            done();
        }
        return;
    }
    // A local strong reference, since completeJob can empty m_itemSource while the delegate is
    // still working with the source.
    const std::shared_ptr<fileItemSource> source = itemSource();
    if (wasStopped) {
        // A cancelled run is not a failure to show: it skips the delegate and just finishes.
        if (code != itemSourceFailureCancelled) {
            if (const auto delegate = this->delegate())
                delegate->processFailed(code, source);
        }
        done();
        return;
    }
    if (result != itemSourceResultProgress) {
        if (const auto delegate = this->delegate()) {
            // The delegate may hold the answer callback for long, so it captures the operation
            // weakly. An answer other than itemSourceResultFinished leaves the operation running,
            // unless the operation itself has gone.
            std::weak_ptr<fileItemSourceAsyncOperation> weak
                = std::static_pointer_cast<fileItemSourceAsyncOperation>(shared_from_this());
            delegate->processAtItemSource(source, result, isResetViewPoint(), scrollPoint(), selectedItems(),
                selectedTitle(), [weak, done](qint32 answered) {
                    if (weak.expired() || answered == itemSourceResultFinished)
                        done();
                });
        } else if (result == itemSourceResultFinished) {
            // Only the delegate's answer ends a successful run; without a delegate nobody would.
            done();
        }
    }
    if (isCancelled()) {
        *stop = true;
        done();
    }
}

void fileItemSourceAsyncOperation::completeJob()
{
    std::shared_ptr<fileItemSource> source;
    {
        // The fields are emptied under the lock, but the source is moved to a local so that
        // stopping and destroying it happen outside. The mutex isn't recursive: a call back into
        // an accessor from there would deadlock. m_item is left alone, so the queue lookups still
        // get an answer while the item lives.
        std::lock_guard lock(m_fieldsLock);
        m_delegate.reset();
        source = std::move(m_itemSource);
        m_selectedItems.reset();
        m_selectedTitle = QString();
        m_searchText = QString();
    }
    if (source)
        source->stopSpotLightSearch();
    source.reset();
    defaultAsyncBlockOperation::completeJob();
}

std::shared_ptr<itemSourceAsyncOperationDelegate> fileItemSourceAsyncOperation::delegate() const
{
    // The strong reference keeps the delegate alive through the caller's use of it. It is null
    // once the delegate has died or completeJob has run.
    std::lock_guard lock(m_fieldsLock);
    return m_delegate.lock();
}

void fileItemSourceAsyncOperation::setDelegate(const std::weak_ptr<itemSourceAsyncOperationDelegate>& delegate)
{
    std::lock_guard lock(m_fieldsLock);
    m_delegate = delegate;
}

std::shared_ptr<fileItemSource> fileItemSourceAsyncOperation::itemSource() const
{
    std::lock_guard lock(m_fieldsLock);
    return m_itemSource;
}

void fileItemSourceAsyncOperation::setItemSource(const std::shared_ptr<fileItemSource>& source)
{
    std::lock_guard lock(m_fieldsLock);
    m_itemSource = source;
}

bool fileItemSourceAsyncOperation::isResetViewPoint() const
{
    std::lock_guard lock(m_fieldsLock);
    return m_isResetViewPoint;
}

void fileItemSourceAsyncOperation::setIsResetViewPoint(bool value)
{
    std::lock_guard lock(m_fieldsLock);
    m_isResetViewPoint = value;
}

QPointF fileItemSourceAsyncOperation::scrollPoint() const
{
    std::lock_guard lock(m_fieldsLock);
    return m_scrollPoint;
}

void fileItemSourceAsyncOperation::setScrollPoint(const QPointF& point)
{
    std::lock_guard lock(m_fieldsLock);
    m_scrollPoint = point;
}

std::optional<fileItemSourceAsyncOperation::itemArray> fileItemSourceAsyncOperation::selectedItems() const
{
    std::lock_guard lock(m_fieldsLock);
    return m_selectedItems;
}

void fileItemSourceAsyncOperation::setSelectedItems(const std::optional<itemArray>& items)
{
    std::lock_guard lock(m_fieldsLock);
    m_selectedItems = items;
}

QString fileItemSourceAsyncOperation::selectedTitle() const
{
    std::lock_guard lock(m_fieldsLock);
    return m_selectedTitle;
}

void fileItemSourceAsyncOperation::setSelectedTitle(const QString& title)
{
    std::lock_guard lock(m_fieldsLock);
    m_selectedTitle = title;
}

QString fileItemSourceAsyncOperation::searchText() const
{
    std::lock_guard lock(m_fieldsLock);
    return m_searchText;
}

void fileItemSourceAsyncOperation::setSearchText(const QString& text)
{
    std::lock_guard lock(m_fieldsLock);
    m_searchText = text;
}

std::shared_ptr<void> fileItemSourceAsyncOperation::item() const
{
    // The location is held weakly, so this answers null once its last owner lets go.
    std::lock_guard lock(m_fieldsLock);
    return m_item.lock();
}

std::shared_ptr<FileListItem> fileItemSourceAsyncOperation::fileListItem() const
{
    std::lock_guard lock(m_fieldsLock);
    return m_item.lock();
}
