#pragma once

#include "ftpConstants.h"
#include "ftpReadStream.h"
#include "requestFtpOperationDelegate.h"

#include "platform/KeyedCoding.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;
namespace platform {
class KeyedArchiver;
class KeyedUnarchiver;
} // namespace platform
class ftpServer;
class ftpManager;

// The one callback through which a request reports progress (isComplete false) and its end
// (isComplete true, exactly once). In a progress call the receiver may set *stop to stop the
// request right after the call.
using requestFtpCompletionHandler
    = std::function<void(bool isComplete, bool success, int32_t dataType, const ftpDownloadData& data,
        const ftpListingResult& lists, quint64 bytes, const QString& message, bool aborted, bool* stop)>;

// The machinery listings and downloads share: the read stream of each attempt, the completion-check
// and connection-lost timers, retries, the abort with a reason and the completion callback.
// Everything a request does runs on the main thread; the flags other threads read are atomic.
class TAVO_FTP_EXPORT requestFtp : public platform::KeyedCoding, public std::enable_shared_from_this<requestFtp> {
public:
    ~requestFtp() override;
    requestFtp(const requestFtp&) = delete;
    requestFtp& operator=(const requestFtp&) = delete;

    int32_t ftpActionCategory() const { return m_ftpActionCategory; }
    std::shared_ptr<ftpServer> currentServer() const { return m_currentServer; }

    // One attempt; the subclasses supply it. Main thread.
    virtual void start();
    // Keeps handler (replacing an earlier one) and starts. Main thread.
    void startWithCompletionHandler(requestFtpCompletionHandler handler);

    bool isProgress() const { return m_isProgress; }
    bool isCompleted() const { return m_isCompleted; }
    bool isProgressAbort() const { return m_isProgressAbort; }
    bool isStarted() const { return m_isStarted; }
    bool isConnected() const { return m_isConnected; }
    bool isAborted() const { return m_aborted; }
    int32_t retryCount() const { return m_retryCount; }

    void stopCompletionHandlerTimer();
    void stopConnectionLostTimer();
    void processConnectionLost();
    virtual void retry();
    // The owner's stop: ends the request with success YES and no result.
    virtual void stop();
    void abortWithReason(int32_t reason);
    void streamWasEndWithSuccess(bool success, int32_t status);
    virtual void doFinishAction(bool success);
    virtual void closeStreams();

    virtual void checkCompletionHandler();
    void checkCompletionHandlerWithProgress(quint64 bytes, const QString& message);
    void checkCompletionHandlerWithMessage(const QString& message);
    void returnCompletionHandlerWithSuccess(bool success);
    void returnCompletionHandlerWithDataType(int32_t dataType, const ftpDownloadData& data, bool success);
    void returnCompletionHandlerWithLists(const ftpListingResult& lists, bool success);

    // Keyed archiving: "currentServer", "ftpActionCategory", "isProgress", "isCompleted",
    // "isConnected", "retryCount".
    QString className() const override;
    QStringList classes() const override;
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Restores the six archived fields into request.
    static bool decodeBaseFields(platform::KeyedUnarchiver& coder, requestFtp& request);

    // The completion-check timers alive in the process (diagnostics and tests).
    static int liveCompletionHandlerTimers();

protected:
    requestFtp(const std::shared_ptr<ftpServer>& server, int32_t category);

    // The class name of diagnostic lines written by the subclass.
    virtual QString logClassName() const = 0;
    void log(const QString& className, const QString& method, const QString& message) const;
    QString logAddress() const;

    // The common frame of start. Returns false when the request must not start (already stopped).
    bool beginAttempt();
    // Checks the attempt's URL; on failure ends the request with reason 3 (4 when aborted).
    bool checkAttemptUrl(const QByteArray& url);
    // Makes the read stream for url and opens it on a later pass of the main loop, with the timers.
    void openStream(const QByteArray& url, bool ownConnection);
    // A stream event, after the common frame (progress call, aborted check).
    virtual void handleStreamEvent(ftpReadStream::Event event, QByteArrayView bytes) = 0;
    // An abort that finds no attempt running.
    virtual void abortWhileIdle(int32_t reason);
    void abortStream(int32_t reason);
    void doAbortStream(int32_t reason);
    // Ends the attempt with failure and gives up without retrying.
    void failWithoutRetry(int32_t status);
    void closeReadStream();
    // A progress call with the given data type.
    void progressCall(int32_t dataType, quint64 bytes, const QString& message);
    void finalCall(int32_t dataType, const ftpDownloadData& data, const ftpListingResult& lists, bool success);
    // Drops timers and stream without any call; used when the request is destroyed.
    void releaseWithoutReport();

    std::shared_ptr<ftpServer> m_currentServer;
    std::shared_ptr<ftpReadStream> m_readStream;
    std::atomic<int32_t> m_ftpActionCategory { 0 };
    std::atomic<bool> m_aborted { false };
    std::atomic<bool> m_isStarted { false };
    std::atomic<bool> m_isProgressAbort { false };
    std::atomic<bool> m_isProgress { false };
    std::atomic<bool> m_isCompleted { false };
    std::atomic<bool> m_isConnected { false };
    std::atomic<int32_t> m_retryCount { int32_t(defaultRetryCount) };
    std::shared_ptr<ftpManager> m_subFtpManager;

private:
    void onStreamEvent(ftpReadStream::Event event, QByteArrayView bytes);
    void dropTimer(QTimer*& timer);

    QTimer* m_connectionLostTimer = nullptr;
    QTimer* m_completionHandlerTimer = nullptr;
    requestFtpCompletionHandler m_completionHandler;
};
