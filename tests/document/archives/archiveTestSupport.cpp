/*
 * Makes the archive fixtures once per process and supplies a delegate that records what a reader
 * reports while answering its password questions as the test has chosen. A test runs a reader
 * through listOnWorker, which attaches the delegate and does the listing on a second thread. The
 * callbacks fill the counters and lists under one mutex, and the getters take the same mutex and
 * return copies. The chosen answer and password are read without that mutex, so they have to be
 * set before the listing starts.
 */
#include "archiveTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace archivetest {

QString fixturesDir()
{
    // The lambda runs on the first call only, and later calls return the stored path. A failing
    // script ends in qFatal, which aborts the process, so no test goes on with half a folder.
    static const QString dir = [] {
        QString base = tavrintest::binaryDir();
        if (base.isEmpty())
            base = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
        QString source = tavrintest::sourceDir();
        if (source.isEmpty())
            source = QStringLiteral(TAVRIN_TEST_SOURCE_DIR);
        const QString out = QDir(base).absoluteFilePath(QStringLiteral("test-fixtures/archives"));
        QProcess maker;
        maker.start(
            QStringLiteral("/usr/bin/python3"), { source + QStringLiteral("/tools/make-archive-fixtures.py"), out });
        // Five minutes in milliseconds, in place of QProcess's default of 30 seconds.
        maker.waitForFinished(300000);
        // The exit code means something only after a normal exit, so a crash has to be tested for
        // separately.
        if (maker.exitStatus() != QProcess::NormalExit || maker.exitCode() != 0)
            qFatal("the archive fixture script failed: %s", maker.readAllStandardError().constData());
        return out;
    }();
    return dir;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives a null array, which isEmpty() does not tell apart from an
    // empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void recordingDelegate::completeMakeArchiverWithSuccess(bool success)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    ++m_completions;
    m_success = success;
}

void recordingDelegate::saveTempDataFile(const archiveEntryStreamer& data, qint64 declaredSize, const QString& savePath)
{
    // The entry is written before the lock is taken, so slow disk work does not hold up the
    // getters. Both appends then share one lock, which keeps the same index in the two lists for
    // the same entry, even when the path is null.
    const QString written = nestedEntryWriter::write(data, declaredSize, savePath);
    std::lock_guard<std::mutex> locker(m_mutex);
    m_nestedNames.append(savePath);
    m_nestedFiles.append(written);
}

void recordingDelegate::showPasswordAlertOfArchiver(tavoDefaultARCArchiver*, const archiverPasswordHandler& handler)
{
    // The number of this question is copied out so that the mutex is free again before the handler
    // runs. A handler leading back into this delegate would otherwise deadlock, as std::mutex is
    // not recursive.
    int asked = 0;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        asked = ++m_questions;
        // One question asked off the main thread makes this false for good; with no question at
        // all it stays true.
        m_mainThread = m_mainThread && platform::isMainThread();
    }
    switch (passwordAnswer) {
    case answer::ok:
        handler(true, goodPassword);
        break;
    case answer::wrong:
        if (asked == 1)
            handler(true, QStringLiteral("WRONG"));
        else
            handler(false, QString());
        break;
    case answer::wrongThenOk:
        handler(true, asked == 1 ? QStringLiteral("WRONG") : goodPassword);
        break;
    case answer::cancel:
        handler(false, QString());
        break;
    case answer::drop:
        break;
    case answer::keep:
        // Nothing is answered here: the test calls the stored handler when it chooses.
        keptHandler = handler;
        break;
    }
}

void recordingDelegate::addReadItem(const std::shared_ptr<ReadItem>& item)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_pages.append(item);
}

qint64 recordingDelegate::numberOfItems() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_pages.size();
}

std::shared_ptr<ReadItem> recordingDelegate::itemAtIndex(qint64 index) const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    // With three pages, indexes -1 and 3 both give null.
    return index >= 0 && index < m_pages.size() ? m_pages[index] : nullptr;
}

void recordingDelegate::archiverFailedWithReason(const QString& reason)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_reasons.append(reason);
}

int recordingDelegate::completions() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_completions;
}

bool recordingDelegate::success() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_success;
}

int recordingDelegate::questions() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_questions;
}

bool recordingDelegate::askedOnMainThread() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_mainThread;
}

QStringList recordingDelegate::pageNames() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    QStringList names;
    for (const auto& page : m_pages)
        names.append(page->fullPath());
    return names;
}

QList<std::shared_ptr<ReadItem>> recordingDelegate::pages() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_pages;
}

QStringList recordingDelegate::nestedNames() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_nestedNames;
}

QStringList recordingDelegate::nestedFiles() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_nestedFiles;
}

QStringList recordingDelegate::reasons() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_reasons;
}

void listOnWorker(
    const std::shared_ptr<tavoDefaultARCArchiver>& reader, const std::shared_ptr<recordingDelegate>& delegate)
{
    // A failed ASSERT returns from this function only, so the calling test carries on after it.
    ASSERT_TRUE(reader);
    reader->setDelegate(delegate);
    std::atomic<bool> done { false };
    std::thread worker([&] {
        reader->start();
        done.store(true);
    });
    const bool finished = tavrintest::waitUntil([&] { return done.load(); }, 60000);
    // Joined before the result is asserted: ASSERT_TRUE may return early, and destroying a thread
    // that is still joinable terminates the process.
    worker.join();
    ASSERT_TRUE(finished);
}

} // namespace archivetest
