/*
 * Runs an FTP request from opening its stream to a single final report, with retries in between.
 * openStream creates the stream, then posts the timer set-up and the actual opening to the main
 * thread. Stream events enter through onStreamEvent, which deals with stops, the login and
 * refusals before it passes data on. Failures and stops of a running request meet in
 * streamWasEndWithSuccess, which finishes or retries depending on m_retryCount and m_aborted.
 * Timers, posted work and the stream hold weak references, so none of them keeps a request alive.
 */
#include "requestFtp.h"

#include "ftpManager.h"
#include "ftpServer.h"
#include "ftpTiming.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/MainThread.h"
#include "platform/SystemLog.h"

#include <QTimer>
#include <QUrl>

#include <cmath>

namespace {

// Counts the completion timers of all requests: openStream raises it and
// stopCompletionHandlerTimer lowers it, so such a timer must be dropped through that method only.
std::atomic<int> liveCompletionTimers { 0 };

// Clamping to one day keeps the result within an int: at most 86400000. A value of 0.25 gives 250.
int milliseconds(double seconds)
{
    return int(std::lround(qBound(0.0, seconds, 86400.0) * 1000.0));
}

const QString baseClass = QStringLiteral("requestFtp");

} // namespace

requestFtp::requestFtp(const std::shared_ptr<ftpServer>& server, int32_t category)
    : m_currentServer(server)
    , m_ftpActionCategory(category)
{ }

requestFtp::~requestFtp()
{
    releaseWithoutReport();
}

// Tears the request down without calling the receiver. It also serves the destructor, where
// weak_from_this() can no longer be locked, so it must not use the reporting methods.
void requestFtp::releaseWithoutReport()
{
    stopCompletionHandlerTimer();
    dropTimer(m_connectionLostTimer);
    m_completionHandler = nullptr;
    if (m_readStream) {
        // The local takes over the stream so that the posted lambda owns it and can close it on
        // the main thread after this request is gone.
        std::shared_ptr<ftpReadStream> stream = std::move(m_readStream);
        if (platform::isMainThread())
            stream->close();
        else
            platform::postToMainThread([stream] { stream->close(); });
    }
}

void requestFtp::start() { }

void requestFtp::startWithCompletionHandler(requestFtpCompletionHandler handler)
{
    // Stored first, so that a request which ends inside start() can still report.
    m_completionHandler = std::move(handler);
    start();
}

void requestFtp::log(const QString& className, const QString& method, const QString& message) const
{
    platform::systemLog(className, method, message);
}

QString requestFtp::logAddress() const
{
    return m_currentServer ? m_currentServer->addressForLog() : QStringLiteral("(null)");
}

void requestFtp::dropTimer(QTimer*& timer)
{
    if (!timer)
        return;
    // The member is cleared before the timer is touched, so a repeated call finds null and does
    // nothing.
    QTimer* gone = timer;
    timer = nullptr;
    // The timer may be the one whose timeout is running; it is deleted once that returns.
    if (platform::isMainThread())
        gone->stop();
    // Unlike stop(), which belongs on the timer's own thread, deleteLater() may be called from any
    // thread; the deletion then happens on the main thread, where the timers are made.
    gone->deleteLater();
}

void requestFtp::stopCompletionHandlerTimer()
{
    // Counts down only when a timer exists, so repeated stops leave the total right.
    if (m_completionHandlerTimer)
        --liveCompletionTimers;
    dropTimer(m_completionHandlerTimer);
}

void requestFtp::stopConnectionLostTimer()
{
    dropTimer(m_connectionLostTimer);
}

int requestFtp::liveCompletionHandlerTimers()
{
    return liveCompletionTimers;
}

bool requestFtp::beginAttempt()
{
    // A stop that came before the start is used up here: this attempt is refused, and the cleared
    // flag lets a later one run. No report is made here; false tells the caller not to go on.
    if (m_isProgressAbort) {
        m_isProgressAbort = false;
        m_isCompleted = true;
        log(logClassName(), QStringLiteral("start"),
            QStringLiteral("이미 중지된 작업. 시행하지 않고 완료 처리 >> %1").arg(logAddress()));
        return false;
    }
    m_isStarted = true;
    m_isProgress = true;
    m_isConnected = false;
    // Arms abortWithReason again, which does no further work while m_aborted is set.
    m_aborted = false;
    return true;
}

