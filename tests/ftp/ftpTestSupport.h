/*
 * Shared base for the FTP tests: a fixture that prepares global state and two recorders that note
 * what a request reports. A test takes a server record and login options from the fixture, starts
 * the local server, then runs a request either through a client with RecordingDelegate or directly
 * with DirectRun. Both recorders count final reports, so a test waits for the count to leave zero
 * and then reads the stored results. Timing, credential store and log sink are process-wide, so
 * they are set up and put back around each test.
 */
#pragma once

#include "ftpManager.h"
#include "ftpServer.h"
#include "ftpTiming.h"
#include "requestFtp.h"
#include "requestFtpOperationDelegate.h"

#include "ftpTestServer.h"
#include "testHelpers.h"

#include "platform/desktop/CredentialStore.h"
#include "platform/StringEncoding.h"
#include "platform/SystemLog.h"

#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace ftptest {

// Short intervals so that retries and time-outs pass quickly; restored afterwards.
inline ftpTiming shortTiming()
{
    // Fields not set here keep their defaults. The result is a plain value, so a test can raise
    // single fields and install it again.
    ftpTiming timing;
    timing.connectionLost = 0.2;
    timing.retryDelay = 0.02;
    timing.stalledStream = 0.5;
    timing.completionCheck = 0.01;
    return timing;
}

// Captures every diagnostic line while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The sink holds a pointer to this object, so the object must stay in place until the
        // destructor puts the previous sink back. Nested captures must end in reverse order.
        m_previous = platform::setSystemLogSink([this](const QString& line) {
            QMutexLocker lock(&m_mutex);
            m_lines.append(line);
        });
    }
    ~LogCapture() { platform::setSystemLogSink(m_previous); }
    QStringList lines() const
    {
        // The copy is taken under the lock, so callers can walk the lines while new ones are still
        // being added.
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Matches whole lines, whereas anyContains accepts a part of a line.
    int count(const QString& line) const { return int(lines().count(line)); }
    bool anyContains(const QString& text) const
    {
        for (const QString& line : lines())
            if (line.contains(text))
                return true;
        return false;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    platform::SystemLogSink m_previous;
};

// A delegate that records what it hears; answers every operation unless told otherwise.
class RecordingDelegate : public requestFtpOperationDelegate {
public:
    explicit RecordingDelegate(unsigned answers = 0x7F)
        : m_answers(answers)
    { }
    unsigned answeredOperations() const override { return m_answers; }

    void didProgressWithMessage(const QString& message) override { progressMessages.append(message); }
    void processWithListForMakeChildren(const ftpListingResult& lists) override { finish(1, lists); }
    void processWithListForItemSource(const ftpListingResult& lists) override { finish(2, lists); }
    void didFinishMakeFileList(const ftpListingResult& lists, const std::shared_ptr<requestFtp>& request) override
    {
        finish(8, lists);
        // This is a strong reference, so the request lives at least as long as the delegate or
        // until the next such report.
        lastRequest = request;
    }
    // Values are stored unfiltered, while DirectRun leaves out ftpNoByteCount.
    void didProgressDownload(quint64 bytes, const QString&) override { progressBytes.append(bytes); }
    void didFinishDownloadWithDataTypeWithSuccess(const ftpDownloadData& d, int32_t type, bool ok) override
    {
        data = d;
        dataType = type;
        success = ok;
        ++finals;
        finalOrder.append(4);
    }
    void didFinishDownloadWithSuccess(const QString& address, bool ok) override
    {
        downloadedAddress = address;
        success = ok;
        ++finals;
        finalOrder.append(3);
    }

    unsigned m_answers;
    QStringList progressMessages;
    QList<quint64> progressBytes;
    ftpListingResult lists;
    ftpDownloadData data;
    int32_t dataType = 0;
    bool success = false;
    QString downloadedAddress;
    std::shared_ptr<requestFtp> lastRequest;
    // A counter and not a flag, so that a second final report can be noticed.
    int finals = 0;
    QList<int> finalOrder;

private:
    // The kind tells in finalOrder which callback ran: 1, 2 and 8 for the three list reports. The
    // download callbacks append 3 and 4 themselves.
    void finish(int kind, const ftpListingResult& l)
    {
        lists = l;
        ++finals;
        finalOrder.append(kind);
    }
};

// Every FTP test: short timings, an in-memory credential store, captured log lines.
class FtpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ftpTiming::setCurrent(shortTiming());
        platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
    }
    void TearDown() override
    {
        ftpTiming::reset();
        platform::CredentialStore::setShared(nullptr);
    }

    // The record of path on the test server, with the test login.
    std::shared_ptr<ftpServer> record(
        const QString& path = QString(), qint64 encoding = platform::StringEncoding::UTF8, bool passive = true)
    {
        // The login here must stay the same as in loginOptions, or the server started with those
        // options would refuse the record.
        return ftpServer::setFtpAddress(
            server.url(path), QStringLiteral("tester"), QStringLiteral("s3cret-pw"), 0, passive, encoding);
    }
    QStringList loginOptions() const
    {
        return { QStringLiteral("--user"), QStringLiteral("tester"), QStringLiteral("--password"),
            QStringLiteral("s3cret-pw") };
    }

    // Declared before the server and so destroyed after it: lines logged while the server goes
    // away are still captured.
    LogCapture logs;
    tavrintest::ftpTestServer server;
};

// Runs a request directly (without a client) and records its calls.
struct DirectRun {
    int finals = 0;
    int callsAfterFinal = 0;
    bool success = false;
    bool aborted = false;
    ftpListingResult lists;
    ftpDownloadData data;
    QList<quint64> progressBytes;
    // Set *stop on the first progress call that carries a byte count.
    bool stopAtFirstBytes = false;

    std::shared_ptr<requestFtp> request; // the owner's reference

    // The handler writes into this object, so it must outlive the request's calls. The counters
    // are not reset, so use a new DirectRun for each request.
    void start(const std::shared_ptr<requestFtp>& started)
    {
        request = started;
        request->startWithCompletionHandler(
            [this](bool isComplete, bool ok, int32_t, const ftpDownloadData& d, const ftpListingResult& l,
                quint64 bytes, const QString&, bool wasAborted, bool* stop) {
                // Tested before the counter goes up, so the first final report is not counted here
                // but a second one is.
                if (finals > 0)
                    ++callsAfterFinal;
                if (!isComplete) {
                    // Progress calls without a byte count leave both the list and the stop flag
                    // alone.
                    if (bytes != ftpNoByteCount) {
                        progressBytes.append(bytes);
                        if (stopAtFirstBytes)
                            *stop = true;
                    }
                    return;
                }
                ++finals;
                success = ok;
                aborted = wasAborted;
                lists = l;
                data = d;
            });
    }
    bool wait(int ms = 20000)
    {
        return tavrintest::waitUntil([this] { return finals > 0; }, ms);
    }
};

// A null result and an empty folder both give an empty list, so check the pointer first where the
// difference matters.
inline QStringList namesOf(const ftpListingResult& lists)
{
    QStringList names;
    if (lists)
        for (const QVariantMap& entry : *lists)
            names.append(entry.value(QStringLiteral("ftpFileName")).toString());
    return names;
}

} // namespace ftptest
