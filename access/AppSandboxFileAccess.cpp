/*
 * Obtains access to a user's path and runs work with it. A request first tries the plain
 * permission test, then a stored grant, which it renews if stale, and at last asks the user
 * through a chooser. accessFilePath and accessFileURL wrap requestAccessPermissionsForFileURL and
 * keep access started around the work; allowedURL only finds the URL. Requests look grants up by
 * link-resolved path in the store that bookmarkPersistanceDelegate returns. The factory is shared
 * by the whole process under a mutex, while message and prompt belong to one service.
 */
#include "access/AppSandboxFileAccess.h"

#include "access/CanAccessAtSourcePaths.h"

#include "platform/Bookmark.h"
#include "platform/FileChooser.h"
#include "platform/PermissionTester.h"
#include "platform/ScopedAccess.h"
#include "platform/Volumes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QVBoxLayout>

namespace {

QMutex& factoryMutex()
{
    static QMutex m;
    return m;
}

std::function<std::shared_ptr<AppSandboxFileAccess>()>& factorySlot()
{
    static std::function<std::shared_ptr<AppSandboxFileAccess>()> f;
    return f;
}

// The link-resolved, standardised path of a file URL; empty for anything else.
QString grantPathOf(const QUrl& url)
{
    if (!url.isLocalFile())
        return QString();
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return QString();
    return platform::Bookmark::resolvingSymlinksInPath(path);
}

// The list of files shown by the chooser; its confirm button takes the selected file or folder,
// or the folder shown when nothing is selected, since a grant may be for either.
class GrantFileDialog final : public QFileDialog {
public:
    explicit GrantFileDialog(QWidget* parent)
        : QFileDialog(parent)
    { }

    QString chosenPath() const { return m_chosen; }

    // Replaces QFileDialog's own accept, which in this file mode would enter a selected folder
    // instead of returning it.
    void accept() override
    {
        const QStringList selected = selectedFiles();
        const QString path = selected.isEmpty() ? directory().absolutePath() : selected.first();
        const QFileInfo info(path);
        // A name typed by hand may not exist; returning here leaves the dialog open for another
        // try.
        if (!info.exists())
            return;
        m_chosen = info.absoluteFilePath();
        QDialog::accept();
    }

private:
    QString m_chosen;
};

// The chooser shown when no other is installed: the message above Qt's own file list.
class WidgetFileChooser final : public platform::FileChooser {
public:
    QString choose(const platform::FileChooserRequest& request) override
    {
        // Widgets need a QApplication. In a console or plain QGuiApplication program nothing is
        // shown, and the empty result reads as a refusal.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return QString();
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("sandboxAccessChooser"));
        dialog.setWindowTitle(QGuiApplication::applicationDisplayName());
        auto* layout = new QVBoxLayout(&dialog);
        auto* message = new QLabel(request.message, &dialog);
        message->setObjectName(QStringLiteral("message"));
        message->setWordWrap(true);
        layout->addWidget(message);

        auto* files = new GrantFileDialog(&dialog);
        // A QFileDialog is a window by default; as a plain widget it takes its place in the layout
        // under the message. The non-native option matters for the same reason, since a system
        // dialog cannot be embedded.
        files->setWindowFlags(Qt::Widget);
        files->setOption(QFileDialog::DontUseNativeDialog, true);
        // Read-only hides the new-folder button; nothing here creates or renames files.
        files->setOption(QFileDialog::ReadOnly, true);
        files->setFileMode(QFileDialog::ExistingFile);
        files->setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot);
        // Qt's own accept button shows only an icon without a title.
        files->setLabelText(QFileDialog::Accept,
            request.prompt.isEmpty() ? QCoreApplication::translate("AppSandboxFileAccess", "Choose") : request.prompt);
        const QFileInfo start(request.startFolder);
        // startFolder may name a file, because startFolderForPath returns the path itself when it
        // exists. Then the file's folder is opened and the file is preselected.
        if (start.isDir()) {
            files->setDirectory(start.absoluteFilePath());
        } else {
            files->setDirectory(start.absolutePath());
            files->selectFile(start.fileName());
        }
        layout->addWidget(files);
        QObject::connect(files, &QDialog::finished, &dialog, &QDialog::done);

        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.raise();
        dialog.activateWindow();
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        return files->chosenPath();
    }
};

