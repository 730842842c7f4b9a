/*
 * Fetches a server folder's listing over one stream and turns the bytes into entries, for a single
 * folder or for a whole tree. The start method opens an attempt, handleStreamEvent collects the
 * body in m_ftpData, and doFinishAction parses it and makes the final call. For a recursive
 * listing, createTotalListingArray queues one child request per sub-folder with this object as its
 * delegate, and didFinishMakeFileList merges what each child reports. Each request must make one
 * final call, so m_isCompleted and m_aborted are tested before late results are used.
 */
#include "requestFtpList.h"

#include "ftpListingParser.h"
#include "ftpManager.h"
#include "ftpServer.h"
#include "ftpTiming.h"

#include "textController.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

namespace {

// The constant exists for its initialiser: the call runs during static initialisation and ties the
// archived class names to initWithCoder.
const bool archiveClassRegistered = platform::KeyedUnarchiver::registerClass(
    { QStringLiteral("requestFtpList"), QStringLiteral("requestFtp"), QStringLiteral("NSObject") },
    &requestFtpList::initWithCoder);
const QString listClass = QStringLiteral("requestFtpList");
} // namespace

requestFtpList::requestFtpList(const std::shared_ptr<ftpServer>& server, int32_t category)
    : requestFtp(server, category)
{ }

std::shared_ptr<requestFtpList> requestFtpList::initWithServer(
    const std::shared_ptr<ftpServer>& server, int32_t category)
{
    // The constructor is private, so std::make_shared could not reach it. The object has to be
    // owned by a shared_ptr, because retry and createTotalListingArray call weak_from_this and
    // shared_from_this.
    return std::shared_ptr<requestFtpList>(new requestFtpList(server, category));
}

requestFtpList::~requestFtpList()
{
    log(listClass, QStringLiteral("dealloc"), QStringLiteral("requestFtpList = %1").arg(logAddress()));
    log(listClass, QStringLiteral("dealloc"),
        QStringLiteral("requestFtpList = %1").arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16)));
    m_delegate.reset();
    releaseWithoutReport();
}

void requestFtpList::start()
{
    if (!beginAttempt())
        return;
    // A retry comes through here again, so whatever an earlier attempt collected must go first, or
    // the new body would be appended to the old one.
    m_totalFileList.clear();
    m_ftpData.clear();
    m_waitingForSubListings = false;
    const QByteArray url = m_currentServer ? m_currentServer->address().toLatin1() : QByteArray();
    if (!checkAttemptUrl(url))
        return;
    openStream(url, false);
}

void requestFtpList::handleStreamEvent(ftpReadStream::Event event, QByteArrayView bytes)
{
    switch (event) {
    case ftpReadStream::Event::bytesAvailable:
        // The test comes before the append, so the buffer never grows past the limit. A body of
        // exactly maximumBodySize bytes is still accepted.
        if (m_ftpData.size() + bytes.size() > ftpListingParser::maximumBodySize) {
            // No server folder needs more; a retry would only fetch the same flood again.
            log(listClass, QStringLiteral("Stream"), QStringLiteral("목록 작성시 스트림을 가져오는데 실패"));
            failWithoutRetry(ftpStatusStreamError);
            return;
        }
        m_ftpData.append(bytes.data(), bytes.size());
        // Progress is the total received so far, not the size of this chunk: chunks of 1000 and
        // 500 bytes report 1000 and then 1500.
        checkCompletionHandlerWithProgress(quint64(m_ftpData.size()), QString());
        return;
    case ftpReadStream::Event::errorOccurred:
        log(listClass, QStringLiteral("Stream"), QStringLiteral("NSStream 스트림 에러 발생."));
        closeReadStream();
        streamWasEndWithSuccess(false, ftpStatusStreamError);
        return;
    case ftpReadStream::Event::endEncountered:
        log(listClass, QStringLiteral("Stream"), QStringLiteral("NSStream 스트림 종료"));
        streamWasEndWithSuccess(true, ftpStatusNormalEnd);
        return;
    case ftpReadStream::Event::openCompleted:
        return;
    }
}

