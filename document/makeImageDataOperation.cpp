/*
 * Runs the image making of one page as an asynchronous operation and reports the outcome to the
 * work that queued it. start installs the block for the category; the block calls the page, and
 * the page calls back with finished false for progress and true at the end, which leads to
 * finishMakeImageData and then done. Page and delegate are weak pointers under m_mutex, locked
 * afresh at each step, because either may vanish in between. completeJob lets go of both.
 */
#include "document/makeImageDataOperation.h"

#include "document/ReadItem.h"
#include "document/firstPageStamp.h"
#include "document/readItemCodes.h"
#include "platform/NotificationCenter.h"

#include <QVariantMap>

std::shared_ptr<makeImageDataOperation> makeImageDataOperation::initWithCategory(int category,
    const std::shared_ptr<ReadItem>& item, bool willReplace,
    const std::weak_ptr<makeImageDataOperationDelegate>& delegate)
{
    return std::make_shared<makeImageDataOperation>(category, item, willReplace, delegate);
}

makeImageDataOperation::makeImageDataOperation(int category, const std::shared_ptr<ReadItem>& item, bool willReplace,
    const std::weak_ptr<makeImageDataOperationDelegate>& delegate)
    : m_category(category)
    , m_willReplace(willReplace)
    , m_item(item)
    , m_delegate(delegate)
{ }

makeImageDataOperation::~makeImageDataOperation() = default;

std::shared_ptr<ReadItem> makeImageDataOperation::item() const
{
    // Locked because releaseVariables may reset the same weak pointer on another thread.
    std::lock_guard lock(m_mutex);
    return m_item.lock();
}

std::shared_ptr<makeImageDataOperationDelegate> makeImageDataOperation::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

void makeImageDataOperation::start()
{
    // The work callback is installed here rather than in the initialiser: it needs the shared
    // pointer the queue holds, so that a vanished operation is noticed by the page's callbacks.
    if (m_category == makeImageDataEffected)
        prepareMakeEffectedData();
    else
        prepareMakeImageData();
    // The stop is reported before completeJob, which drops the delegate the report goes to. The
    // installed block is not run on this path.
    if (isCancelled() || !delegate()) {
        finishWithAborted();
        completeJob();
        return;
    }
    defaultAsyncBlockOperation::start();
}

void makeImageDataOperation::prepareMakeImageData()
{
    std::weak_ptr<makeImageDataOperation> weakSelf
        = std::static_pointer_cast<makeImageDataOperation>(shared_from_this());
    prepareBlock([weakSelf](doneBlock done) {
        std::shared_ptr<makeImageDataOperation> self = weakSelf.lock();
        if (!self) {
            done();
            return;
        }
        std::shared_ptr<ReadItem> page = self->item();
        if (self->isCancelled() || !self->delegate() || !page) {
            self->finishWithAborted();
            done();
            return;
        }
        const bool replace = self->willReplace();
        firstPageStamp::openingStep("decode starts");
        // done travels into the page's callback, so the job stays open until the page reports its
        // end, even if that comes after this block returned.
        page->makeImageDataWithReplace(replace, [weakSelf, done](bool finished, int status, bool* stop) {
            std::shared_ptr<makeImageDataOperation> op = weakSelf.lock();
            if (!op) {
                if (stop)
                    *stop = true;
                done();
                return;
            }
            // A progress call can only ask the page to give up through stop. The report and done
            // wait for the call with finished true.
            if (!finished) {
                if (op->isCancelled() || !op->delegate()) {
                    if (stop)
                        *stop = true;
                    op->m_wasAborted.store(true);
                }
                return;
            }
            firstPageStamp::openingStep("decode ends");
            op->finishMakeImageData(status);
            done();
        });
    });
}

void makeImageDataOperation::prepareMakeEffectedData()
{
    std::weak_ptr<makeImageDataOperation> weakSelf
        = std::static_pointer_cast<makeImageDataOperation>(shared_from_this());
    prepareBlock([weakSelf](doneBlock done) {
        std::shared_ptr<makeImageDataOperation> self = weakSelf.lock();
        if (!self) {
            done();
            return;
        }
        std::shared_ptr<ReadItem> page = self->item();
        // The delegate is not looked at here: start has checked it, and the progress calls below
        // check it again.
        if (self->isCancelled() || !page) {
            self->finishWithAborted();
            done();
            return;
        }
        page->checkEffectedDataWithCompletionHandler([weakSelf, done](bool finished, int status, bool* stop) {
            std::shared_ptr<makeImageDataOperation> op = weakSelf.lock();
            if (!op) {
                if (stop)
                    *stop = true;
                done();
                return;
            }
            if (!finished) {
                // A stop flag that is already set when the callback runs counts as an abort too,
                // besides cancellation and a vanished work.
                if ((stop && *stop) || op->isCancelled() || !op->delegate()) {
                    if (stop)
                        *stop = true;
                    op->m_wasAborted.store(true);
                }
                return;
            }
            op->finishMakeImageData(status);
            done();
        });
    });
}

void makeImageDataOperation::finishMakeImageData(int status)
{
    // One report per operation, however its page and its cancellation race.
    if (m_finishReported.exchange(true))
        return;
    // Set for stopped operations as well: wasComplete means the outcome was reported, and
    // wasAborted tells whether it was a stop.
    m_wasComplete.store(true);
    if (status == readItemCallbackStopped)
        m_wasAborted.store(true);
    // Preloaded pages finish without a notification, and so do stopped ones. Every other status is
    // announced, so observers cannot take the notification as proof of a picture.
    if (m_category != makeImageDataPreload && status != readItemCallbackStopped)
        postNotificationCompleteMakingImageData(item());
    if (std::shared_ptr<makeImageDataOperationDelegate> work = delegate())
        work->didFinishImageDataOperationWasStop(status == readItemCallbackStopped);
}

void makeImageDataOperation::finishWithAborted()
{
    finishMakeImageData(readItemCallbackStopped);
}

void makeImageDataOperation::postNotificationCompleteMakingImageData(const std::shared_ptr<ReadItem>& page)
{
    if (!page)
        return;
    QVariantMap userInfo;
    const QString uid = page->imageUID();
    // Observers must expect the key to be absent when the page has no UID; the page itself is the
    // sender.
    if (!uid.isEmpty())
        userInfo.insert(QStringLiteral("imageUID"), uid);
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("completeMakingImageData"), page.get(), userInfo);
}

void makeImageDataOperation::completeJob()
{
    // Released first, so item() and delegate() already answer null while the base class completes
    // the job.
    releaseVariables();
    defaultAsyncBlockOperation::completeJob();
}

void makeImageDataOperation::releaseVariables()
{
    std::lock_guard lock(m_mutex);
    m_item.reset();
    m_delegate.reset();
}