// Stops started access when the work block ends, also by an exception.
class AccessGuard {
public:
    // Starting in the constructor and stopping in the destructor keeps the pair balanced. The
    // guard holds its own reference and URL copy, so the stop uses the same object and URL as the
    // start.
    AccessGuard(std::shared_ptr<platform::ScopedAccess> access, QUrl url)
        : m_access(std::move(access))
        , m_url(std::move(url))
    {
        m_access->startAccessingSecurityScopedResource(m_url);
    }
    ~AccessGuard() { m_access->stopAccessingSecurityScopedResource(m_url); }
    AccessGuard(const AccessGuard&) = delete;
    AccessGuard& operator=(const AccessGuard&) = delete;

private:
    std::shared_ptr<platform::ScopedAccess> m_access;
    QUrl m_url;
};

} // namespace

AppSandboxFileAccess::AppSandboxFileAccess()
    : m_defaultDelegate(std::make_shared<AppSandboxFileAccessPersist>())
{ }

AppSandboxFileAccess::~AppSandboxFileAccess() = default;

std::shared_ptr<AppSandboxFileAccess> AppSandboxFileAccess::fileAccess()
{
    std::function<std::shared_ptr<AppSandboxFileAccess>()> factory;
    {
        // The lock covers only the copy. The factory runs outside it, so it may itself call
        // setFileAccessFactory without a deadlock.
        QMutexLocker lock(&factoryMutex());
        factory = factorySlot();
    }
    if (factory) {
        if (std::shared_ptr<AppSandboxFileAccess> made = factory())
            return made;
    }
    return std::make_shared<AppSandboxFileAccess>();
}

void AppSandboxFileAccess::setFileAccessFactory(std::function<std::shared_ptr<AppSandboxFileAccess>()> factory)
{
    QMutexLocker lock(&factoryMutex());
    factorySlot() = std::move(factory);
}

std::shared_ptr<AppSandboxFileAccessProtocol> AppSandboxFileAccess::bookmarkPersistanceDelegate() const
{
    // The weak pointer does not keep the caller's store alive. Once its owner drops it, lookups
    // move to the default store without notice.
    if (std::shared_ptr<AppSandboxFileAccessProtocol> delegate = m_bookmarkPersistanceDelegate.lock())
        return delegate;
    return m_defaultDelegate;
}

void AppSandboxFileAccess::setBookmarkPersistanceDelegate(const std::shared_ptr<AppSandboxFileAccessProtocol>& delegate)
{
    m_bookmarkPersistanceDelegate = delegate;
}

bool AppSandboxFileAccess::accessFilePath(
    const QString& path, bool persistPermission, int permission, bool useDefault, const std::function<void()>& block)
{
    if (path.isEmpty())
        return false;
    return accessFileURL(QUrl::fromLocalFile(path), persistPermission, permission, useDefault, block);
}

bool AppSandboxFileAccess::accessFileURL(
    const QUrl& url, bool persistPermission, int permission, bool useDefault, const std::function<void()>& block)
{
    return requestAccessPermissionsForFileURL(
        url, persistPermission, permission, useDefault, [&block](const QUrl& allowed, const QByteArray&, bool plain) {
            if (plain) {
                if (block)
                    block();
                return;
            }
            // The guard outlives the call to block, so access stays started for all of it.
            AccessGuard guard(platform::ScopedAccess::shared(), allowed);
            if (block)
                block();
        });
}