bool requestFtp::checkAttemptUrl(const QByteArray& url)
{
    if (url.isEmpty()) {
        log(logClassName(), QStringLiteral("start"), QStringLiteral("serverUrl이 NIL로 떨어지고 있음, 실패"));
        abortWithReason(m_aborted ? ftpAbortUserStop : ftpAbortInvalidURL);
        return false;
    }
    const QUrl parsed = QUrl::fromEncoded(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("ftp") || parsed.host().isEmpty()) {
        if (m_aborted) {
            log(logClassName(), QStringLiteral("start"), QStringLiteral("중지 발생"));
            abortWithReason(ftpAbortUserStop);
        } else {
            log(logClassName(), QStringLiteral("start"), QStringLiteral("잘못된 URL. 델리게이트로 nil 전송"));
            abortWithReason(ftpAbortInvalidURL);
        }
        return false;
    }
    return true;
}

// Needs a server in m_currentServer. The stream exists on return, but the transfer begins only
// when the posted part has run.
void requestFtp::openStream(const QByteArray& url, bool ownConnection)
{
    // Read once and captured by value, so the stall limit and both timers of an attempt agree even
    // if setCurrent is called meanwhile.
    const ftpTiming timing = ftpTiming::current();
    ftpReadStream::Options options;
    options.url = url;
    const QString login = m_currentServer->idString();
    if (!login.isEmpty()) {
        options.user = login;
        options.password = m_currentServer->passwordString();
    }
    options.passive = m_currentServer->isPassiveMode();
    // The connection goes to the port the address names. An address without one takes the record's
    // port: a server favourite keeps its port apart from its address, and without this a server on
    // any other port than the standard one could never be reached from it.
    const int32_t port = m_currentServer->port();
    // QUrl::port() is -1 when the address names none. A record port of 2121 is then used; if the
    // address carries its own port, or the record holds 0, options.port stays 0.
    if (port > 0 && port <= 65535 && QUrl::fromEncoded(url).port() < 0)
        options.port = int(port);
    options.ownConnection = ownConnection;
    options.stalledSeconds = timing.stalledStream;
    // Closing drops the old stream's handler, so late events of an earlier attempt cannot reach
    // this one.
    closeReadStream();
    // The request owns the stream and the stream owns this handler; a strong reference would form
    // a cycle and neither would be freed.
    std::weak_ptr<requestFtp> weakSelf = weak_from_this();
    m_readStream = ftpReadStream::create(options, [weakSelf](ftpReadStream::Event event, QByteArrayView bytes) {
        if (auto self = weakSelf.lock())
            self->onStreamEvent(event, bytes);
    });
    if (m_aborted) {
        log(logClassName(), QStringLiteral("start"),
            logClassName() == QLatin1String("requestFtpList") ? QStringLiteral("생성 작업 취소 (2)")
                                                              : QStringLiteral("취소로 인한 실패 (2)"));
        abortWithReason(ftpAbortUserStop);
        return;
    }
    const QString className = logClassName();
    // A QTimer belongs to the thread that makes it, and ftpReadStream works on the main thread
    // only, so both are set up there whichever thread called.
    platform::postToMainThread([weakSelf, className, timing] {
        auto self = weakSelf.lock();
        if (!self) {
            platform::systemLog(className, QStringLiteral("start"), QStringLiteral("weakSelf가 NIL. 중지 발생"));
            return;
        }
        // A stop can arrive between the post and this run; returning here keeps the timers from
        // being made and the stream from being opened.
        if (self->m_aborted) {
            self->log(className, QStringLiteral("start"),
                className == QLatin1String("requestFtpList") ? QStringLiteral("생성 작업 취소 (1)")
                                                             : QStringLiteral("취소로 인한 실패 (1)"));
            self->abortWithReason(ftpAbortUserStop);
            return;
        }
        if (!self->m_readStream || self->m_isCompleted)
            return;
        // One timer of each kind at most: an earlier attempt's are replaced.
        self->stopCompletionHandlerTimer();
        self->stopConnectionLostTimer();
        // This repeating timer calls the receiver even when no data arrives, so that it can still
        // ask for a stop during a stall.
        self->m_completionHandlerTimer = new QTimer;
        ++liveCompletionTimers;
        self->m_completionHandlerTimer->setInterval(milliseconds(timing.completionCheck));
        QObject::connect(self->m_completionHandlerTimer, &QTimer::timeout, self->m_completionHandlerTimer, [weakSelf] {
            if (auto request = weakSelf.lock())
                request->checkCompletionHandler();
        });
        self->m_completionHandlerTimer->start();
        // Limits the time for connecting and logging in: openCompleted stops it, and if it runs
        // out processConnectionLost retries or gives up.
        self->m_connectionLostTimer = new QTimer;
        self->m_connectionLostTimer->setSingleShot(true);
        self->m_connectionLostTimer->setInterval(milliseconds(timing.connectionLost));
        QObject::connect(self->m_connectionLostTimer, &QTimer::timeout, self->m_connectionLostTimer, [weakSelf] {
            if (auto request = weakSelf.lock())
                request->processConnectionLost();
        });
        self->m_connectionLostTimer->start();
        // A refused open counts as an ordinary stream error and uses up a retry.
        if (!self->m_readStream->open())
            self->streamWasEndWithSuccess(false, ftpStatusStreamError);
    });
}

