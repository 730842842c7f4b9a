/*
 * Lets the access service run without asking the system, by answering its permission, bookmark,
 * scoped-access and file-chooser calls from memory. SandboxFakes puts the fakes in place as the
 * shared instances and builds services that save their grants in a store over in-memory defaults.
 * A test sets the answers first, then calls a service, and afterwards reads the log, the grants or
 * the chooser's counters.
 */
#pragma once

// Recording fakes of the platform pieces behind the access service, shared by the app and item tests.

#include "access/AppSandboxFileAccess.h"
#include "access/AppSandboxFileAccessPersist.h"
#include "platform/Bookmark.h"
#include "platform/FileChooser.h"
#include "platform/MainThread.h"
#include "platform/PermissionTester.h"
#include "platform/ScopedAccess.h"
#include "platform/UserDefaults.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace sandboxfakes {

// Answers YES only for the (path, level) pairs it was given.
class FakePermissionTester final : public platform::PermissionTester {
public:
    // Levels are matched exactly and do not imply each other: allowing level 1 (writable) leaves
    // the readable answer at false, so a test allows each level it needs.
    void allow(const QString& path, int level)
    {
        QMutexLocker lock(&m_mutex);
        m_allowed.insert(key(path, level));
    }
    bool isReadableFileAtPath(const QString& path) override { return check(path, 0); }
    bool isWritableFileAtPath(const QString& path) override { return check(path, 1); }
    bool isDeletableFileAtPath(const QString& path) override { return check(path, 2); }

private:
    // The level goes in front, so "/a" at level 1 is kept as "1:/a" and a colon inside the path
    // cannot confuse two entries.
    static QString key(const QString& path, int level) { return QString::number(level) + QLatin1Char(':') + path; }
    bool check(const QString& path, int level)
    {
        QMutexLocker lock(&m_mutex);
        return m_allowed.contains(key(path, level));
    }
    QMutex m_mutex;
    QSet<QString> m_allowed;
};

// Bookmarks as "fake:<n>:<path>"; each path resolves as its state says. Creating one renews the path.
class FakeBookmark final : public platform::Bookmark {
public:
    // A path that was never set counts as resolves. A stale path still comes back, but flagged;
    // dead and cannotCreate both resolve to nothing, and cannotCreate also refuses to make new
    // data.
    enum State { resolves, stale, dead, cannotCreate };

    void setState(const QString& path, State state)
    {
        QMutexLocker lock(&m_mutex);
        m_states.insert(path, state);
    }
    QByteArray bookmarkDataForPath(const QString& path) override
    {
        QMutexLocker lock(&m_mutex);
        if (m_states.value(path, resolves) == cannotCreate)
            return QByteArray();
        // The state belongs to the path and not to one bookmark, so older data for the same path
        // resolves again too.
        m_states.insert(path, resolves);
        // The running number makes two bookmarks of one path differ, so a test can tell a renewed
        // one from the first.
        return "fake:" + QByteArray::number(++m_made) + ":" + path.toUtf8();
    }
    platform::BookmarkResolution resolveBookmarkData(const QByteArray& data) override
    {
        QMutexLocker lock(&m_mutex);
        const QList<QByteArray> parts = data.split(':');
        if (parts.size() < 3 || parts.first() != "fake")
            return {};
        // The path may hold colons itself, so it is cut by offset and not taken from the parts: in
        // "fake:12:/a:b" the offset is 4 + 2 + 2 = 8, which leaves "/a:b".
        const QString path = QString::fromUtf8(data.mid(parts.at(0).size() + parts.at(1).size() + 2));
        switch (m_states.value(path, resolves)) {
        case resolves:
            return { path, false };
        case stale:
            return { path, true };
        default:
            return {};
        }
    }

private:
    QMutex m_mutex;
    QHash<QString, State> m_states;
    int m_made = 0;
};

// Keeps starts and stops in one list in call order, so a test can check that they pair up.
// Starting succeeds for every URL.
class RecordingScopedAccess final : public platform::ScopedAccess {
public:
    bool startAccessingSecurityScopedResource(const QUrl& url) override
    {
        record(QStringLiteral("start ") + url.toLocalFile());
        return true;
    }
    void stopAccessingSecurityScopedResource(const QUrl& url) override
    {
        record(QStringLiteral("stop ") + url.toLocalFile());
    }
    QStringList log()
    {
        QMutexLocker lock(&m_mutex);
        return m_log;
    }

private:
    void record(const QString& line)
    {
        QMutexLocker lock(&m_mutex);
        m_log.append(line);
    }
    QMutex m_mutex;
    QStringList m_log;
};

// Answers with answer(request) (null = cancel) and records what it was shown.
class FakeChooser final : public platform::FileChooser {
public:
    std::function<QString(const platform::FileChooserRequest&)> answer;
    std::atomic<int> calls { 0 };
    // Never reset here, so one call off the main thread stays visible through later calls.
    std::atomic<bool> ranOffMainThread { false };
    platform::FileChooserRequest lastRequest;

    QString choose(const platform::FileChooserRequest& request) override
    {
        ++calls;
        if (!platform::isMainThread())
            ranOffMainThread = true;
        lastRequest = request;
        return answer ? answer(request) : QString();
    }
};

// Installs the fakes and an in-memory grant store for one test, and restores the system's pieces.
class SandboxFakes {
public:
    // With fakeBookmarks false the shared bookmark is left alone, for tests that need real folders
    // to resolve.
    SandboxFakes(bool fakeBookmarks = true)
        : defaults(platform::UserDefaults::inMemory())
        , store(std::make_shared<AppSandboxFileAccessPersist>(defaults.get()))
    {
        platform::PermissionTester::setShared(tester);
        platform::ScopedAccess::setShared(access);
        platform::FileChooser::setShared(chooser);
        if (fakeBookmarks)
            platform::Bookmark::setShared(bookmark);
        // The factory captures this object, so the destructor has to take it out before the
        // members go.
        AppSandboxFileAccess::setFileAccessFactory([this] { return service(); });
    }
    ~SandboxFakes()
    {
        AppSandboxFileAccess::setFileAccessFactory(nullptr);
        platform::PermissionTester::setShared(nullptr);
        platform::ScopedAccess::setShared(nullptr);
        platform::FileChooser::setShared(nullptr);
        platform::Bookmark::setShared(nullptr);
    }

    std::shared_ptr<AppSandboxFileAccess> service()
    {
        // Each call gives a fresh service over the same store, so a grant saved through one is
        // there for the next.
        auto s = std::make_shared<AppSandboxFileAccess>();
        s->setBookmarkPersistanceDelegate(store);
        return s;
    }
    QVariantMap grants() const { return defaults->dictionaryForKey(QStringLiteral("secureBookmarks")); }
    void storeGrant(const QString& path)
    {
        // Making the bookmark resets the path to resolves, so set stale or dead after this call,
        // not before. The fake bookmark is used even when it was not installed as the shared one.
        store->setBookmarkData(bookmark->bookmarkDataForPath(path), QUrl::fromLocalFile(path));
    }

    std::shared_ptr<FakePermissionTester> tester = std::make_shared<FakePermissionTester>();
    std::shared_ptr<FakeBookmark> bookmark = std::make_shared<FakeBookmark>();
    std::shared_ptr<RecordingScopedAccess> access = std::make_shared<RecordingScopedAccess>();
    std::shared_ptr<FakeChooser> chooser = std::make_shared<FakeChooser>();
    // Declared before store, which is built from a raw pointer to it: members are built in this
    // order and destroyed in reverse.
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<AppSandboxFileAccessPersist> store;
};

} // namespace sandboxfakes