bool AppSandboxFileAccess::requestAccessPermissionsForFileURL(
    const QUrl& url, bool persistPermission, int permission, bool useDefault, const GrantBlock& block)
{
    // An empty or non-file URL names nothing a grant could cover (it would match the root's grant).
    const QString rawPath = url.isLocalFile() ? url.toLocalFile() : QString();
    if (rawPath.isEmpty())
        return false;
    // The range check lets a caller bypass the plain test: with 0, 1 or 2 it runs, with -1 or 3
    // the search goes straight to the stored grants. The test gets the path as given, before links
    // are resolved.
    if (permission >= readPermission && permission <= deletePermission
        && platform::PermissionTester::shared()->passes(rawPath, permission)) {
        if (block)
            block(QUrl(), QByteArray(), true);
        return true;
    }

    const QString path = grantPathOf(url);
    const QUrl target = QUrl::fromLocalFile(path);
    const std::shared_ptr<AppSandboxFileAccessProtocol> store = bookmarkPersistanceDelegate();
    // These two are filled apart. A usable grant sets both; a stale one that cannot be renewed
    // leaves both empty, so the user may be asked and the answer stored; one that does not resolve
    // sets only dataInHand, which keeps the answer from being stored.
    QByteArray dataInHand;
    QUrl answer;
    const QByteArray found = store->bookmarkDataForURL(target);
    if (!found.isEmpty()) {
        const platform::BookmarkResolution resolved = platform::Bookmark::shared()->resolveBookmarkData(found);
        if (resolved.isStale) {
            // Has to come before persistPermissionURL, which returns stored data when it finds any
            // rather than making new data.
            store->clearBookmarkDataForURL(target);
            if (!resolved.path.isEmpty()) {
                const QUrl renewedUrl = QUrl::fromLocalFile(resolved.path);
                const QByteArray renewed = persistPermissionURL(renewedUrl);
                if (!renewed.isEmpty()) {
                    answer = renewedUrl;
                    dataInHand = renewed;
                }
            }
        } else if (!resolved.path.isEmpty()) {
            // The grant may belong to a folder above target, so block can receive that folder's
            // URL instead of the one asked for.
            answer = QUrl::fromLocalFile(resolved.path);
            dataInHand = found;
        } else {
            // A grant that no longer resolves stays stored; what the user gives now is used once.
            dataInHand = found;
        }
    }

    if (answer.isEmpty()) {
        if (!persistPermission)
            return false;
        // Fills the message and prompt that askPermissionForURL reads, replacing anything set
        // through setMessage or setPrompt.
        makeMessageStrings(path);
        const QUrl chosen = askPermissionForURL(target, useDefault);
        if (chosen.isEmpty())
            return false;
        // If this fails the data stays empty but the user's choice is still used, so block must
        // accept empty data together with a URL.
        if (dataInHand.isEmpty())
            dataInHand = persistPermissionURL(chosen);
        answer = chosen;
    }
    if (block)
        block(answer, dataInHand, false);
    return true;
}

// Works like requestAccessPermissionsForFileURL without the plain test and without running
// anything. The two permission flags are independent: the user may be asked and the answer
// returned without being stored.
QUrl AppSandboxFileAccess::allowedURL(const QUrl& url, bool persistPermission, bool askPermission, bool useDefault)
{
    const QString path = grantPathOf(url);
    if (path.isEmpty())
        return QUrl();
    const QUrl target = QUrl::fromLocalFile(path);
    const std::shared_ptr<AppSandboxFileAccessProtocol> store = bookmarkPersistanceDelegate();
    const QByteArray found = store->bookmarkDataForURL(target);
    if (!found.isEmpty()) {
        const platform::BookmarkResolution resolved = platform::Bookmark::shared()->resolveBookmarkData(found);
        // Unlike requestAccessPermissionsForFileURL, this treats a grant that does not resolve
        // like a stale one and clears it under target's key.
        if (resolved.isStale || resolved.path.isEmpty()) {
            store->clearBookmarkDataForURL(target);
            if (!resolved.path.isEmpty()) {
                const QUrl renewedUrl = QUrl::fromLocalFile(resolved.path);
                if (!persistPermissionURL(renewedUrl).isEmpty())
                    return renewedUrl;
            }
        } else {
            return QUrl::fromLocalFile(resolved.path);
        }
    }
    if (!askPermission)
        return QUrl();
    makeMessageStrings(path);
    const QUrl chosen = askPermissionForURL(target, useDefault);
    if (chosen.isEmpty())
        return QUrl();
    if (persistPermission)
        persistPermissionURL(chosen);
    return chosen;
}

