/*
 * Runs folder listings and name searches against a local FTP test server and checks which paths
 * come back, in what order, and how a run ends. An ftpRun starts its listing in the constructor;
 * the report callback then fills the run's records under a mutex and sets ended last, so a test
 * waits for ended before it reads them. The kind of search comes from two shared user defaults,
 * which an ftpSearchPair writes before the run is built. Browser, settings and run are locals of
 * one scope, declared in that order of need.
 */
#include "ftp/ftpManager.h"
#include "ftp/ftpTiming.h"
#include "ftpTestServer.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/fileItemSource.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/CredentialStore.h"
#include "testHelpers.h"

#include <QFile>
#include <QSet>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <unistd.h>

namespace {

class ftpSourceBrowser : public browserControllerInterface {
public:
    qint64 fileSortOrder() const override { return sortOrderName; }
    bool displayOnlyMediaFile() const override { return mediaOnly; }

    // Set this before the ftpRun is built, because the run starts listing in its constructor.
    bool mediaOnly = false;
};

// Holds the process-wide search settings for one scope. The destructor writes the fixed values 2
// and 0, not the values it found, so pairs should follow one another and not nest.
class ftpSearchPair {
public:
    ftpSearchPair(qint64 method, qint64 keyword)
    {
        platform::UserDefaults::standard().setInteger(method, QStringLiteral("searchMethod"));
        platform::UserDefaults::standard().setInteger(keyword, QStringLiteral("searchKeyword"));
    }
    ~ftpSearchPair()
    {
        platform::UserDefaults::standard().setInteger(2, QStringLiteral("searchMethod"));
        platform::UserDefaults::standard().setInteger(0, QStringLiteral("searchKeyword"));
    }
};

// One FTP run: the reports, and the paths new to the list at each "more to list" or final report.
class ftpRun {
public:
    // The callback captures this, so the run has to stay at its address and live until the final
    // report. The mutex member already rules out copying and moving.
    ftpRun(ftpSourceBrowser& browser, const QString& address, const QString& search)
        : client(ftpManager::create())
    {
        auto folder = FileSystemItem::initWithFtp(
            address, QStringLiteral("tester"), QStringLiteral("pw"), 0, true, utf8ItemEncoding);
        folder->setIsRoot(true);
        folder->setContentFtpManager(client);
        source = fileItemSource::initWithItem(folder, &browser);
        // The callback is handed to the source itself. Capturing the shared pointer there could
        // let the source keep itself alive, so the callback holds a weak one and locks it for each
        // report.
        std::weak_ptr<fileItemSource> weak = source;
        source->makeWithResetViewPoint(false, QPointF(), std::nullopt, QString(), search, std::nullopt,
            [this, weak](
                qint32 result, bool stopped, qint32 code, const std::shared_ptr<FileListItem>&, const QString&, bool*) {
                // Plain checkpoints are left out of results and batches, so the tests can count
                // the reports that matter. A stop passes whatever its result code, because it ends
                // the run.
                if (result == itemSourceResultProgress && !stopped)
                    return;
                const auto strong = weak.lock();
                // The lock is taken after strong, so it is released first. If strong is the last
                // owner, the source is destroyed with the mutex already free.
                std::lock_guard lock(mutex);
                if (strong && !stopped) {
                    // Keeps the paths this report added, not the whole list. If the list holds p1
                    // at one report and p1, p2 at the next, the batches are {p1} and {p2}; a
                    // report that adds nothing leaves an empty batch.
                    QStringList fresh;
                    for (const auto& item : *strong->sourceArray()) {
                        if (!seen.contains(item->fullPath())) {
                            seen.insert(item->fullPath());
                            fresh.append(item->fullPath());
                        }
                    }
                    batches.append(fresh);
                }
                results.push_back(result);
                if (stopped || result == itemSourceResultFinished) {
                    wasStopped = stopped;
                    failureCode = code;
                    // Stored after the outcome fields, so a thread that sees true also sees the
                    // matching wasStopped and failureCode.
                    ended = true;
                }
            });
    }
    bool waitForEnd(int ms = 60000)
    {
        return tavrintest::waitUntil([this] { return ended.load(); }, ms);
    }
    // Cuts the address and the slash after it, so the address must come without a trailing slash.
    // Sorting hides the order of the listing; a test that cares about order reads batches instead.
    QStringList relativePaths(const QString& address) const
    {
        QStringList paths;
        for (const auto& item : *source->sourceArray())
            paths.append(item->fullPath().mid(address.size() + 1));
        paths.sort();
        return paths;
    }