// Needs a current server, which supplies the address and the text encoding. The parser gets two
// callbacks: one logs a file name that could not be converted, the other is polled and ends the
// parse by returning false once m_aborted is set.
ftpListingResult requestFtpList::createListingArrayFromData(const QByteArray& data)
{
    const QString serverAddress = m_currentServer->addressByPercentDecoding();
    std::weak_ptr<requestFtp> weakSelf = weak_from_this();
    return ftpListingParser::parse(
        data, m_currentServer->encoding(), serverAddress,
        [] {
            platform::systemLog(
                listClass, QStringLiteral("createListingArrayFromData"), QStringLiteral("파일명 변환에 실패...!"));
        },
        [this] {
            // Lets a cancelled owner stop a long parse.
            checkCompletionHandler();
            return !m_aborted.load();
        });
}

void requestFtpList::retry()
{
    checkCompletionHandlerWithMessage(QCoreApplication::translate("requestFtp", "Retry..."));
    closeStreams();
    std::weak_ptr<requestFtp> weakSelf = weak_from_this();
    // The delay is in seconds and the timer wants milliseconds, so 1.5 becomes 1500. The timer
    // holds the request weakly: if it is released during the wait, nothing starts.
    QTimer::singleShot(int(std::lround(ftpTiming::current().retryDelay * 1000)), [weakSelf] {
        if (auto self = weakSelf.lock())
            self->start();
    });
}

void requestFtpList::doFinishAction(bool success)
{
    stopCompletionHandlerTimer();
    stopConnectionLostTimer();
    const int32_t category = m_ftpActionCategory;
    if (category == ftpActionListForTree || category == ftpActionListForItemSource) {
        if (m_aborted) {
            returnCompletionHandlerWithLists(std::nullopt, success);
        } else if (success) {
            const ftpListingResult lists = createListingArrayFromData(m_ftpData);
            // The parse polls the completion handler, so m_aborted can change during the call
            // above and has to be read again here. Reporting now would make a second final call.
            if (m_aborted)
                return; // stopped during the parse: the stop made the final call
            returnCompletionHandlerWithLists(lists, true);
        } else {
            returnCompletionHandlerWithLists(std::nullopt, false);
        }
        m_isCompleted = true;
        return;
    }
    if (category == ftpActionListRecursive || category == ftpActionListFull) {
        if (m_aborted || !success) {
            // Without an abort, this branch is reached only when success is false, so false is
            // reported. After an abort the caller's value is passed on, as in the branch for the
            // other categories.
            returnCompletionHandlerWithLists(std::nullopt, m_aborted ? success : false);
            m_isCompleted = true;
            return;
        }
        const ftpListingResult lists = createListingArrayFromData(m_ftpData);
        if (m_aborted)
            return;
        if (!lists) {
            // An unparsable body is no listing, as for the other categories.
            returnCompletionHandlerWithLists(std::nullopt, true);
            m_isCompleted = true;
            return;
        }
        // m_isCompleted is left false on purpose: child listings may still be running.
        // finishMerged sets it, and until then abortWhileIdle can still make the final call.
        createTotalListingArray(*lists);
    }
}

void requestFtpList::abortWhileIdle(int32_t reason)
{
    // Stopped while parsing or while waiting for sub-listings: no attempt is left to end, so
    // the stop itself makes the one final call.
    if (m_isStarted && !m_isCompleted) {
        m_waitingForSubListings = false;
        // A stop by the user counts as success and any other reason as failure. Neither delivers a
        // list, so entries merged so far are dropped.
        returnCompletionHandlerWithLists(std::nullopt, reason == ftpAbortUserStop);
        m_isCompleted = true;
        return;
    }
    requestFtp::abortWhileIdle(reason);
}

