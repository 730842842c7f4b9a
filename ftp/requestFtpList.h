#pragma once

#include "requestFtp.h"
#include "requestFtpOperationDelegate.h"

#include <QByteArray>
#include <QList>
#include <QVariantMap>

#include <atomic>
#include <memory>

// Lists one server folder (categories 1, 2, 9) or a folder and all its sub-folders merged into one
// list (category 8), as listing entries with the keys "serverAddress", "ftpFileName",
// "ftpFileSize", "ftpFileModDate" and "ftpFileType".
class TAVO_FTP_EXPORT requestFtpList : public requestFtp, public requestFtpOperationDelegate {
public:
    // How deep category 8 descends, and how many merged entries stop it queuing more sub-listings.
    static constexpr int maximumListingDepth = 32;
    static constexpr qint64 maximumMergedEntries = 200000;

    static std::shared_ptr<requestFtpList> initWithServer(const std::shared_ptr<ftpServer>& server, int32_t category);
    ~requestFtpList() override;

    void start() override;
    ftpListingResult createListingArrayFromData(const QByteArray& data);
    void createTotalListingArray(const QList<QVariantMap>& entries);
    void retry() override;
    void doFinishAction(bool success) override;
    void closeStreams() override;
    void closeReadStreamForRelease(bool release);

    // The result of a sub-listing of category 8.
    unsigned answeredOperations() const override { return didFinishMakeFileListOperation; }
    void didFinishMakeFileList(const ftpListingResult& lists, const std::shared_ptr<requestFtp>& request) override;

    std::weak_ptr<requestFtpOperationDelegate> delegate() const { return m_delegate; }
    void setDelegate(const std::weak_ptr<requestFtpOperationDelegate>& delegate) { m_delegate = delegate; }

    static platform::KeyedObject initWithCoder(platform::KeyedUnarchiver& coder);

protected:
    QString logClassName() const override { return QStringLiteral("requestFtpList"); }
    void handleStreamEvent(ftpReadStream::Event event, QByteArrayView bytes) override;
    void abortWhileIdle(int32_t reason) override;

private:
    requestFtpList(const std::shared_ptr<ftpServer>& server, int32_t category);
    void finishMerged();

    QByteArray m_ftpData;
    QList<QVariantMap> m_totalFileList;
    std::weak_ptr<requestFtpOperationDelegate> m_delegate;
    bool m_waitingForSubListings = false;
    int m_depth = 0;
    // Merged entries of the whole recursive listing, shared with every sub-listing.
    std::shared_ptr<std::atomic<qint64>> m_mergedCount = std::make_shared<std::atomic<qint64>>(0);
};
