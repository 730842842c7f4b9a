#pragma once

#include "ftpConstants.h"
#include "requestFtpOperationDelegate.h"

#include "platform/KeyedCoding.h"

#include <QString>

#include <memory>
#include <mutex>

namespace platform {
class KeyedArchiver;
class KeyedUnarchiver;
class OperationQueue;
} // namespace platform
class ftpServer;
class requestFtp;
class requestFtpDownload;
class requestFtpList;

// A client of the FTP library: one serial queue of requests, run one after another in the order
// they were added. Each request carries its own delegate; reports reach it on the main thread.
class TAVO_FTP_EXPORT ftpManager : public platform::KeyedCoding {
public:
    ftpManager();
    ~ftpManager() override;
    ftpManager(const ftpManager&) = delete;
    ftpManager& operator=(const ftpManager&) = delete;
    static std::shared_ptr<ftpManager> create();

    std::shared_ptr<requestFtpDownload> addFtpDownloadWithServer(const std::shared_ptr<ftpServer>& server,
        bool isToData, const QString& folder, int32_t dataType,
        const std::weak_ptr<requestFtpOperationDelegate>& delegate);
    std::shared_ptr<requestFtpList> addFtpListWithServer(const std::shared_ptr<ftpServer>& server, int32_t action,
        const std::weak_ptr<requestFtpOperationDelegate>& delegate);
    // Queues an existing request again, without a delegate. A stopped request must not be queued.
    void addRequestQueue(const std::shared_ptr<requestFtp>& request);
    // Cancels every queued or running operation of request.
    void cancelRequestQueue(const std::shared_ptr<requestFtp>& request);
    // Cancels everything on the calling thread and waits for nothing: requests run on the main
    // thread, so waiting there for them could never end. Late reports of cancelled requests are
    // the receiver's to ignore.
    void cancelAllRequestWaitUntilDone();
    // Cancels everything and waits, at most milliseconds, until every request has ended. On the
    // main thread its loop runs meanwhile (user input excluded), since requests end there. False
    // when a request was still running at the limit: the client stays busy until it ends.
    bool cancelAllRequestWaitUntilDoneWithin(int milliseconds);
    void cancelAllRequest();
    // Keeps client alive, away from its owner, until its running requests have ended, and then
    // releases it on the main thread. For an owner that cannot wait for a request stuck on a
    // server and goes on with a new client.
    static void detachUntilDone(std::shared_ptr<ftpManager> client);

    quint64 numberOfRequest() const;
    bool isRunning() const;
    bool isCompleted() const;

    // A new client with its own empty queue.
    std::shared_ptr<ftpManager> copy() const;

    // The archived form holds nothing.
    QString className() const override;
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static platform::KeyedObject initWithCoder(platform::KeyedUnarchiver& coder);

    std::weak_ptr<requestFtpOperationDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<requestFtpOperationDelegate>& delegate);

private:
    mutable std::recursive_mutex m_lock;
    std::unique_ptr<platform::OperationQueue> m_requestQueue;
    std::weak_ptr<requestFtpOperationDelegate> m_delegate;
};
