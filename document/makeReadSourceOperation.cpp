/*
 * Wraps the making of one read source in an asynchronous operation. The static factories build the
 * source and pass it through adopt, which connects it to the group and installs the block that
 * runs when the operation starts. That block asks the source to make itself and translates its
 * reports into calls on the group: progress and nested files along the way, then a final status.
 * The group is held weakly, so it may disappear at any point and the reports are then dropped.
 * Both pointers are read under one mutex, because completeJob clears them when the job ends.
 */
#include "document/makeReadSourceOperation.h"

#include "document/firstPageStamp.h"
#include "document/readItemSource.h"

makeReadSourceOperation::makeReadSourceOperation(const std::weak_ptr<readItemSourceOperationDelegate>& delegate)
    : m_delegate(delegate)
{ }

makeReadSourceOperation::~makeReadSourceOperation() = default;

// Common tail of the factories. It cannot be part of the constructor, since preparing the block
// calls shared_from_this, which needs a shared_ptr that already owns the operation.
std::shared_ptr<makeReadSourceOperation> makeReadSourceOperation::adopt(const std::shared_ptr<readItemSource>& source,
    const std::weak_ptr<readItemSourceOperationDelegate>& group, qint64 sortOrder, bool isFileEvent)
{
    if (!source)
        return nullptr;
    auto operation = std::make_shared<makeReadSourceOperation>(group);
    operation->m_isFileEvent = isFileEvent;
    // The source talks to the group through a second interface, reached by a cross cast. The
    // result is null when the group is gone or does not implement it.
    source->setDelegate(std::dynamic_pointer_cast<readItemSourceDelegate>(group.lock()));
    source->setSortOrder(sortOrder);
    operation->setItemSource(source);
    operation->prepareReadItemSourceBlock();
    return operation;
}

std::shared_ptr<makeReadSourceOperation> makeReadSourceOperation::initWithPath(const QString& path,
    documentViewerInterface* viewer, const std::weak_ptr<readItemSourceOperationDelegate>& group, qint64 sortOrder)
{
    return adopt(readItemSource::initWithPath(path, viewer), group, sortOrder, false);
}

// The one factory that takes isFileEvent; the others pass false, so makeStatusMadeAtFileEvent can
// come only from an operation built here.
std::shared_ptr<makeReadSourceOperation> makeReadSourceOperation::initWithInnerFile(const QString& path,
    const std::shared_ptr<readItemSource>& enclosingSource, documentViewerInterface* viewer,
    const std::weak_ptr<readItemSourceOperationDelegate>& group, qint64 sortOrder, bool isFileEvent)
{
    return adopt(readItemSource::initWithInnerFile(path, enclosingSource, viewer), group, sortOrder, isFileEvent);
}

std::shared_ptr<makeReadSourceOperation> makeReadSourceOperation::initWithFtpItem(
    const std::shared_ptr<FileListItem>& item, documentViewerInterface* viewer,
    const std::weak_ptr<readItemSourceOperationDelegate>& group, qint64 sortOrder)
{
    return adopt(readItemSource::initWithFtpItem(item, viewer), group, sortOrder, false);
}

std::shared_ptr<makeReadSourceOperation> makeReadSourceOperation::initWithInnerFtpPath(const QString& path,
    quint64 size, const QDateTime& date, const std::shared_ptr<readItemSource>& enclosingSource,
    documentViewerInterface* viewer, const std::weak_ptr<readItemSourceOperationDelegate>& group, qint64 sortOrder)
{
    return adopt(
        readItemSource::initWithInnerFtpPath(path, size, date, enclosingSource, viewer), group, sortOrder, false);
}

std::shared_ptr<readItemSource> makeReadSourceOperation::itemSource() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_itemSource;
}

void makeReadSourceOperation::setItemSource(const std::shared_ptr<readItemSource>& source)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_itemSource = source;
}

// Hands out a strong reference, so the group stays alive while the caller uses it. It is null once
// the group is gone or completeJob has run.
std::shared_ptr<readItemSourceOperationDelegate> makeReadSourceOperation::delegate() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_delegate.lock();
}

