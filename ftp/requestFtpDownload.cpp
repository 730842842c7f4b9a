/*
 * Carries a single FTP file either into a memory buffer or into a temporary file that is renamed
 * into the target folder at the end. Each attempt starts from byte zero: the URL is checked, the
 * target is prepared, and only then is the stream opened, so the first bytes have somewhere to go.
 * Stream events add pieces and report progress, and doFinishAction hands over the buffer, renames
 * the file or throws it away. The folder and file descriptors outlive a single attempt, and -1
 * marks them as closed.
 */
#include "requestFtpDownload.h"

#include "ftpServer.h"
#include "ftpTiming.h"

#include "textController.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/MainThread.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Kept for the side effect of its initializer, which registers the decoder during static
// initialization, before any code has to ask for it.
const bool archiveClassRegistered = platform::KeyedUnarchiver::registerClass(
    { QStringLiteral("requestFtpDownload"), QStringLiteral("requestFtp"), QStringLiteral("NSObject") },
    &requestFtpDownload::initWithCoder);

const QString downloadClass = QStringLiteral("requestFtpDownload");

// Guards the name that renameat will create: "." and ".." denote directories, and a slash would
// lead out of the open folder.
bool isUsableFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return false;
    // Rejects control characters in both ranges: 0x1F and 0x9F fail, while the space 0x20 and 0xA0
    // pass.
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() <= 0x9F))
            return false;
    return true;
}

} // namespace

requestFtpDownload::requestFtpDownload(
    const std::shared_ptr<ftpServer>& server, bool isToData, const QString& folder, int32_t dataType)
    : requestFtp(server, 0)
    , m_isToData(isToData)
    , m_targetDownloadFolder(folder)
    , m_dataType(dataType)
{ }

std::shared_ptr<requestFtpDownload> requestFtpDownload::initWithServer(
    const std::shared_ptr<ftpServer>& server, bool isToData, const QString& folder, int32_t dataType)
{
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is
    // required because retry uses weak_from_this.
    return std::shared_ptr<requestFtpDownload>(new requestFtpDownload(server, isToData, folder, dataType));
}

requestFtpDownload::~requestFtpDownload()
{
    // The stream goes before the descriptors, so no event can write to a file that is already
    // closed.
    releaseWithoutReport();
    discardTarget();
}

void requestFtpDownload::start()
{
    if (!beginAttempt())
        return;
    // Set before anything below can fail, because doFinishAction and retry choose their branch by
    // this category.
    m_ftpActionCategory = m_isToData ? ftpActionDownloadToData : ftpActionDownloadToFolder;
    const QString escaped = m_currentServer ? m_currentServer->address() : QString();
    const QByteArray url = escaped.isEmpty() ? QByteArray() : textController::stripLastSlashFromPath(escaped).toLatin1();
    if (!checkAttemptUrl(url))
        return;
    m_fileSize = 0;
    m_bytesProcessed = 0;
    m_fileSizeProcessed = 0;
    m_data.clear();
    if (!m_isToData) {
        if (const int32_t reason = prepareTarget()) {
            if (reason == ftpAbortNoFolder)
                log(downloadClass, QStringLiteral("processConnectionTiemOut"),
                    QStringLiteral("%1 >> 다운로드 폴더를 찾을 수 없음. 중단").arg(logAddress()));
            else
                log(downloadClass, QStringLiteral("start"), QStringLiteral("잘못된 URL. 델리게이트로 nil 전송"));
            abortWithReason(reason);
            return;
        }
    }
    openStream(url, true);
}

