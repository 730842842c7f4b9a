#pragma once

#include "ftp/requestFtpOperationDelegate.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// The delegate of one FTP request of a read source or a page. The library holds its delegates
// weakly and reports list and in-memory results without naming the request, so each request gets
// a relay of its own: the owner keeps the relay while the request is its current one, and a result
// reaching a relay the owner has let go of is stale by construction. Reports arrive on the main
// thread; the final one (a result or a drop) is passed on once.
class ftpRequestRelay : public requestFtpOperationDelegate {
public:
    // Each handler is given the relay that heard the report, which its owner compares with the
    // relay it keeps.
    struct handlers {
        std::function<void(const ftpRequestRelay* relay, const ftpListingResult& lists)> listing;
        std::function<void(const ftpRequestRelay* relay, quint64 bytes, const QString& message)> progress;
        std::function<void(const ftpRequestRelay* relay, const ftpDownloadData& data, bool success)> data;
        std::function<void(const ftpRequestRelay* relay, const QString& address, bool success)> file;
        // The request ended without any result (cancelled while it waited).
        std::function<void(const ftpRequestRelay* relay)> dropped;
    };

    explicit ftpRequestRelay(handlers handlers);

    unsigned answeredOperations() const override;
    void didFinishMakeFileList(const ftpListingResult& lists, const std::shared_ptr<requestFtp>& request) override;
    void didProgressDownload(quint64 bytes, const QString& message) override;
    void didFinishDownloadWithDataTypeWithSuccess(const ftpDownloadData& data, int32_t dataType, bool success) override;
    void didFinishDownloadWithSuccess(const QString& address, bool success) override;
    void didDropRequest(const std::shared_ptr<requestFtp>& request) override;

    // Whether the final report has come.
    bool hasEnded() const { return m_ended.load(); }

private:
    bool takeEnd() { return !m_ended.exchange(true); }

    const handlers m_handlers;
    std::atomic<bool> m_ended { false };
};
