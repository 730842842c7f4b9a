/*
 * Wraps one FTP request as a queue operation and translates its reports into delegate calls. The
 * block set up by prepareRequestFtp moves from the queue to the main thread, starts the request
 * there, and passes each report to the report method; the final one also calls done, which lets
 * the queue go on. Cancelling does not stop the request directly: report sees the cancelled state
 * and raises the request's stop flag. m_mutex guards the request and delegate pointers, and
 * m_finalReported decides whether completeJob still has to announce a dropped request.
 */
#include "requestOperation.h"

#include "ftpServer.h"
#include "requestFtp.h"
#include "requestFtpDownload.h"
#include "requestFtpList.h"

#include "platform/MainThread.h"
#include "platform/SystemLog.h"

namespace {

const QString operationClass = QStringLiteral("requestOperation");
const QString blockMethod = QStringLiteral("(block)");

// Formats an address in hexadecimal for the log: 255 gives "0xff" and a null pointer "0x0".
QString pointerText(const void* pointer)
{
    return QStringLiteral("0x%1").arg(quintptr(pointer), 0, 16);
}

} // namespace

requestOperation::requestOperation() = default;
requestOperation::~requestOperation() = default;

std::shared_ptr<requestOperation> requestOperation::initWithServer(const std::shared_ptr<ftpServer>& server,
    bool isToData, const QString& folder, int32_t dataType, const std::weak_ptr<requestFtpOperationDelegate>& delegate)
{
    auto operation = std::make_shared<requestOperation>();
    // Set without the mutex, since nothing else can know the new operation yet.
    operation->m_delegate = delegate;
    operation->prepareRequestFtp(requestFtpDownload::initWithServer(server, isToData, folder, dataType));
    return operation;
}

std::shared_ptr<requestOperation> requestOperation::initWithServer(const std::shared_ptr<ftpServer>& server,
    int32_t action, const std::weak_ptr<requestFtpOperationDelegate>& delegate)
{
    auto operation = std::make_shared<requestOperation>();
    operation->m_delegate = delegate;
    operation->prepareRequestFtp(requestFtpList::initWithServer(server, action));
    return operation;
}

// With no delegate, report still handles the cancel and the final flag but calls nobody, and
// completeJob posts no drop notice. A delegate can be added later with setDelegate.
std::shared_ptr<requestOperation> requestOperation::initWithRequest(const std::shared_ptr<requestFtp>& request)
{
    auto operation = std::make_shared<requestOperation>();
    operation->prepareRequestFtp(request);
    return operation;
}

void requestOperation::prepareRequestFtp(const std::shared_ptr<requestFtp>& request)
{
    {
        std::lock_guard lock(m_mutex);
        m_request = request;
    }
    // shared_from_this needs an owning shared_ptr, so this method cannot be called from a
    // constructor; the factories therefore create the object first. The block holds the operation
    // weakly and does not keep it alive: if it is gone by the time the block runs, the block only
    // calls done.
    std::weak_ptr<requestOperation> weakOperation = std::static_pointer_cast<requestOperation>(shared_from_this());
    prepareBlock([weakOperation](doneBlock done) {
        auto operation = weakOperation.lock();
        if (!operation || operation->isCancelled()) {
            platform::systemLog(
                operationClass, blockMethod, QStringLiteral("블록 작업 취소 >> %1").arg(pointerText(operation.get())));
            done();
            return;
        }
        // Requests live on the main thread: their streams, timers and reports are all there.
        platform::postToMainThread([operation, done] {
            std::shared_ptr<requestFtp> request = operation->request();
            // Checked a second time because the operation may have been cancelled, or completeJob
            // may have taken the request away, between the post and this run on the main thread.
            // Every early exit has to call done.
            if (!request || operation->isCancelled()) {
                platform::systemLog(operationClass, blockMethod,
                    QStringLiteral("블록 작업 취소 >> %1").arg(pointerText(operation.get())));
                done();
                return;
            }
            // Shared between this scope and the handler, because the handler may run during the
            // start call below or long after this scope has ended.
            auto finished = std::make_shared<bool>(false);
            request->startWithCompletionHandler(
                [operation, done, finished](bool isComplete, bool success, int32_t dataType,
                    const ftpDownloadData& data, const ftpListingResult& lists, quint64 bytes, const QString& message,
                    bool, bool* stop) {
                    // The report must come before done. It sets m_finalReported and reads
                    // m_request, while completeJob tests the first and takes the second away; the
                    // other way round a finished request could be announced as dropped.
                    operation->report(isComplete, success, dataType, data, lists, bytes, message, stop);
                    if (isComplete) {
                        *finished = true;
                        done();
                    }
                });
            // A request stopped before it was queued again ends without a report; the queue must
            // still move on.
            if (!*finished && request->isCompleted() && !request->isProgress())
                done();
        });
    });
}

