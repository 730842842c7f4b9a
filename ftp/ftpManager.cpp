/*
 * Runs FTP requests one at a time through a queue of requestOperation objects, each wrapping one
 * requestFtp. The add methods build an operation, check the kind of request it made, queue it and
 * return the request, which the caller can later pass to cancelRequestQueue. Cancelling and the
 * state queries work on the queue's operations. The manager's own delegate is only stored and
 * returned here; a new request gets the one passed to the add method.
 */
#include "ftpManager.h"

#include "ftpServer.h"
#include "requestFtp.h"
#include "requestFtpDownload.h"
#include "requestFtpList.h"
#include "requestOperation.h"

#include "platform/KeyedUnarchiver.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/SystemLog.h"

namespace {

// Exists for its initialiser, which registers initWithCoder when the library is loaded. The first
// name is the one className returns.
const bool archiveClassRegistered = platform::KeyedUnarchiver::registerClass(
    { QStringLiteral("ftpManager"), QStringLiteral("NSObject") }, &ftpManager::initWithCoder);

} // namespace

ftpManager::ftpManager()
    : m_requestQueue(std::make_unique<platform::OperationQueue>(QStringLiteral("rupek.tavrin2.ftpManager")))
{
    // This limit keeps two requests of one client from running at the same time.
    m_requestQueue->setMaxConcurrentOperationCount(1);
}

ftpManager::~ftpManager()
{
    // Cancels without waiting, despite the called method's name. An owner that needs the requests
    // to have ended must wait with the timed variant, or use detachUntilDone, before letting go.
    if (m_requestQueue)
        cancelAllRequestWaitUntilDone();
}

std::shared_ptr<ftpManager> ftpManager::create()
{
    return std::make_shared<ftpManager>();
}

std::shared_ptr<requestFtpDownload> ftpManager::addFtpDownloadWithServer(const std::shared_ptr<ftpServer>& server,
    bool isToData, const QString& folder, int32_t dataType, const std::weak_ptr<requestFtpOperationDelegate>& delegate)
{
    auto operation = requestOperation::initWithServer(server, isToData, folder, dataType, delegate);
    // The cast gives null both for no request and for one of another kind. The operation is then
    // never queued, and the caller gets null.
    auto request = std::dynamic_pointer_cast<requestFtpDownload>(operation->request());
    if (!request) {
        platform::systemLog(QStringLiteral("ftpManager"), QStringLiteral("addFtpDownloadWithServer"),
            QStringLiteral("%1 >> 작업 추가에 문제 발생")
                .arg(server ? server->addressForLog() : QStringLiteral("(null)")));
        return nullptr;
    }
    m_requestQueue->addOperation(operation);
    return request;
}

std::shared_ptr<requestFtpList> ftpManager::addFtpListWithServer(const std::shared_ptr<ftpServer>& server,
    int32_t action, const std::weak_ptr<requestFtpOperationDelegate>& delegate)
{
    auto operation = requestOperation::initWithServer(server, action, delegate);
    auto request = std::dynamic_pointer_cast<requestFtpList>(operation->request());
    if (!request) {
        platform::systemLog(QStringLiteral("ftpManager"), QStringLiteral("addFtpListWithServer"),
            QStringLiteral("%1 >> 작업 추가에 문제 발생")
                .arg(server ? server->addressForLog() : QStringLiteral("(null)")));
        return nullptr;
    }
    m_requestQueue->addOperation(operation);
    return request;
}

void ftpManager::addRequestQueue(const std::shared_ptr<requestFtp>& request)
{
    // Makes a new operation around the same request, so one request can be in the queue more than
    // once.
    if (request)
        m_requestQueue->addOperation(requestOperation::initWithRequest(request));
}

void ftpManager::cancelRequestQueue(const std::shared_ptr<requestFtp>& request)
{
    if (!request)
        return;
    std::lock_guard lock(m_lock);
    for (const auto& operation : m_requestQueue->operations()) {
        auto requestOp = std::dynamic_pointer_cast<requestOperation>(operation);
        // Goes on after a match, because a request queued again has several operations.
        if (requestOp && requestOp->request() == request)
            requestOp->cancel();
    }
}

void ftpManager::cancelAllRequestWaitUntilDone()
{
    cancelAllRequest();
}

bool ftpManager::cancelAllRequestWaitUntilDoneWithin(int milliseconds)
{
    cancelAllRequest();
    // Cancelling came first, so the time limit covers only the winding down of what was running.
    return m_requestQueue->waitUntilAllOperationsAreFinishedWithin(milliseconds);
}

void ftpManager::detachUntilDone(std::shared_ptr<ftpManager> client)
{
    if (!client)
        return;
    // Taken before client is moved into the callback, which leaves the parameter null. The queue
    // itself stays where it is, owned by the manager the callback now holds.
    platform::OperationQueue& queue = *client->m_requestQueue;
    // The callback holds the client until the queue is idle; it is released where its requests
    // live, never on the pool thread that runs the callback.
    queue.whenIdle([client = std::move(client)]() mutable {
        // Dropping the last reference destroys the manager and its queue, so it must not happen
        // inside that queue's own callback.
        platform::postToMainThread([client = std::move(client)]() mutable { client.reset(); });
    });
}

void ftpManager::cancelAllRequest()
{
    if (m_requestQueue->operationCount() > 0)
        m_requestQueue->cancelAllOperations();
}

quint64 ftpManager::numberOfRequest() const
{
    return quint64(m_requestQueue->operationCount());
}

bool ftpManager::isRunning() const
{
    // One list serves all the checks, so the count and the first operation belong together even if
    // the queue changes meanwhile.
    const auto operations = m_requestQueue->operations();
    if (operations.isEmpty())
        return false;
    if (operations.size() >= 2)
        return true;
    auto only = std::dynamic_pointer_cast<requestOperation>(operations.first());
    // A single operation that is still waiting to start counts as running.
    if (!only || !only->isExecuting())
        return true;
    std::shared_ptr<requestFtp> request = only->request();
    // A request that has reported its end from within its operation no longer counts.
    return request && !(request->isStarted() && !request->isProgress());
}

bool ftpManager::isCompleted() const
{
    // Counts operations, not requests: between a request's reported end and its operation leaving
    // the queue, isRunning and isCompleted are both false.
    return m_requestQueue->operationCount() == 0;
}

std::shared_ptr<ftpManager> ftpManager::copy() const
{
    // Neither the queued requests nor the delegate are carried over.
    return create();
}

QString ftpManager::className() const
{
    return QStringLiteral("ftpManager");
}

void ftpManager::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    Q_UNUSED(coder);
}

platform::KeyedObject ftpManager::initWithCoder(platform::KeyedUnarchiver& coder)
{
    Q_UNUSED(coder);
    // Nothing was written to the archive, so unarchiving gives a fresh client with an empty queue.
    return create();
}

std::weak_ptr<requestFtpOperationDelegate> ftpManager::delegate() const
{
    // Copying a weak_ptr while another thread assigns it is a data race, so getter and setter
    // share the lock.
    std::lock_guard lock(m_lock);
    return m_delegate;
}

void ftpManager::setDelegate(const std::weak_ptr<requestFtpOperationDelegate>& delegate)
{
    std::lock_guard lock(m_lock);
    m_delegate = delegate;
}
