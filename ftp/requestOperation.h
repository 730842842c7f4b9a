#pragma once

#include "ftpConstants.h"
#include "requestFtpOperationDelegate.h"

#include "defaultAsyncBlockOperation.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class ftpServer;
class requestFtp;

// Runs one request in a client's queue: starts it on the main thread, turns its progress and final
// calls into calls on the delegate by the request's category, and finishes when the request has
// reported its end. Cancelling it stops a running request within one pass of the main loop; one
// that ends before its request made a final call tells the delegate that the request was dropped.
class TAVO_FTP_EXPORT requestOperation : public defaultAsyncBlockOperation {
public:
    // An operation for a new download request.
    static std::shared_ptr<requestOperation> initWithServer(const std::shared_ptr<ftpServer>& server, bool isToData,
        const QString& folder, int32_t dataType, const std::weak_ptr<requestFtpOperationDelegate>& delegate);
    // An operation for a new listing request.
    static std::shared_ptr<requestOperation> initWithServer(const std::shared_ptr<ftpServer>& server, int32_t action,
        const std::weak_ptr<requestFtpOperationDelegate>& delegate);
    // An operation for an existing request, without a delegate.
    static std::shared_ptr<requestOperation> initWithRequest(const std::shared_ptr<requestFtp>& request);

    requestOperation();
    ~requestOperation() override;

    void prepareRequestFtp(const std::shared_ptr<requestFtp>& request);
    void completeJob() override;
    void cancel() override;

    std::shared_ptr<requestFtp> request() const;
    std::shared_ptr<requestFtpOperationDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<requestFtpOperationDelegate>& delegate);

private:
    void report(bool isComplete, bool success, int32_t dataType, const ftpDownloadData& data,
        const ftpListingResult& lists, quint64 bytes, const QString& message, bool* stop);

    mutable std::mutex m_mutex;
    std::shared_ptr<requestFtp> m_request;
    std::weak_ptr<requestFtpOperationDelegate> m_delegate;
    // Set once the request has made its final call through report().
    std::atomic<bool> m_finalReported { false };
};
