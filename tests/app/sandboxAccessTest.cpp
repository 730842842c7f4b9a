#include "access/AppSandboxFileAccess.h"
#include "platform/Volumes.h"
#include "sandboxFakes.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using sandboxfakes::FakeBookmark;
using sandboxfakes::SandboxFakes;

namespace {

const QString base = QStringLiteral("/nonexistent-tavrin-grants");

QString at(const char* rest)
{
    return base + QString::fromUtf8(rest);
}

// What one request did.
struct Outcome {
    bool result = false;
    bool plainAccess = false;
    QString grantedPath;
    int prompts = 0;
    QStringList accessLog;
    QVariantMap grants;
};

Outcome runRequest(SandboxFakes& fakes, const QString& path, bool mayAsk, int level)
{
    Outcome out;
    bool ran = false;
    out.result = fakes.service()->accessFilePath(path, mayAsk, level, false, [&] { ran = true; });
    EXPECT_EQ(ran, out.result);
    fakes.service()->requestAccessPermissionsForFileURL(
        QUrl::fromLocalFile(path), false, level, false, [&](const QUrl& url, const QByteArray&, bool plain) {
            out.plainAccess = plain;
            out.grantedPath = url.toLocalFile();
        });
    out.prompts = fakes.chooser->calls;
    out.accessLog = fakes.access->log();
    out.grants = fakes.grants();
    return out;
}

TEST(SandboxAccessTest, readablePathRunsWithoutGrantOrStore)
{
    SandboxFakes fakes;
    fakes.tester->allow(at("/doc.cbz"), 0);
    const Outcome out = runRequest(fakes, at("/doc.cbz"), true, 0);
    EXPECT_TRUE(out.result);
    EXPECT_TRUE(out.plainAccess);
    EXPECT_TRUE(out.accessLog.isEmpty());
    EXPECT_TRUE(out.grants.isEmpty());
    EXPECT_EQ(out.prompts, 0);
}

TEST(SandboxAccessTest, storedGrantsServeWithoutAsking)
{
    struct Case {
        const char* name;
        QString grantFor;
        QString request;
        int level;
        QString servedBy;
    };
    const Case cases[] = {
        { "parent grant for a read-only file", at("/parent"), at("/parent/file.cbz"), 1, at("/parent") },
        { "root grant serves every path", QStringLiteral("/"), at("/x/y/z.cbz"), 1, QStringLiteral("/") },
        { "final slash, same entry", at("/folder"), at("/folder/"), 1, at("/folder") },
        { "dotted path is standardised", at("/folder"), at("/other/../folder/./a"), 2, at("/folder") },
        { "level without a plain test", at("/folder"), at("/folder/a"), 9, at("/folder") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SandboxFakes fakes;
        fakes.tester->allow(c.request, 0);
        fakes.storeGrant(c.grantFor);
        const Outcome out = runRequest(fakes, c.request, true, c.level);
        EXPECT_TRUE(out.result);
        EXPECT_FALSE(out.plainAccess);
        EXPECT_EQ(out.grantedPath, c.servedBy);
        EXPECT_EQ(out.accessLog, (QStringList { "start " + c.servedBy, "stop " + c.servedBy }));
        EXPECT_EQ(out.prompts, 0);
    }
}

TEST(SandboxAccessTest, keysDropTheFinalSlash)
{
    EXPECT_EQ(AppSandboxFileAccessPersist::keyForBookmarkDataForURL(QUrl::fromLocalFile(QStringLiteral("/a/b/"))),
        QStringLiteral("tavo_/a/b"));
    EXPECT_EQ(AppSandboxFileAccessPersist::keyForBookmarkDataForURL(QUrl::fromLocalFile(QStringLiteral("/"))),
        QStringLiteral("tavo_/"));
}

TEST(SandboxAccessTest, askingFlagDecidesThePrompt)
{
    struct Case {
        const char* name;
        bool mayAsk;
        QString choose; // null: cancel
        bool result;
        int prompts;
        QString storedKey; // null: nothing stored
    };
    const Case cases[] = {
        { "may not ask", false, QString(), false, 0, QString() },
        { "user cancels", true, QString(), false, 1, QString() },
        { "user allows the item", true, at("/a/b/item.cbz"), true, 1, QStringLiteral("tavo_") + at("/a/b/item.cbz") },
        { "user chooses a folder above", true, at("/a"), true, 1, QStringLiteral("tavo_") + at("/a") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SandboxFakes fakes;
        fakes.chooser->answer = [&](const platform::FileChooserRequest&) { return c.choose; };
        bool ran = false;
        const bool result
            = fakes.service()->accessFilePath(at("/a/b/item.cbz"), c.mayAsk, 1, false, [&] { ran = true; });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ran, c.result);
        EXPECT_EQ(int(fakes.chooser->calls), c.prompts);
        if (c.storedKey.isNull())
            EXPECT_TRUE(fakes.grants().isEmpty());
        else
            EXPECT_EQ(fakes.grants().keys(), QStringList { c.storedKey });
    }
}

TEST(SandboxAccessTest, folderChosenAboveServesLaterRequests)
{
    SandboxFakes fakes;
    fakes.chooser->answer = [](const platform::FileChooserRequest&) { return at("/lib"); };
    ASSERT_TRUE(fakes.service()->accessFilePath(at("/lib/one/a.cbz"), true, 0, false, [] {}));
    ASSERT_TRUE(fakes.service()->accessFilePath(at("/lib/two/b.cbz"), true, 1, false, [] {}));
    EXPECT_EQ(int(fakes.chooser->calls), 1);
    EXPECT_TRUE(fakes.service()->canAccessBookmarkDataAtPath(at("/lib/three")));
    EXPECT_FALSE(fakes.service()->canAccessBookmarkDataAtPath(at("/elsewhere")));
    EXPECT_FALSE(fakes.service()->canAccessBookmarkDataAtPath(QString()));
}

TEST(SandboxAccessTest, staleGrantIsRenewedWithoutAsking)
{
    SandboxFakes fakes;
    fakes.storeGrant(at("/renewed"));
    const QByteArray before = fakes.grants().value(QStringLiteral("tavo_") + at("/renewed")).toByteArray();
    fakes.bookmark->setState(at("/renewed"), FakeBookmark::stale);
    const Outcome out = runRequest(fakes, at("/renewed"), false, 1);
    EXPECT_TRUE(out.result);
    EXPECT_EQ(out.grantedPath, at("/renewed"));
    const QByteArray after = out.grants.value(QStringLiteral("tavo_") + at("/renewed")).toByteArray();
    EXPECT_FALSE(after.isEmpty());
    EXPECT_NE(after, before);
    EXPECT_EQ(out.prompts, 0);
}

TEST(SandboxAccessTest, deadGrantIsKeptByRequestsAndReplacedByAllowedUrl)
{
    SandboxFakes fakes;
    fakes.storeGrant(at("/gone"));
    const QByteArray dead = fakes.grants().value(QStringLiteral("tavo_") + at("/gone")).toByteArray();
    fakes.bookmark->setState(at("/gone"), FakeBookmark::dead);
    fakes.chooser->answer = [](const platform::FileChooserRequest&) { return at("/gone"); };

    QByteArray handedData;
    ASSERT_TRUE(fakes.service()->requestAccessPermissionsForFileURL(QUrl::fromLocalFile(at("/gone")), true, 1, false,
        [&](const QUrl&, const QByteArray& data, bool) { handedData = data; }));
    EXPECT_EQ(int(fakes.chooser->calls), 1);
    EXPECT_EQ(handedData, dead);
    EXPECT_EQ(fakes.grants().value(QStringLiteral("tavo_") + at("/gone")).toByteArray(), dead);

    const QUrl allowed = fakes.service()->allowedURL(QUrl::fromLocalFile(at("/gone")), true, true, false);
    EXPECT_EQ(allowed.toLocalFile(), at("/gone"));
    EXPECT_EQ(int(fakes.chooser->calls), 2);
    const QByteArray replaced = fakes.grants().value(QStringLiteral("tavo_") + at("/gone")).toByteArray();
    EXPECT_FALSE(replaced.isEmpty());
    EXPECT_NE(replaced, dead);

    // Without the store flag the entry is dropped and nothing new is kept.
    fakes.bookmark->setState(at("/gone"), FakeBookmark::dead);
    EXPECT_FALSE(fakes.service()->allowedURL(QUrl::fromLocalFile(at("/gone")), false, true, false).isEmpty());
    EXPECT_TRUE(fakes.grants().isEmpty());
    EXPECT_TRUE(fakes.service()->allowedURL(QUrl::fromLocalFile(at("/gone")), true, false, false).isEmpty());
}

TEST(SandboxAccessTest, failedBookmarkStillServesThisRequest)
{
    SandboxFakes fakes;
    fakes.bookmark->setState(at("/nobook"), FakeBookmark::cannotCreate);
    fakes.chooser->answer = [](const platform::FileChooserRequest&) { return at("/nobook"); };
    EXPECT_TRUE(fakes.service()->accessFilePath(at("/nobook"), true, 1, false, [] {}));
    EXPECT_TRUE(fakes.grants().isEmpty());
    EXPECT_TRUE(fakes.service()->persistPermissionPath(at("/nobook")).isEmpty());
}

TEST(SandboxAccessTest, throwingBlockStillStopsAccess)
{
    SandboxFakes fakes;
    fakes.storeGrant(at("/t"));
    EXPECT_THROW(
        fakes.service()->accessFilePath(at("/t/a"), false, 1, false, [] { throw std::runtime_error("work failed"); }),
        std::runtime_error);
    EXPECT_EQ(fakes.access->log(), (QStringList { "start " + at("/t"), "stop " + at("/t") }));
}

TEST(SandboxAccessTest, linkedPathIsLookedUpUnderItsTarget)
{
    SandboxFakes fakes;
    tavrintest::BuildTreeTempDir dir;
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/target")));
    ASSERT_TRUE(QFile::link(real + QStringLiteral("/target"), real + QStringLiteral("/link")));
    fakes.storeGrant(real + QStringLiteral("/target"));
    const Outcome out = runRequest(fakes, real + QStringLiteral("/link/page.png"), false, 1);
    EXPECT_TRUE(out.result);
    EXPECT_EQ(out.grantedPath, real + QStringLiteral("/target"));
}

TEST(SandboxAccessTest, chooserTextsAndStartFolder)
{
    SandboxFakes fakes;
    auto service = fakes.service();
    ASSERT_FALSE(service->allowedURL(QUrl::fromLocalFile(QStringLiteral("/tmp/tavrin-missing/a/b")), true, true, false)
                     .isValid());
    EXPECT_EQ(fakes.chooser->lastRequest.startFolder, QStringLiteral("/tmp"));
    EXPECT_TRUE(fakes.chooser->lastRequest.message.contains(QStringLiteral("\"b\"")));
    EXPECT_EQ(fakes.chooser->lastRequest.prompt, QStringLiteral("Allow"));
    service->allowedURL(QUrl::fromLocalFile(at("/x")), true, true, true);
    EXPECT_EQ(fakes.chooser->lastRequest.startFolder, QDir::homePath());

    service->makeMessageStrings(QStringLiteral("/"));
    const QString volume = platform::Volumes::volumeName(QStringLiteral("/"));
    EXPECT_EQ(service->message(),
        QGuiApplication::applicationDisplayName() + QStringLiteral(" needs to access \"") + volume
            + QStringLiteral("\" to continue.\nPlease select \"") + volume
            + QStringLiteral("\" and click Allow to continue."));
    EXPECT_EQ(AppSandboxFileAccess::startFolderForPath(QStringLiteral("/nonexistent-tavrin/a/b"), false),
        QStringLiteral("/"));
}

TEST(SandboxAccessTest, storeDelegateFallsBackToItsOwn)
{
    AppSandboxFileAccess service;
    EXPECT_EQ(service.bookmarkPersistanceDelegate(), service.defaultDelegate());
    {
        // The store only borrows its defaults.
        const std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
        auto other = std::make_shared<AppSandboxFileAccessPersist>(defaults.get());
        service.setBookmarkPersistanceDelegate(other);
        EXPECT_EQ(service.bookmarkPersistanceDelegate(), other);
    }
    EXPECT_EQ(service.bookmarkPersistanceDelegate(), service.defaultDelegate());
    service.setBookmarkPersistanceDelegate(nullptr);
    EXPECT_EQ(service.bookmarkPersistanceDelegate(), service.defaultDelegate());
}

TEST(SandboxAccessTest, workerRequestIsAnsweredOnTheMainThread)
{
    SandboxFakes fakes;
    fakes.chooser->answer = [](const platform::FileChooserRequest&) { return at("/worker"); };
    std::atomic<bool> done { false };
    std::atomic<bool> result { false };
    std::thread worker([&] {
        result = fakes.service()->accessFilePath(at("/worker/a.cbz"), true, 1, false, [] {});
        done = true;
    });
    EXPECT_TRUE(tavrintest::waitUntil([&] { return done.load(); }, 20000));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(int(fakes.chooser->calls), 1);
    EXPECT_FALSE(fakes.chooser->ranOffMainThread);
}

TEST(SandboxAccessTest, concurrentStoresKeepEveryGrant)
{
    SandboxFakes fakes;
    auto work = [&](const QString& prefix) {
        auto service = fakes.service();
        for (int i = 0; i < 500; ++i)
            service->persistPermissionPath(prefix + QString::number(i));
    };
    std::thread a(work, at("/a/"));
    std::thread b(work, at("/b/"));
    a.join();
    b.join();
    EXPECT_EQ(fakes.grants().size(), 1000);
}

TEST(SandboxAccessTest, hostileStoreDataIsNoGrant)
{
    struct Case {
        const char* name;
        QVariant stored;
    };
    const QString key = QStringLiteral("tavo_") + at("/h");
    const Case cases[] = {
        { "store is a string", QStringLiteral("secure") },
        { "entry is a string", QVariantMap { { key, QStringLiteral("x") } } },
        { "entry of 10 MB", QVariantMap { { key, QByteArray(10 * 1024 * 1024, 'b') } } },
        { "truncated plist", QVariantMap { { key, QByteArray("bplist00\xd4\x01\x02", 11) } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SandboxFakes fakes(false);
        fakes.defaults->setObject(c.stored, QStringLiteral("secureBookmarks"));
        EXPECT_FALSE(fakes.service()->accessFilePath(at("/h/a"), false, 1, false, [] {}));
        EXPECT_FALSE(fakes.service()->accessFilePath(at("/h/a"), true, 1, false, [] {}));
        EXPECT_EQ(int(fakes.chooser->calls), 1);
    }
}

} // namespace