void requestFtp::onStreamEvent(ftpReadStream::Event event, QByteArrayView bytes)
{
    std::shared_ptr<requestFtp> keep = weak_from_this().lock();
    if (!keep)
        return;
    // The receiver is asked before the event is handled: if it sets its stop flag, m_aborted is
    // set on return and the event is dropped below.
    checkCompletionHandler();
    if (m_aborted) {
        log(logClassName(), QStringLiteral("Stream"), QStringLiteral("%1 >> 작업 중단 (1)").arg(logAddress()));
        return;
    }
    if (event == ftpReadStream::Event::openCompleted) {
        m_isConnected = true;
        stopConnectionLostTimer();
        return;
    }
    if (event == ftpReadStream::Event::errorOccurred && m_readStream && m_readStream->loginDenied()) {
        // Repeating a refused password can lock the account: give up at once.
        log(baseClass, QStringLiteral("processConnectionTiemOut"),
            QStringLiteral("%1 >> 리트라이 회수 초과. 중단").arg(logAddress()));
        abortWithReason(ftpAbortRetriesUsedUp);
        return;
    }
    // What arrives here is data, the normal end, or an error other than a refused login.
    handleStreamEvent(event, bytes);
}

void requestFtp::closeReadStream()
{
    if (m_readStream) {
        // This may run inside a stream event; ftpReadStream::deliver holds its own reference, so
        // the reset does not destroy the stream under its running callback.
        m_readStream->close();
        m_readStream.reset();
    }
}

// Reached from the connection timer and, for other failures, from streamWasEndWithSuccess.
void requestFtp::processConnectionLost()
{
    std::shared_ptr<requestFtp> keep = weak_from_this().lock();
    stopConnectionLostTimer();
    if (m_aborted) {
        log(baseClass, QStringLiteral("processConnectionTiemOut"),
            QStringLiteral("%1 >> 사용자 중지 발생. 리트라이 취소 (2)").arg(logAddress()));
        abortWithReason(ftpAbortUserStop);
        return;
    }
    if (m_isConnected)
        return;
    // The test precedes the decrement, so a count of 2 allows three retries, at 2, 1 and 0. The -1
    // left over makes the next failure final.
    if (m_retryCount >= 0) {
        log(baseClass, QStringLiteral("processConnectionTiemOut"),
            QStringLiteral("%1 >> 리트라이 실행....").arg(logAddress()));
        --m_retryCount;
        retry();
        return;
    }
    log(baseClass, QStringLiteral("processConnectionTiemOut"),
        QStringLiteral("%1 >> 리트라이 회수 초과. 중단").arg(logAddress()));
    abortWithReason(ftpAbortRetriesUsedUp);
}

void requestFtp::retry() { }