QByteArray AppSandboxFileAccess::persistPermissionURL(const QUrl& url)
{
    // Stored under the resolved path, the form every lookup uses.
    const QString path = grantPathOf(url);
    if (path.isEmpty())
        return QByteArray();
    const QUrl target = QUrl::fromLocalFile(path);
    const std::shared_ptr<AppSandboxFileAccessProtocol> store = bookmarkPersistanceDelegate();
    // The lookup also finds grants of folders above, so with one stored for /a, a call for /a/b
    // returns that data and adds no second entry.
    const QByteArray stored = store->bookmarkDataForURL(target);
    if (!stored.isEmpty())
        return stored;
    const QByteArray data = platform::Bookmark::shared()->bookmarkDataForPath(path);
    if (data.isEmpty())
        return QByteArray();
    store->setBookmarkData(data, target);
    return data;
}

QByteArray AppSandboxFileAccess::persistPermissionPath(const QString& path)
{
    if (path.isEmpty())
        return QByteArray();
    return persistPermissionURL(QUrl::fromLocalFile(path));
}

bool AppSandboxFileAccess::canAccessBookmarkDataAtPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    return !bookmarkPersistanceDelegate()->bookmarkDataForURL(QUrl::fromLocalFile(path)).isEmpty();
}

bool AppSandboxFileAccess::canAccessBookmarkDataAtURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    return canAccessBookmarkDataAtPath(url.toLocalFile());
}

QString AppSandboxFileAccess::startFolderForPath(const QString& path, bool useDefault)
{
    if (useDefault)
        return QDir::homePath();
    QString folder = path;
    // Climbs until something exists. If only /a exists, /a/b/c goes to /a/b and then /a; a missing
    // /a has its slash at 0 and becomes /, whose size of 1 ends the loop. A path without a slash
    // that does not exist also ends at /.
    while (folder.size() >= 2 && !QFileInfo::exists(folder)) {
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
    }
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

std::shared_ptr<platform::FileChooser> AppSandboxFileAccess::widgetFileChooser()
{
    return std::make_shared<WidgetFileChooser>();
}

QUrl AppSandboxFileAccess::askPermissionForURL(const QUrl& url, bool useDefault)
{
    platform::FileChooserRequest request;
    request.message = m_message;
    request.prompt = m_prompt;
    request.startFolder = startFolderForPath(url.toLocalFile(), useDefault);
    std::shared_ptr<platform::FileChooser> chooser = platform::FileChooser::shared();
    if (!chooser)
        chooser = std::make_shared<WidgetFileChooser>();
    const QString chosen = platform::FileChooser::chooseOnMainThread(chooser, request);
    if (chosen.isEmpty())
        return QUrl();
    return QUrl::fromLocalFile(chosen);
}

void AppSandboxFileAccess::makeMessageStrings(const QString& path)
{
    const QString appName = QGuiApplication::applicationDisplayName();
    QString item = CanAccessAtSourcePaths::lastPathComponent(path);
    if (item == QLatin1String("/"))
        item = platform::Volumes::volumeName(QStringLiteral("/"));
    // All three values go into one arg call, which replaces the markers in a single pass. Chained
    // calls would also replace a marker inside a value, such as a file named %2.
    m_message = QCoreApplication::translate("AppSandboxFileAccess",
        "%1 needs to access \"%2\" to continue.\nPlease select \"%3\" and click Allow to continue.")
                    .arg(appName, item, item);
    m_prompt = QCoreApplication::translate("AppSandboxFileAccess", "Allow");
}