void requestFtpList::createTotalListingArray(const QList<QVariantMap>& entries)
{
    const bool recursive = m_ftpActionCategory == ftpActionListRecursive;
    const QString decodedAddress = m_currentServer->addressByPercentDecoding();
    for (const QVariantMap& entry : entries) {
        // The first listing has depth 0 and each child one more, so the deepest child has depth 32
        // and its own sub-folders are listed but not entered. The entry cap only stops new
        // children: with 199999 entries counted, one more folder is still queued and everything in
        // it is merged.
        if (recursive && entry.value(tavoFtpFileType).toInt() == 4 && m_depth < maximumListingDepth
            && m_mergedCount->load() < maximumMergedEntries && !decodedAddress.isNull()) {
            const QString subAddress = textController::addPathComponentWithHeader(decodedAddress, entry.value(tavoFtpFileName).toString());
            auto subServer
                = ftpServer::setFtpAddress(subAddress, m_currentServer->idString(), m_currentServer->passwordString(),
                    m_currentServer->port(), m_currentServer->isPassiveMode(), m_currentServer->encoding());
            // Created for the first sub-folder only. A null manager therefore means that no child
            // was ever queued, which the test after the loop relies on.
            if (!m_subFtpManager)
                m_subFtpManager = ftpManager::create();
            std::shared_ptr<requestFtpList> self = std::static_pointer_cast<requestFtpList>(shared_from_this());
            // The sub-listing starts on a later pass of the main loop, after these are set.
            if (auto sub = m_subFtpManager->addFtpListWithServer(subServer, ftpActionListRecursive, self)) {
                sub->m_depth = m_depth + 1;
                // Replaces the child's own counter with the shared one, so the entry cap holds for
                // the whole tree and not for each folder.
                sub->m_mergedCount = m_mergedCount;
                m_waitingForSubListings = true;
            }
        }
        m_totalFileList.append(entry);
        ++*m_mergedCount;
    }
    // With no child running, as in a folder without sub-folders or a non-recursive listing, the
    // result is final now. Otherwise didFinishMakeFileList finishes it.
    if (!m_subFtpManager || !m_subFtpManager->isRunning())
        finishMerged();
}

void requestFtpList::finishMerged()
{
    // The completed flag is set before the final call, so a child result or a stop arriving during
    // that call finds the request already finished.
    m_waitingForSubListings = false;
    m_isCompleted = true;
    returnCompletionHandlerWithLists(m_totalFileList, true);
}

// A child that failed brings no list and adds nothing, but the check at the end still runs, so one
// unreadable sub-folder does not lose the rest.
void requestFtpList::didFinishMakeFileList(const ftpListingResult& lists, const std::shared_ptr<requestFtp>& request)
{
    if (m_isCompleted || m_aborted || !request || !request->currentServer())
        return;
    // The last component of the child's folder: "/pub/docs/" gives "docs".
    const QString prefix
        = textController::stripLastSlashFromPath(request->currentServer()->addressByPercentDecoding()).section(QLatin1Char('/'), -1);
    if (lists) {
        for (QVariantMap entry : *lists) {
            // Each level adds its own folder name, so "c.txt" from folder b becomes "b/c.txt" in a
            // and "a/b/c.txt" in a's parent. Merged entries are not counted again, since the child
            // counted them in the shared counter.
            entry.insert(tavoFtpFileName, QString(prefix + QLatin1Char('/') + entry.value(tavoFtpFileName).toString()));
            m_totalFileList.append(std::move(entry));
        }
    }
    if (!m_subFtpManager || !m_subFtpManager->isRunning())
        finishMerged();
}

void requestFtpList::closeStreams()
{
    closeReadStreamForRelease(true);
}

void requestFtpList::closeReadStreamForRelease(bool release)
{
    Q_UNUSED(release); // a curl handle cannot be reopened: closing always releases it
    closeReadStream();
}

platform::KeyedObject requestFtpList::initWithCoder(platform::KeyedUnarchiver& coder)
{
    // Starts with no server and category 0, then decodeBaseFields fills it in. If that fails, the
    // half-filled object is dropped and the caller gets null.
    std::shared_ptr<requestFtpList> request(new requestFtpList(nullptr, 0));
    if (!decodeBaseFields(coder, *request))
        return nullptr;
    return request;
}