    std::shared_ptr<ftpManager> client;
    std::shared_ptr<fileItemSource> source;
    // Guards the records below while reports may still come in. Once ended is true, the tests read
    // them without it.
    std::mutex mutex;
    QSet<QString> seen;
    QList<QStringList> batches;
    std::vector<qint32> results;
    bool wasStopped = false;
    qint32 failureCode = 0;
    std::atomic<bool> ended { false };
};

// Counts the path parts after root, the file name included. With a root ending in "/d", the path
// "/d/a/m2.cbz" leaves "/a/m2.cbz" and gives 2; the empty piece before the leading slash is
// skipped. An empty root counts the parts of a path that is already relative.
int depthBelow(const QString& path, const QString& root)
{
    return int(QStringView(path).mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}

class fileItemSourceFtpTest : public ::testing::Test {
protected:
    // Each test of this fixture gets a new in-memory store, so a login kept during one test is not
    // there for the next.
    void SetUp() override { platform::CredentialStore::setShared(platform::CredentialStore::createInMemory()); }
    QStringList login() const
    {
        return { QStringLiteral("--user"), QStringLiteral("tester"), QStringLiteral("--password"),
            QStringLiteral("pw") };
    }
};

TEST_F(fileItemSourceFtpTest, listsFiltersAndSearchesAServerFolder)
{
    tavrintest::ftpTestServer server;
    for (const char* name : { "d/one.cbz", "d/two alpha.cbz", "d/.hidden.jpg", "d/xABCx.zip", "d/has a c.cbz",
             "d/notes.txt", "d/.hfolder/alpha hidden.cbz", "d/sub/alpha one.cbz", "d/sub/deep/three alpha.cbz",
             "d/alpha dir/inside.cbz", "d/alpha dir/alpha inner.cbz" })
        ASSERT_TRUE(server.writeFile(QString::fromUtf8(name), "data"));
    ASSERT_TRUE(server.start(login()));
    const QString address = server.url(QStringLiteral("d"));
    struct ftpCase {
        qint64 method;
        qint64 keyword;
        bool mediaOnly;
        QString search;
        qint32 kind;
        QStringList expected;
    };
    // Expected lists stand in the order relativePaths gives, sorted by character code. That is why
    // ".hidden.jpg" comes first in the media-only case.
    const QStringList folder { "alpha dir", "has a c.cbz", "notes.txt", "one.cbz", "sub", "two alpha.cbz",
        "xABCx.zip" };
    // A folder whose name matches is a hit itself, but its files are judged by their own names:
    // "alpha inner.cbz" is in and "inside.cbz" is not. The match inside .hfolder is absent because
    // a dotted folder is not searched.
    const QStringList searched { "alpha dir", "alpha dir/alpha inner.cbz", "sub/alpha one.cbz",
        "sub/deep/three alpha.cbz", "two alpha.cbz" };
    // With a search text, method 1 filters the folder itself, while methods 0 and 2 go down into
    // subfolders. An empty text gives the plain folder even with method 2. "abc" finds
    // "xABCx.zip", so case does not count.
    const ftpCase cases[] = {
        { 1, 1, false, "", itemSourceKindThisFolder, folder },
        { 2, 0, false, "", itemSourceKindThisFolder, folder },
        { 1, 1, false, "abc", itemSourceKindThisFolder, { "xABCx.zip" } },
        // The FTP filter takes the search text as one piece, space included.
        { 1, 1, false, "a c", itemSourceKindThisFolder, { "has a c.cbz" } },
        { 0, 1, false, "alpha", itemSourceKindNameSearch, searched },
        { 2, 0, false, "ALPHA", itemSourceKindNameSearch, searched },
        // Media-only: a supported file with a leading dot is listed, a dotted folder is not.
        { 1, 1, true, "", itemSourceKindThisFolder,
            { ".hidden.jpg", "alpha dir", "has a c.cbz", "one.cbz", "sub", "two alpha.cbz", "xABCx.zip" } },
    };
    for (const ftpCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2 \"%3\" media %4")
                         .arg(c.method)
                         .arg(c.keyword)
                         .arg(c.search)
                         .arg(c.mediaOnly)
                         .toStdString());
        ftpSearchPair pair(c.method, c.keyword);
        // The source keeps working with the browser's address, so the browser is declared before
        // the run and destroyed after it.
        ftpSourceBrowser browser;
        browser.mediaOnly = c.mediaOnly;
        ftpRun run(browser, address, c.search);
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_FALSE(run.wasStopped) << run.failureCode;
        EXPECT_EQ(run.source->extraMethodCategory(), c.kind);
        EXPECT_EQ(run.relativePaths(address), c.expected);
        EXPECT_TRUE(run.source->currentItems().isEmpty());
    }
}

