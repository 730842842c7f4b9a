#pragma once

#include "requestFtp.h"
#include "requestFtpOperationDelegate.h"

#include <QByteArray>
#include <QString>

// Fetches one file into a local folder (category 3) or into memory (category 4), in pieces of at
// most 32,768 bytes. A folder download writes a new private file beside the target and renames it
// over the target only on success; a failed or stopped download leaves the folder as it was.
class TAVO_FTP_EXPORT requestFtpDownload : public requestFtp, public requestFtpDownloadDelegate {
public:
    // In-memory downloads larger than this end with success NO.
    static constexpr qint64 maximumDataSize = 512LL * 1024 * 1024;

    static std::shared_ptr<requestFtpDownload> initWithServer(
        const std::shared_ptr<ftpServer>& server, bool isToData, const QString& folder, int32_t dataType);
    ~requestFtpDownload() override;

    void start() override;
    void retry() override;
    void retryIsData(bool isData);
    void doFinishAction(bool success) override;
    void closeStreams() override;
    void closeReadStreamForRelease(bool release);
    void closeWriteStreamForRelease(bool release);
    void checkCompletionHandler() override;

    bool isToData() const { return m_isToData; }
    QString targetDownloadFolder() const { return m_targetDownloadFolder; }
    int32_t dataType() const { return m_dataType; }
    quint64 fileSizeProcessed() const { return m_fileSizeProcessed; }

    // Declared by the download protocol; the library does not call them on the request.
    void didProgressDownload(quint64, const QString&) override { }
    void didFinishDownloadWithDataTypeWithSuccess(const ftpDownloadData&, int32_t, bool) override { }
    void didFinishDownloadWithSuccess(const QString&, bool) override { }

    std::weak_ptr<requestFtpDownloadDelegate> delegate() const { return m_delegate; }
    void setDelegate(const std::weak_ptr<requestFtpDownloadDelegate>& delegate) { m_delegate = delegate; }

    static platform::KeyedObject initWithCoder(platform::KeyedUnarchiver& coder);

protected:
    QString logClassName() const override { return QStringLiteral("requestFtpDownload"); }
    void handleStreamEvent(ftpReadStream::Event event, QByteArrayView bytes) override;

private:
    requestFtpDownload(
        const std::shared_ptr<ftpServer>& server, bool isToData, const QString& folder, int32_t dataType);
    // Opens the target folder and a new private file in it (once per request), or empties that
    // file for a new attempt. Returns the abort reason on failure, 0 on success.
    int32_t prepareTarget();
    void discardTarget();
    bool commitTarget();

    quint64 m_fileSize = 0;
    quint64 m_bytesProcessed = 0;
    quint64 m_fileSizeProcessed = 0;
    bool m_isToData = false;
    QString m_targetDownloadFolder;
    int32_t m_dataType = 0;
    std::weak_ptr<requestFtpDownloadDelegate> m_delegate;

    QByteArray m_data;
    QByteArray m_targetName; // the file's name in the folder, as bytes of the file system
    QByteArray m_temporaryName; // the private file being written
    int m_folderFd = -1;
    int m_fileFd = -1;
};