void requestFtp::stop()
{
    if (m_subFtpManager)
        m_subFtpManager->cancelAllRequestWaitUntilDone();
    abortWithReason(ftpAbortUserStop);
}

void requestFtp::abortWithReason(int32_t reason)
{
    std::shared_ptr<requestFtp> keep = weak_from_this().lock();
    // Set even when the rest is skipped, because beginAttempt uses it to refuse the next start.
    m_isProgressAbort = true;
    // The first reason wins. This also ends the recursion when the receiver answers the progress
    // call of abortWhileIdle with another stop.
    if (m_aborted)
        return;
    log(baseClass, QStringLiteral("abortWithReason"), QStringLiteral("FTP 가져오기 취소 여부 = %1").arg(reason));
    m_aborted = true;
    stopCompletionHandlerTimer();
    stopConnectionLostTimer();
    abortStream(reason);
}

void requestFtp::abortStream(int32_t reason)
{
    if (reason == ftpAbortUserStop) {
        const QString rule = QStringLiteral("//====================================================//");
        log(baseClass, QStringLiteral("abortStream"), rule);
        log(baseClass, QStringLiteral("abortStream"), rule);
        log(baseClass, QStringLiteral("abortStream"),
            QStringLiteral("// 사용자 중지 발생 - 8/11 로직 변경 이후 문제가 없는지 지속적인 확인 필요!"));
        log(baseClass, QStringLiteral("abortStream"), rule);
        log(baseClass, QStringLiteral("abortStream"), rule);
    }
    if (!m_isProgress) {
        abortWhileIdle(reason);
        return;
    }
    doAbortStream(reason);
}

// With nothing running there is no transfer to finish: the receiver gets a progress call, not a
// final one.
void requestFtp::abortWhileIdle(int32_t reason)
{
    Q_UNUSED(reason);
    checkCompletionHandler();
}

// A user stop is passed on as a success, so m_aborted, not the success value, tells it from a
// completed transfer. Since abortWithReason has set m_aborted, neither branch leads to a retry.
void requestFtp::doAbortStream(int32_t reason)
{
    if (reason == ftpAbortUserStop) {
        streamWasEndWithSuccess(true, ftpStatusUserStop);
        log(baseClass, QStringLiteral("abortStream"), QStringLiteral("%1 <- 사용자 정지").arg(logAddress()));
    } else {
        streamWasEndWithSuccess(false, reason);
        log(baseClass, QStringLiteral("abortStream"),
            QStringLiteral("%1 <- 에러, 리트라이 회수 초과로 판단될 수 있음").arg(logAddress()));
    }
}

void requestFtp::failWithoutRetry(int32_t status)
{
    closeReadStream();
    // A negative count forces the final branch of streamWasEndWithSuccess, whatever the status.
    m_retryCount = -1;
    streamWasEndWithSuccess(false, status);
}

void requestFtp::streamWasEndWithSuccess(bool success, int32_t status)
{
    std::shared_ptr<requestFtp> keep = weak_from_this().lock();
    if (success || status == ftpStatusUserStop || m_retryCount < 0 || m_aborted) {
        if (m_aborted && !success)
            log(baseClass, QStringLiteral("streamWasEndWithSuccess"), QStringLiteral("작업 중지 발생. 리트라이 취소"));
        closeStreams();
        // Cleared before finishing, so that a stop made by the receiver during the final report
        // takes the idle path and does not finish a second time.
        m_isProgress = false;
        doFinishAction(success);
        return;
    }
    log(baseClass, QStringLiteral("streamWasEndWithSuccess"), QStringLiteral("일반 에러 발생으로 인한 리트라이 시도"));
    // Without this a stream that broke after connecting would still count as connected, and
    // processConnectionLost would return with neither a retry nor a report.
    m_isConnected = false;
    processConnectionLost();
}

void requestFtp::doFinishAction(bool success)
{
    Q_UNUSED(success);
}

void requestFtp::closeStreams() { }