TEST_F(fileItemSourceFtpTest, aSearchListsTheTreeBreadthFirst)
{
    tavrintest::ftpTestServer server;
    for (const char* name :
        { "d/m1.cbz", "d/a/m2.cbz", "d/b/m3.cbz", "d/a/aa/m4.cbz", "d/b/bb/m5.cbz", "d/a/aa/aaa/m6.cbz" })
        ASSERT_TRUE(server.writeFile(QString::fromUtf8(name), "data"));
    ASSERT_TRUE(server.start(login()));
    const QString address = server.url(QStringLiteral("d"));
    ftpSearchPair pair(0, 1);
    ftpSourceBrowser browser;
    // None of the folder names holds an "m", so the hits are the six files alone and their depths
    // show the order of the walk.
    ftpRun run(browser, address, QStringLiteral("m"));
    ASSERT_TRUE(run.waitForEnd());
    ASSERT_FALSE(run.wasStopped);
    // Each folder's end is reported; the files it adds lie one level deeper than the folder before.
    std::vector<int> depths;
    for (const QStringList& fresh : std::as_const(run.batches)) {
        for (const QString& path : fresh)
            depths.push_back(depthBelow(path, address));
    }
    // m1 lies at depth 1, m2 and m3 at 2, m4 and m5 at 3, m6 at 4. A depth-first walk would give
    // 1, 2, 3, 4, 2, 3.
    EXPECT_EQ(depths, (std::vector<int> { 1, 2, 2, 3, 3, 4 }));
    // Six folders are listed: d, a, b, aa, bb and aaa. The first five ends say that more is to
    // come, and the last one is the final report.
    EXPECT_EQ(std::count(run.results.begin(), run.results.end(), itemSourceResultMoreToList), 5);
}

TEST_F(fileItemSourceFtpTest, hostileNamesAndALoopingServerCannotMakeAnEndlessSearch)
{
    tavrintest::ftpTestServer server;
    ASSERT_TRUE(server.writeFile(QStringLiteral("d/x/hit.cbz"), "data"));
    // A real tree deeper than the search goes: a file in each of 70 nested folders.
    QString deep = QStringLiteral("deep");
    for (int level = 1; level <= 70; ++level) {
        deep += QStringLiteral("/l%1").arg(level);
        ASSERT_TRUE(server.writeFile(deep + QStringLiteral("/hit %1.cbz").arg(level), "data"));
    }
    ASSERT_TRUE(server.makeFolder(QStringLiteral("evil")));
    // The link points to its own folder, so d/loop shows d again, and d/loop/loop/x/hit.cbz is one
    // more path to the same file.
    ASSERT_EQ(::symlink(".", QFile::encodeName(server.rootPath() + QStringLiteral("/d/loop")).constData()), 0);
    QTemporaryFile canned;
    ASSERT_TRUE(canned.open());
    // The two bad names, one with "../" and one with a slash inside, both hold the search word.
    // They would turn up in the result if they were accepted, so the single expected hit shows
    // that they are dropped.
    canned.write("drwxr-xr-x 2 u g 4096 Jan 01 2020 .\r\n"
                 "drwxr-xr-x 2 u g 4096 Jan 01 2020 ..\r\n"
                 "-rw-r--r-- 1 u g 10 Jan 01 2020 ../escape hit.cbz\r\n"
                 "drwxr-xr-x 2 u g 4096 Jan 01 2020 sub/hit dir\r\n"
                 "-rw-r--r-- 1 u g 10 Jan 01 2020 good hit.cbz\r\n");
    // Closing writes the buffer out. The file itself stays on disk until canned is destroyed, so
    // the server can read it by name.
    canned.close();
    ASSERT_TRUE(server.start(login() << QStringLiteral("--links-as-folders") << QStringLiteral("--canned-list")
                                     << (QStringLiteral("/evil=") + canned.fileName())));
    ftpSearchPair pair(0, 1);
    ftpSourceBrowser browser;

    const QString evil = server.url(QStringLiteral("evil"));
    ftpRun names(browser, evil, QStringLiteral("hit"));
    ASSERT_TRUE(names.waitForEnd());
    EXPECT_FALSE(names.wasStopped);
    EXPECT_EQ(names.relativePaths(evil), QStringList { "good hit.cbz" });

    const QString address = server.url(QStringLiteral("d"));
    ftpRun loop(browser, address, QStringLiteral("hit"));
    ASSERT_TRUE(loop.waitForEnd(180000));
    EXPECT_FALSE(loop.wasStopped);
    // The kernel gives up resolving the link chain after some 40 levels; the run still ends normally.
    for (const QString& path : loop.relativePaths(address)) {
        EXPECT_TRUE(path.endsWith(QStringLiteral("x/hit.cbz"))) << path.toStdString();
        // The count includes the file name, hence one more than the folder limit.
        EXPECT_LE(depthBelow(path, QString()), itemSourceMaxFtpDepth + 1);
    }
    // More than one path means that the link was followed at least once, so the checks above were
    // not met by the plain file alone.
    EXPECT_GT(loop.relativePaths(address).size(), 1);

    const QString top = server.url(QStringLiteral("deep"));
    ftpRun nested(browser, top, QStringLiteral("hit"));
    ASSERT_TRUE(nested.waitForEnd(180000));
    EXPECT_FALSE(nested.wasStopped);
    int deepest = 0;
    for (const QString& path : nested.relativePaths(top))
        deepest = std::max(deepest, depthBelow(path, QString()));
    // The deepest hit is "hit 64.cbz" below l1 to l64: 64 folders and the file name make 65 parts.
    // Folders l65 to l70 are not listed, which leaves one hit for each of 64 levels.
    EXPECT_EQ(deepest, itemSourceMaxFtpDepth + 1) << "the search lists 64 levels of folders and no deeper";
    EXPECT_EQ(nested.source->numberOfItems(), itemSourceMaxFtpDepth);
}