void requestOperation::report(bool isComplete, bool success, int32_t dataType, const ftpDownloadData& data,
    const ftpListingResult& lists, quint64 bytes, const QString& message, bool* stop)
{
    std::shared_ptr<requestFtpOperationDelegate> target = delegate();
    std::shared_ptr<requestFtp> request = this->request();
    // Zero without a delegate, so each bit test below fails and target is never used while null.
    const unsigned answers = target ? target->answeredOperations() : 0u;
    // Set even if the delegate does not answer the matching operation: the request did end by
    // itself, so no drop notice may follow.
    if (isComplete)
        m_finalReported = true;
    if (!isComplete) {
        // ftpNoByteCount marks a report that carries only a message; other values are byte counts
        // for the download progress call.
        if (bytes == ftpNoByteCount) {
            if (answers & didProgressWithMessageOperation)
                target->didProgressWithMessage(message);
        } else if (answers & didProgressDownloadOperation) {
            target->didProgressDownload(bytes, message);
        }
        // Tested after the delegate call, so a cancel made by the delegate inside that call
        // already takes effect with this report.
        if (isCancelled()) {
            platform::systemLog(operationClass, blockMethod,
                QStringLiteral("작업 취소 (2) >> %1")
                    .arg(request && request->currentServer() ? request->currentServer()->addressForLog()
                                                             : QStringLiteral("(null)")));
            *stop = true;
        }
        return;
    }
    if (!request)
        return;
    // The category selects a single delegate call. Listing calls do not receive the success flag;
    // a missing list tells the delegate that there is no result.
    switch (request->ftpActionCategory()) {
    case ftpActionListForTree:
        if (answers & processWithListForMakeChildrenOperation)
            target->processWithListForMakeChildren(lists);
        break;
    case ftpActionListForItemSource:
        if (answers & processWithListForItemSourceOperation)
            target->processWithListForItemSource(lists);
        break;
    case ftpActionDownloadToFolder:
        if (answers & didFinishDownloadWithSuccessOperation)
            target->didFinishDownloadWithSuccess(
                request->currentServer() ? request->currentServer()->addressByPercentDecoding() : QString(), success);
        break;
    case ftpActionDownloadToData:
        if (answers & didFinishDownloadWithDataTypeWithSuccessOperation)
            target->didFinishDownloadWithDataTypeWithSuccess(data, dataType, success);
        break;
    case ftpActionListRecursive:
        if (answers & didFinishMakeFileListOperation) {
            platform::systemLog(operationClass, blockMethod,
                QStringLiteral("서브폴더 리스팅 delegate = %1").arg(pointerText(target.get())));
            target->didFinishMakeFileList(lists, request);
        }
        break;
    case ftpActionListFull:
        if (answers & didFinishMakeFileListOperation) {
            platform::systemLog(operationClass, blockMethod,
                QStringLiteral("폴더 내부 리스팅 delegate = %1").arg(pointerText(target.get())));
            target->didFinishMakeFileList(lists, request);
        }
        break;
    default:
        break;
    }
}

void requestOperation::completeJob()
{
    std::shared_ptr<requestFtp> request;
    std::weak_ptr<requestFtpOperationDelegate> weakDelegate;
    {
        std::lock_guard lock(m_mutex);
        // Moving the request out releases the operation's hold on it, which matters because the
        // handler given to the request holds the operation in turn. A second call finds no request
        // and posts nothing.
        request = std::move(m_request);
        weakDelegate = m_delegate;
    }
    // Cancelled in the queue, or before its request started: no final call will ever come, and a
    // delegate waiting for one (a folder whose listing this was) would wait for ever.
    if (request && !m_finalReported.exchange(true) && !weakDelegate.expired()) {
        // The delegate is held weakly and looked up again on the main thread, since it may
        // disappear before the notice is delivered. The request is held strongly so that it can
        // still be passed on.
        platform::postToMainThread([weakDelegate, request] {
            const std::shared_ptr<requestFtpOperationDelegate> target = weakDelegate.lock();
            if (target && (target->answeredOperations() & didDropRequestOperation))
                target->didDropRequest(request);
        });
    }
    defaultAsyncBlockOperation::completeJob();
}

void requestOperation::cancel()
{
    // The base class comes first so that isCancelled is already true when the posted check makes
    // the request report, and report can then set the stop flag.
    defaultAsyncBlockOperation::cancel();
    // One immediate completion check, so that a running request hears of the cancel on the next
    // pass of the main loop rather than at its next timer tick.
    std::weak_ptr<platform::Operation> weakOperation = weak_from_this();
    platform::postToMainThread([weakOperation] {
        auto operation = std::static_pointer_cast<requestOperation>(weakOperation.lock());
        if (!operation)
            return;
        std::shared_ptr<requestFtp> request = operation->request();
        // A request that has not started needs no check here: the block tests isCancelled before
        // starting it.
        if (request && request->isStarted() && !request->isCompleted())
            request->checkCompletionHandler();
    });
}

// Returns an owning copy, so the caller can go on using the request even if completeJob gives it
// up meanwhile. Null after completeJob.
std::shared_ptr<requestFtp> requestOperation::request() const
{
    std::lock_guard lock(m_mutex);
    return m_request;
}

std::shared_ptr<requestFtpOperationDelegate> requestOperation::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

void requestOperation::setDelegate(const std::weak_ptr<requestFtpOperationDelegate>& delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}
