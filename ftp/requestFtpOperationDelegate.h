#pragma once

#include "ftpConstants.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class requestFtp;

// A listing result: nullopt when the listing failed (nil), an empty list for an empty folder.
using ftpListingResult = std::optional<QList<QVariantMap>>;
// Downloaded bytes: nullopt for none.
using ftpDownloadData = std::optional<QByteArray>;

// The operations of the request-queue delegate, as bits of answeredOperations().
enum requestFtpDelegateOperation : unsigned {
    didProgressWithMessageOperation = 1u << 0,
    processWithListForMakeChildrenOperation = 1u << 1,
    processWithListForItemSourceOperation = 1u << 2,
    didFinishMakeFileListOperation = 1u << 3,
    didProgressDownloadOperation = 1u << 4,
    didFinishDownloadWithDataTypeWithSuccessOperation = 1u << 5,
    didFinishDownloadWithSuccessOperation = 1u << 6,
    didDropRequestOperation = 1u << 7,
};

// What the application hears from the FTP library, on the main thread. Every operation is
// optional: the library calls only those answeredOperations() names. Held weakly by the library.
class TAVO_FTP_EXPORT requestFtpOperationDelegate {
public:
    virtual ~requestFtpOperationDelegate() = default;
    virtual unsigned answeredOperations() const = 0;

    virtual void didProgressWithMessage(const QString& message) { Q_UNUSED(message); }
    virtual void processWithListForMakeChildren(const ftpListingResult& lists) { Q_UNUSED(lists); }
    virtual void processWithListForItemSource(const ftpListingResult& lists) { Q_UNUSED(lists); }
    virtual void didFinishMakeFileList(const ftpListingResult& lists, const std::shared_ptr<requestFtp>& request)
    {
        Q_UNUSED(lists);
        Q_UNUSED(request);
    }
    virtual void didProgressDownload(quint64 bytes, const QString& message)
    {
        Q_UNUSED(bytes);
        Q_UNUSED(message);
    }
    virtual void didFinishDownloadWithDataTypeWithSuccess(const ftpDownloadData& data, int32_t dataType, bool success)
    {
        Q_UNUSED(data);
        Q_UNUSED(dataType);
        Q_UNUSED(success);
    }
    // address: the downloaded file's server address with its escapes removed.
    virtual void didFinishDownloadWithSuccess(const QString& address, bool success)
    {
        Q_UNUSED(address);
        Q_UNUSED(success);
    }
    // The request ended without any final call and none will come: it was cancelled while it waited
    // in its client's queue (a client cancelling everything, or going away, does that) or before it
    // started. A receiver waiting for the request's end hears it here, on the main thread.
    virtual void didDropRequest(const std::shared_ptr<requestFtp>& request) { Q_UNUSED(request); }
};

// The download operations again, as the download request declares them.
class TAVO_FTP_EXPORT requestFtpDownloadDelegate {
public:
    virtual ~requestFtpDownloadDelegate() = default;
    virtual void didProgressDownload(quint64 bytes, const QString& message) = 0;
    virtual void didFinishDownloadWithDataTypeWithSuccess(const ftpDownloadData& data, int32_t dataType, bool success)
        = 0;
    virtual void didFinishDownloadWithSuccess(const QString& address, bool success) = 0;
};