void makeReadSourceOperation::prepareReadItemSourceBlock()
{
    // The block is stored in the operation itself, so a strong capture would form a cycle and keep
    // the operation alive.
    std::weak_ptr<makeReadSourceOperation> weakSelf
        = std::static_pointer_cast<makeReadSourceOperation>(shared_from_this());
    prepareBlock([weakSelf](doneBlock done) {
        std::shared_ptr<makeReadSourceOperation> self = weakSelf.lock();
        const std::shared_ptr<readItemSource> source = self ? self->itemSource() : nullptr;
        if (!self || self->isCancelled() || !source) {
            // A source that will not be made still counts as completed, so the group's count stays true.
            if (self && source) {
                if (std::shared_ptr<readItemSourceOperationDelegate> group = self->delegate())
                    group->didCompleteMake(source, makeStatusFailed);
            }
            done();
            return;
        }
        firstPageStamp::openingStep("listing starts");
        // The handler can run many times before the final report. It captures the source strongly,
        // because didCompleteMake needs it even if m_itemSource has been reset by then. The stop
        // pointer must be valid in each call that may ask for a stop.
        source->makeReadSourceWithCompletionHanlder(
            [weakSelf, source, done](bool complete, qint8 success, const QString& text, int style, double value,
                const readItemInnerFile* innerFile, bool aborted, bool* stop) {
                std::shared_ptr<makeReadSourceOperation> operation = weakSelf.lock();
                if (!operation) {
                    *stop = true;
                    return;
                }
                std::shared_ptr<readItemSourceOperationDelegate> group = operation->delegate();
                // An abort is tested before complete, so its success value is ignored and the
                // group hears makeStatusFailed.
                if (aborted) {
                    if (group)
                        group->didCompleteMake(source, makeStatusFailed);
                    done();
                    return;
                }
                if (group) {
                    // A style of -1 means no change, and comparing with the current type avoids
                    // setting the same one again.
                    if (style != -1 && style != group->progressIndicatorType())
                        group->changeProgressIndicatorType(style);
                    // Zero is real progress and is passed on; -1 leaves the indicator as it is.
                    if (value > -1)
                        group->updateProgressIndicator(value);
                }
                // Handled before the cancellation test, so a source that did finish is reported
                // with its real result even if the operation was cancelled meanwhile.
                if (complete) {
                    // For example, success 1 gives 1, or 2 for a file event, while success 0 stays
                    // 0 even for a file event.
                    int status = makeStatusMade;
                    if (success == -1)
                        status = makeStatusFtpDownloadFailed;
                    else if (success == 0)
                        status = makeStatusFailed;
                    else if (operation->isFileEvent())
                        status = makeStatusMadeAtFileEvent;
                    if (group)
                        group->didCompleteMake(source, status);
                    done();
                    return;
                }
                // Neither done nor a status is sent here: the operation stays open until the
                // handler is called again with aborted or complete.
                if (operation->isCancelled()) {
                    *stop = true;
                    return;
                }
                if (!group)
                    return;
                if (!text.isEmpty())
                    group->displayMessage(text);
                // An FTP file needs both a size and a valid date; without them it is skipped, not
                // added as a local file.
                if (innerFile && innerFile->enclosingSource && !innerFile->path.isEmpty()) {
                    if (innerFile->category == innerFileFtp && innerFile->size && innerFile->date.isValid())
                        group->addInnerFtpPath(
                            innerFile->path, *innerFile->size, innerFile->date, innerFile->enclosingSource);
                    else if (innerFile->category == innerFileLocal)
                        group->addInnerFile(innerFile->path, innerFile->enclosingSource, operation->isFileEvent());
                }
            });
    });
}

// The lock ends before the base method runs, because std::mutex is not recursive and itemSource()
// or delegate() called from there would block.
void makeReadSourceOperation::completeJob()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_delegate.reset();
        m_itemSource.reset();
    }
    defaultAsyncBlockOperation::completeJob();
}