void requestFtp::progressCall(int32_t dataType, quint64 bytes, const QString& message)
{
    if (!m_completionHandler)
        return;
    std::shared_ptr<requestFtp> keep = weak_from_this().lock();
    // Called through a copy, since the receiver may cause m_completionHandler to be cleared while
    // it is still running.
    requestFtpCompletionHandler handler = m_completionHandler;
    bool stopFlag = false;
    handler(false, false, dataType, std::nullopt, std::nullopt, bytes, message, m_aborted, &stopFlag);
    // The stop is carried out only after the receiver has returned.
    if (stopFlag)
        stop();
}

void requestFtp::finalCall(int32_t dataType, const ftpDownloadData& data, const ftpListingResult& lists, bool success)
{
    if (!m_completionHandler)
        return;
    std::shared_ptr<requestFtp> keep = weak_from_this().lock();
    // Dropped before the call, so that nothing the receiver does can make a second final call.
    requestFtpCompletionHandler handler = std::move(m_completionHandler);
    m_completionHandler = nullptr;
    // Here the flag only fills the parameter; what the receiver writes to it is not read.
    bool abortedFlag = m_aborted;
    handler(true, success, dataType, data, lists, ftpNoByteCount, QString(), m_aborted, &abortedFlag);
}

void requestFtp::checkCompletionHandler()
{
    progressCall(int32_t(archiveFileType), ftpNoByteCount, QString());
}

void requestFtp::checkCompletionHandlerWithProgress(quint64 bytes, const QString& message)
{
    progressCall(int32_t(archiveFileType), bytes, message);
}

void requestFtp::checkCompletionHandlerWithMessage(const QString& message)
{
    checkCompletionHandlerWithProgress(ftpNoByteCount, message);
}

// This and the next two methods differ in the result they carry. Each uses up the handler, so only
// the first call among them reaches the receiver.
void requestFtp::returnCompletionHandlerWithSuccess(bool success)
{
    finalCall(int32_t(archiveFileType), std::nullopt, std::nullopt, success);
}

void requestFtp::returnCompletionHandlerWithDataType(int32_t dataType, const ftpDownloadData& data, bool success)
{
    finalCall(dataType, data, std::nullopt, success);
}

void requestFtp::returnCompletionHandlerWithLists(const ftpListingResult& lists, bool success)
{
    finalCall(int32_t(archiveFileType), std::nullopt, lists, success);
}

QString requestFtp::className() const
{
    return logClassName();
}

QStringList requestFtp::classes() const
{
    return { logClassName(), baseClass, QStringLiteral("NSObject") };
}

// The abort flag, handler, stream and timers are not written: they belong to the running process.
void requestFtp::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeObject(
        std::static_pointer_cast<platform::KeyedCoding>(m_currentServer), QStringLiteral("currentServer"));
    coder.encodeInt32(m_ftpActionCategory, QStringLiteral("ftpActionCategory"));
    coder.encodeBool(m_isProgress, QStringLiteral("isProgress"));
    coder.encodeBool(m_isCompleted, QStringLiteral("isCompleted"));
    coder.encodeBool(m_isConnected, QStringLiteral("isConnected"));
    coder.encodeInt32(m_retryCount, QStringLiteral("retryCount"));
}

bool requestFtp::decodeBaseFields(platform::KeyedUnarchiver& coder, requestFtp& request)
{
    ftpServer::registerArchiveClass();
    request.m_currentServer = platform::keyedObjectCast<ftpServer>(
        coder.decodeObjectOfClasses({ QStringLiteral("ftpServer") }, QStringLiteral("currentServer")));
    request.m_ftpActionCategory = coder.decodeInt32ForKey(QStringLiteral("ftpActionCategory"));
    request.m_isProgress = coder.decodeBoolForKey(QStringLiteral("isProgress"));
    request.m_isCompleted = coder.decodeBoolForKey(QStringLiteral("isCompleted"));
    request.m_isConnected = coder.decodeBoolForKey(QStringLiteral("isConnected"));
    // A stored 0 still allows one retry, so a missing key must be told apart from it and gets the
    // default count.
    request.m_retryCount = coder.containsValueForKey(QStringLiteral("retryCount"))
        ? coder.decodeInt32ForKey(QStringLiteral("retryCount"))
        : int32_t(defaultRetryCount);
    // On false some fields may already be filled in, so the caller should discard the request.
    return !coder.hasError();
}