int32_t requestFtpDownload::prepareTarget()
{
    // Both calls are needed, since ftruncate does not move the write position. After 5,000 bytes
    // of a broken attempt, the next write would otherwise land at offset 5,000 and leave zeros in
    // front of it.
    if (m_fileFd >= 0) {
        // A new attempt writes the file again from the start.
        if (::ftruncate(m_fileFd, 0) != 0 || ::lseek(m_fileFd, 0, SEEK_SET) != 0)
            return ftpAbortNoFolder;
        return 0;
    }
    // The name is cut out after decoding, so a slash that appears through decoding also separates
    // segments.
    const QString name
        = textController::stripLastSlashFromPath(m_currentServer->addressByPercentDecoding()).section(QLatin1Char('/'), -1);
    if (!isUsableFileName(name))
        return ftpAbortInvalidURL;
    if (m_targetDownloadFolder.isEmpty())
        return ftpAbortNoFolder;
    m_targetName = QFile::encodeName(name);
    // Later steps name files relative to this descriptor, so they reach the same directory even if
    // its path is renamed during the download.
    m_folderFd = ::open(QFile::encodeName(m_targetDownloadFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
        return ftpAbortNoFolder;
    // O_EXCL refuses an existing name, so no other file is overwritten. A collision draws a new
    // random name, up to 16 times; any other error ends the loop at once.
    for (int tries = 0; tries < 16 && m_fileFd < 0; ++tries) {
        m_temporaryName = ".tavoFTP-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".part";
        m_fileFd = ::openat(
            m_folderFd, m_temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fileFd < 0 && errno != EEXIST)
            break;
    }
    if (m_fileFd < 0) {
        m_temporaryName.clear();
        ::close(m_folderFd);
        m_folderFd = -1;
        return ftpAbortNoFolder;
    }
    return 0;
}

// Can be called repeatedly, as closed descriptors and an empty name are skipped. The folder is
// closed last because unlinkat needs it.
void requestFtpDownload::discardTarget()
{
    if (m_fileFd >= 0) {
        ::close(m_fileFd);
        m_fileFd = -1;
    }
    if (m_folderFd >= 0) {
        if (!m_temporaryName.isEmpty())
            ::unlinkat(m_folderFd, m_temporaryName.constData(), 0);
        ::close(m_folderFd);
        m_folderFd = -1;
    }
    m_temporaryName.clear();
}

bool requestFtpDownload::commitTarget()
{
    if (m_fileFd < 0 || m_folderFd < 0)
        return false;
    // Closing comes before the rename because close can still report a failed write. The
    // descriptor is given up whatever the result, so discardTarget does not close it twice.
    const bool closed = ::close(m_fileFd) == 0;
    m_fileFd = -1;
    // Both names are in one directory, so the rename replaces an existing target in a single step.
    if (!closed || ::renameat(m_folderFd, m_temporaryName.constData(), m_folderFd, m_targetName.constData()) != 0) {
        discardTarget();
        return false;
    }
    m_temporaryName.clear();
    ::close(m_folderFd);
    m_folderFd = -1;
    return true;
}

void requestFtpDownload::handleStreamEvent(ftpReadStream::Event event, QByteArrayView bytes)
{
    switch (event) {
    case ftpReadStream::Event::bytesAvailable: {
        const qsizetype n = bytes.size();
        if (n == 0)
            return;
        if (m_isToData) {
            // The limit itself is allowed: with 536,870,000 bytes held, a piece of 912 reaches
            // exactly 536,870,912 and passes, while 913 fails.
            if (qint64(m_data.size()) + n > maximumDataSize) {
                log(downloadClass, QStringLiteral("Stream"), QStringLiteral("다운로드 데이터 쓰기 실패"));
                failWithoutRetry(ftpStatusWriteError);
                return;
            }
            if (m_data.isEmpty() && m_readStream) {
                // One copy of the file: room for all of it when the server announced its size.
                const qint64 expected = m_readStream->expectedSize();
                if (expected > 0 && expected <= maximumDataSize)
                    m_data.reserve(qsizetype(expected));
            }
        }
        m_bytesProcessed = quint64(n);
        m_fileSizeProcessed += quint64(n);
        // The receiver may stop the request in this call, hence the check after it. The piece is
        // then counted but not stored, and doFinishAction may already have closed the file.
        checkCompletionHandlerWithProgress(m_fileSizeProcessed, QString());
        if (m_aborted)
            return;
        if (m_isToData) {
            m_data.append(bytes.data(), n);
            return;
        }
        qsizetype offset = 0;
        // write may accept only part of a piece: if 20,000 of 32,768 bytes are taken, the next
        // round sends the remaining 12,768. An interrupted call is repeated from the same offset.
        while (offset < n) {
            const ssize_t written = ::write(m_fileFd, bytes.data() + offset, size_t(n - offset));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                log(downloadClass, QStringLiteral("Stream"), QStringLiteral("다운로드 데이터 쓰기 실패"));
                closeReadStream();
                streamWasEndWithSuccess(false, ftpStatusWriteError);
                return;
            }
            offset += written;
        }
        return;
    }
    case ftpReadStream::Event::errorOccurred:
        log(downloadClass, QStringLiteral("Stream"), QStringLiteral("NSStream 스트림 에러 발생."));
        closeReadStream();
        streamWasEndWithSuccess(false, ftpStatusStreamError);
        return;
    case ftpReadStream::Event::endEncountered:
        log(downloadClass, QStringLiteral("Stream"), QStringLiteral("NSStream 스트림 종료"));
        streamWasEndWithSuccess(true, ftpStatusNormalEnd);
        return;
    case ftpReadStream::Event::openCompleted:
        return;
    }
}

void requestFtpDownload::retry()
{
    checkCompletionHandlerWithMessage(QCoreApplication::translate("requestFtp", "Retry..."));
    closeStreams();
    std::weak_ptr<requestFtp> weakSelf = weak_from_this();
    // The delay is in seconds, so 1.5 becomes 1500 ms. The weak pointer lets the request be
    // destroyed while waiting.
    QTimer::singleShot(int(std::lround(ftpTiming::current().retryDelay * 1000)), [weakSelf] {
        auto self = std::static_pointer_cast<requestFtpDownload>(weakSelf.lock());
        if (!self) {
            platform::systemLog(downloadClass, QStringLiteral("retry"), QStringLiteral("weakSelf가 NIL, 중지"));
            return;
        }
        // Read again after the delay, since the request may have been aborted meanwhile.
        const int32_t category = self->m_ftpActionCategory;
        if (self->m_aborted || (category != ftpActionDownloadToFolder && category != ftpActionDownloadToData))
            return;
        self->retryIsData(category == ftpActionDownloadToData);
    });
}

// isData decides only whether a folder is demanded; start takes the mode from m_isToData.
void requestFtpDownload::retryIsData(bool isData)
{
    closeStreams();
    if (!isData && m_targetDownloadFolder.isEmpty()) {
        log(downloadClass, QStringLiteral("processConnectionTiemOut"),
            QStringLiteral("%1 >> 다운로드 폴더를 찾을 수 없음. 중단").arg(logAddress()));
        abortWithReason(ftpAbortNoFolder);
        return;
    }
    start();
}

void requestFtpDownload::doFinishAction(bool success)
{
    stopCompletionHandlerTimer();
    stopConnectionLostTimer();
    if (m_ftpActionCategory == ftpActionDownloadToData) {
        // A failed or aborted download passes nullopt, which differs from the empty array of a
        // successful empty file. std::exchange empties the member before the report is made.
        if (m_aborted)
            returnCompletionHandlerWithDataType(m_dataType, std::nullopt, success);
        else if (success)
            returnCompletionHandlerWithDataType(m_dataType, std::exchange(m_data, QByteArray()), true);
        else
            returnCompletionHandlerWithDataType(m_dataType, std::nullopt, false);
        m_data.clear();
    } else if (m_ftpActionCategory == ftpActionDownloadToFolder) {
        // The file is complete and closed, or gone, before anyone hears of the result.
        bool reported = success;
        // An aborted request keeps the success value it was given although its file is discarded;
        // only a failed commit turns success into false.
        if (success && !m_aborted)
            reported = commitTarget();
        else
            discardTarget();
        returnCompletionHandlerWithSuccess(reported);
    }
    m_isCompleted = true;
}

void requestFtpDownload::closeStreams()
{
    // Passing false keeps the temporary file for the next attempt, where prepareTarget empties it.
    closeReadStreamForRelease(false);
    closeWriteStreamForRelease(false);
}

void requestFtpDownload::closeReadStreamForRelease(bool release)
{
    Q_UNUSED(release); // a curl handle cannot be reopened: closing always releases it
    closeReadStream();
}

void requestFtpDownload::closeWriteStreamForRelease(bool release)
{
    // The private file stays open between attempts; only a release lets it go.
    if (release)
        discardTarget();
}

void requestFtpDownload::checkCompletionHandler()
{
    progressCall(m_dataType, ftpNoByteCount, QString());
}

platform::KeyedObject requestFtpDownload::initWithCoder(platform::KeyedUnarchiver& coder)
{
    // Starts from an object without a server, whose base fields decodeBaseFields then fills; if
    // that fails, the partly filled object is freed on return.
    std::shared_ptr<requestFtpDownload> request(new requestFtpDownload(nullptr, false, QString(), 0));
    if (!decodeBaseFields(coder, *request))
        return nullptr;
    return request;
}
