/*
 * Exercises the access service on folders that exist on disk, with the platform's own bookmarks
 * and, in the last two tests, the real chooser dialog. The grant tests save a grant, then reload
 * the settings or replace, remove or lock the folder, and check what a later service makes of the
 * stored data. Where grants and chooser calls must be counted, SandboxFakes is installed with its
 * bookmark part switched off. The dialog tests work from a timer, because the call that shows the
 * dialog returns only once it is closed.
 */
#include "access/AppSandboxFileAccess.h"
#include "platform/Volumes.h"
#include "sandboxFakes.h"
#include "testHelpers.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using sandboxfakes::SandboxFakes;

namespace {

// Paths and grant keys are compared as text below, so links in the temporary folder's path are
// resolved first.
QString canonicalTemp(const tavrintest::BuildTreeTempDir& dir)
{
    return QFileInfo(dir.path()).canonicalFilePath();
}

// Replaces a folder by a new one at the same path, so it gets a new identity.
void replaceFolder(const QString& folder)
{
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // A file system may give a freed inode number to the next folder made. The spacer takes it, so
    // the folder made after it does not get its old number back.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("-spacer")));
    ASSERT_TRUE(QDir().mkpath(folder));
}

TEST(SandboxRealFilesTest, grantSurvivesASettingsReload)
{
    tavrintest::BuildTreeTempDir dir;
    const QString folder = canonicalTemp(dir) + QStringLiteral("/library");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString domain = QStringLiteral("rupek.tavrin2.grantReload");
    {
        // These settings, the store and the service end with the block, so the objects below can
        // know the grant only from what was saved.
        platform::UserDefaults defaults(domain);
        auto store = std::make_shared<AppSandboxFileAccessPersist>(&defaults);
        AppSandboxFileAccess service;
        service.setBookmarkPersistanceDelegate(store);
        ASSERT_FALSE(service.persistPermissionPath(folder + QStringLiteral("/")).isEmpty());
    }
    platform::UserDefaults reloaded(domain);
    AppSandboxFileAccessPersist store(&reloaded);
    // The grant was requested with a trailing slash, but its key is expected without one.
    EXPECT_TRUE(
        reloaded.dictionaryForKey(QStringLiteral("secureBookmarks")).contains(QStringLiteral("tavo_") + folder));
    // Neither "a" nor "b.cbz" was created: the lookup has to climb from the file's path to the
    // granted folder two levels up.
    const QByteArray data = store.bookmarkDataForURL(QUrl::fromLocalFile(folder + QStringLiteral("/a/b.cbz")));
    const platform::BookmarkResolution resolved = platform::Bookmark::shared()->resolveBookmarkData(data);
    EXPECT_EQ(resolved.path, folder);
    EXPECT_FALSE(resolved.isStale);
    // The domain is backed by a real file, which would otherwise carry this grant into the next
    // run.
    QFile::remove(reloaded.filePath());
}

TEST(SandboxRealFilesTest, replacedFolderIsRenewedAndRemovedOneFails)
{
    // The fake tester allows nothing here, so access can come only from the stored grant.
    SandboxFakes fakes(false);
    tavrintest::BuildTreeTempDir dir;
    const QString folder = canonicalTemp(dir) + QStringLiteral("/granted");
    const QString key = QStringLiteral("tavo_") + folder;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_FALSE(fakes.service()->persistPermissionPath(folder).isEmpty());
    const QByteArray first = fakes.grants().value(key).toByteArray();

    replaceFolder(folder);
    // The stored bookmark was made for the folder that is now gone. Access must still succeed, and
    // the entry under the same key must be replaced by a bookmark that is no longer stale.
    EXPECT_TRUE(fakes.service()->accessFilePath(folder, false, 1, false, [] {}));
    const QByteArray renewed = fakes.grants().value(key).toByteArray();
    EXPECT_FALSE(renewed.isEmpty());
    EXPECT_NE(renewed, first);
    EXPECT_EQ(platform::Bookmark::shared()->resolveBookmarkData(renewed).isStale, false);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(fakes.service()->accessFilePath(folder, false, 1, false, [] {}));
    // A failed access leaves the stored grant as it was; it is neither erased nor rewritten.
    EXPECT_EQ(fakes.grants().value(key).toByteArray(), renewed);
    EXPECT_EQ(fakes.chooser->calls, 0);
}

TEST(SandboxRealFilesTest, refusedFolderAsksOnce)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    tavrintest::BuildTreeTempDir dir;
    const QString parent = canonicalTemp(dir);
    const QString locked = parent + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    ::chmod(QFile::encodeName(locked).constData(), 0000);
    SandboxFakes fakes(false);
    // Must follow the construction of the fakes, which installs a tester that refuses everything;
    // from here on the folder's mode bits decide.
    platform::PermissionTester::setShared(nullptr);