TEST_F(fileItemSourceFtpTest, aRefusedLoginFailsTheRunAsAnFtpFailureNotAnEmptyFolder)
{
    tavrintest::ftpTestServer server;
    ASSERT_TRUE(server.writeFile(QStringLiteral("a.cbz"), "data"));
    // The run logs in with "pw".
    ASSERT_TRUE(server.start(
        { QStringLiteral("--user"), QStringLiteral("tester"), QStringLiteral("--password"), QStringLiteral("other") }));
    ftpSourceBrowser browser;
    ftpRun run(browser, server.url(QString()), QString());
    ASSERT_TRUE(run.waitForEnd(120000));
    // The list is empty here too, so the stop flag and the failure code are what tell a refused
    // login from an empty folder.
    EXPECT_TRUE(run.wasStopped);
    EXPECT_EQ(run.failureCode, itemSourceFailureFtp);
    EXPECT_TRUE(run.source->sourceArray()->empty());
}

TEST_F(fileItemSourceFtpTest, aServerThatGoesAwayMidSearchEndsTheRun)
{
    // Starts from the current timing, so the fields not named here keep their values. It is set
    // before the run creates its client.
    ftpTiming timing = ftpTiming::current();
    timing.connectionLost = 2;
    timing.retryDelay = 0.1;
    timing.stalledStream = 2;
    ftpTiming::setCurrent(timing);
    tavrintest::ftpTestServer server;
    // Thirty branches of two levels make 61 folders with d itself, which leaves plenty to list
    // after the first report.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(server.writeFile(QStringLiteral("d/f%1/g/hit %1.cbz").arg(i), "data"));
    ASSERT_TRUE(server.start(login()));
    ftpSearchPair pair(0, 1);
    ftpSourceBrowser browser;
    ftpRun run(browser, server.url(QStringLiteral("d")), QStringLiteral("hit"));
    // Waits for the first recorded report, so the server stops after the search has begun. The
    // callback may be adding to results at the same moment, so the check takes the lock.
    ASSERT_TRUE(tavrintest::waitUntil([&] {
        std::lock_guard lock(run.mutex);
        return !run.results.empty();
    }));
    server.stop();
    // Asks just that the run ends, finished or stopped. A timeout here does not leave the test, so
    // the timing is still reset below.
    EXPECT_TRUE(run.waitForEnd(180000));
    ftpTiming::reset();
}

} // namespace