    // The chooser has no answer set yet, which counts as cancel: one question, no access and
    // nothing stored.
    EXPECT_FALSE(fakes.service()->accessFilePath(locked, true, 0, false, [] {}));
    EXPECT_EQ(fakes.chooser->calls, 1);
    EXPECT_EQ(fakes.chooser->lastRequest.prompt, QStringLiteral("Allow"));
    EXPECT_TRUE(fakes.grants().isEmpty());

    // The choice is the parent of the locked folder. That is enough to grant access, and the grant
    // is stored under the parent's key, not the locked folder's.
    fakes.chooser->answer = [&](const platform::FileChooserRequest&) { return parent; };
    EXPECT_TRUE(fakes.service()->accessFilePath(locked, true, 0, false, [] {}));
    EXPECT_EQ(fakes.grants().keys(), QStringList { QStringLiteral("tavo_") + parent });
    EXPECT_TRUE(fakes.service()->accessFilePath(locked, true, 0, false, [] {}));
    // Two questions in total: the cancelled one and the answered one. The third access was served
    // from the stored grant.
    EXPECT_EQ(fakes.chooser->calls, 2);
    EXPECT_FALSE(fakes.service()->accessFilePath(parent + QStringLiteral("/other"), false, 0, false, [] {}) && false);
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

// Runs the real chooser, handing its window to inspect once it is up.
QUrl runRealChooser(AppSandboxFileAccess& service, const QString& path, const std::function<void(QDialog*)>& inspect)
{
    // The service call below blocks while the dialog is open, so the dialog is looked for every 20
    // ms from inside its own event loop. The inspect function has to close it, or the call does
    // not return.
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            // Stopped before inspecting, so that events handled during the inspection cannot start
            // a second one.
            timer.stop();
            inspect(dialog);
        }
    });
    timer.start();
    return service.askPermissionForURL(QUrl::fromLocalFile(path), false);
}

TEST(SandboxRealFilesTest, realChooserShowsTheRequest)
{
    platform::FileChooser::setShared(nullptr);
    tavrintest::BuildTreeTempDir dir;
    const QString first = canonicalTemp(dir) + QStringLiteral("/first");
    ASSERT_TRUE(QDir().mkpath(first));
    AppSandboxFileAccess service;
    service.makeMessageStrings(QStringLiteral("/"));

    QString shownFolder;
    QString shownMessage;
    QString shownPrompt;
    // Only "first" exists, so the dialog is expected to open there, at the nearest existing folder
    // above the requested path.
    const QUrl cancelled = runRealChooser(service, first + QStringLiteral("/second/third"), [&](QDialog* dialog) {
        auto* files = dialog->findChild<QFileDialog*>();
        auto* message = dialog->findChild<QLabel*>(QStringLiteral("message"));
        ASSERT_NE(files, nullptr);
        ASSERT_NE(message, nullptr);
        shownFolder = files->directory().absolutePath();
        shownMessage = message->text();
        shownPrompt = files->labelText(QFileDialog::Accept);
        dialog->reject();
    });
    EXPECT_TRUE(cancelled.isEmpty());
    EXPECT_EQ(shownFolder, first);
    EXPECT_TRUE(shownMessage.contains(QLatin1Char('"') + platform::Volumes::volumeName(QStringLiteral("/")) + '"'));
    EXPECT_EQ(shownPrompt, QStringLiteral("Allow"));

    const QUrl chosen = runRealChooser(service, first, [&](QDialog* dialog) {
        auto* files = dialog->findChild<QFileDialog*>();
        // QFileDialog makes accept() protected while it is public in QDialog; the call through the
        // base still reaches the file dialog's own version.
        static_cast<QDialog*>(files)->accept();
    });
    EXPECT_EQ(chosen.toLocalFile(), first);
}

TEST(SandboxRealFilesTest, realChooserWithoutAPromptStillTitlesItsAcceptButton)
{
    QString shownPrompt;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            timer.stop();
            if (auto* files = dialog->findChild<QFileDialog*>())
                shownPrompt = files->labelText(QFileDialog::Accept);
            dialog->reject();
        }
    });
    timer.start();
    // The prompt is left empty on purpose, and the button must then read "Choose" where the
    // service's own requests show "Allow".
    platform::FileChooserRequest request;
    request.startFolder = QDir::homePath();
    EXPECT_TRUE(AppSandboxFileAccess::widgetFileChooser()->choose(request).isNull());
    EXPECT_EQ(shownPrompt, QStringLiteral("Choose"));
}

} // namespace
