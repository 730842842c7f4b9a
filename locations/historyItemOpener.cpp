/*
 * Turns a history record into an open book by way of callbacks in Options, so it knows nothing of
 * the windows it serves. openHistoryItem hands an FTP record straight to a callback and sends
 * other records through resolve on a background queue; resolved then opens, removes, alerts or
 * mounts. A mount ends in mountEnded, which resolves the record once more. These asynchronous
 * steps are tied to their request by m_generation: cancel and each background step raise it, and
 * an answer carrying an older number is dropped.
 */
#include "locations/historyItemOpener.h"

#include "access/UndoStringOfEffect.h"
#include "items/FileListItem.h"
#include "locations/defaultHistory.h"
#include "platform/DispatchQueue.h"
#include "platform/KeyedCoding.h"
#include "platform/VolumeMounter.h"
#include "platform/VolumePresence.h"
#include "platform/desktop/CredentialStore.h"
#include "support/kindra/kindra.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

namespace {

// The context string is part of the lookup key of a translation; changing it loses the translated
// texts.
QString openerTr(const char* text)
{
    return QCoreApplication::translate("historyItemOpener", text);
}

} // namespace

// The initialisers read m_options because options has been moved from by then. This works since
// m_options is declared before m_history and m_mounter.
historyItemOpener::historyItemOpener(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_history(m_options.history ? m_options.history : &defaultHistory::sharedInstance())
    , m_mounter(m_options.mounter ? m_options.mounter : platform::VolumeMounter::installedOrNew())
{ }

historyItemOpener::~historyItemOpener()
{
    // The mounter can be shared with others, so it is cancelled only while this opener's own mount
    // runs. No callback of the owner is called from here.
    if (m_mounting)
        m_mounter->cancel();
}

// Static and free of opener state, so it can run on the background queue while the opener is in
// use or already deleted.
historyItemOpener::resolution historyItemOpener::resolve(
    defaultHistory& history, const std::shared_ptr<defaultHistoryItem>& item, const QStringList& mountRoots)
{
    resolution found;
    if (!item)
        return found;
    found.path = history.getOpenPathAtItem(item);
    if (!found.path.isEmpty()) {
        // The last page is used only while its file exists: if page 012.jpg was deleted from a
        // folder, the folder itself is opened instead.
        const QString keyPath = item->keyItemPath();
        found.target = !keyPath.isEmpty() && QFileInfo::exists(keyPath) ? keyPath : found.path;
        return found;
    }
    // The two flags explain a missing file: one is set for local records, the other for AFP and
    // SMB ones. For a found path both stay false.
    const int networkType = item->networkType();
    if (networkType == networkLocal)
        found.volumePresent
            = platform::volumeOfPathIsPresent(item->fullPath(), mountRoots, platform::mountedVolumePaths());
    else if (networkType == networkAfp || networkType == networkSmb)
        found.volumeWasMounted = history.volumeWasMountedAtItem(item);
    return found;
}

void historyItemOpener::openHistoryItem(const std::shared_ptr<defaultHistoryItem>& item)
{
    if (!item)
        return;
    // A new request replaces the one still resolving or mounting.
    cancel();
    if (item->networkType() == networkFtp) {
        openFtpItem(item);
        return;
    }
    // Tested after cancel, so a record without a path still ends the request before it.
    if (item->fullPath().isEmpty())
        return;
    resolveInBackground(item, [item](historyItemOpener& self, const resolution& found) { self.resolved(item, found); });
}

void historyItemOpener::cancel()
{
    // Raised before the mounter is told to stop, so a callback it might make at once already
    // counts as outdated.
    ++m_generation;
    if (m_mounting) {
        m_mounter->cancel();
        setMounting(false);
    }
    setBusy(false);
}

void historyItemOpener::openFtpItem(const std::shared_ptr<defaultHistoryItem>& item)
{
    // The cast gives null both for a record without an item and for an item of another type.
    const auto ftpItem = std::dynamic_pointer_cast<FileListItem>(item->fileItem());
    if (!ftpItem)
        return;
    // The book's own path decides whether this is a movie, and the stored item is passed on
    // without looking at the last page.
    if (m_options.openMovie && kindra::isMovie(ftpItem->fullPath())) {
        m_options.openMovie(ftpItem, true);
        return;
    }
    const QString keyPath = item->keyItemPath();
    std::shared_ptr<FileListItem> target = ftpItem;
    if (!keyPath.isEmpty()) {
        // The last page is reached with the login, port, passive mode and encoding of the stored
        // item; without a last page the stored item itself is opened.
        target = FileListItem::initWithFtp(keyPath, ftpItem->idString(), ftpItem->passwordString(),
            ftpItem->portNumber(), ftpItem->passiveMode(), ftpItem->encoding());
    }
    if (target && m_options.openFiles)
        m_options.openFiles({ QVariant::fromValue(platform::KeyedObject(target)) }, openEventFtp);
}

// Leaves the busy state on when the answer arrives: the function passed as then must turn it off
// or start another step.
void historyItemOpener::resolveInBackground(const std::shared_ptr<defaultHistoryItem>& item,
    std::function<void(historyItemOpener& self, const resolution& found)> then)
{
    setBusy(true);
    // With m_generation at 4, openHistoryItem's cancel makes it 5 and this step 6; the answer is
    // used only if the number is still 6 when it returns.
    const quint64 generation = ++m_generation;
    const QStringList roots = m_mounter->mountRoots();
    const Resolver resolver = m_options.resolver ? m_options.resolver : Resolver(resolve);
    // The job gets copies and this plain pointer, since it must not touch the opener's members
    // from another thread. The history has to outlive the job.
    defaultHistory* history = m_history;
    QPointer<historyItemOpener> self(this);
    platform::DispatchQueue::global()->async([self, history, item, roots, resolver, generation, then] {
        const resolution found = resolver(*history, item, roots);
        // The opener is tested and used in one main thread call, so it cannot be deleted between
        // the two.
        platform::mainQueue()->async([self, found, generation, then] {
            // The opener went, or a newer request took its place.
            if (!self || self->m_generation != generation)
                return;
            then(*self, found);
        });
    });
}

void historyItemOpener::resolved(const std::shared_ptr<defaultHistoryItem>& item, const resolution& found)
{
    if (!found.path.isEmpty()) {
        openFound(found);
        return;
    }
    const int networkType = item->networkType();
    const bool share = networkType == networkAfp || networkType == networkSmb;
    // The spinner stays on while a share mounts.
    if (share && !item->fileURL().isEmpty()) {
        mountNetworkItem(item);
        return;
    }
    // Reached when no mount is started, which includes a share record with an empty URL. A network
    // type that is neither local nor a share ends here without further effect.
    setBusy(false);
    if (networkType == networkLocal) {
        if (found.volumePresent)
            m_history->removeHistoryItem(item, removeCategoryRecord);
        else
            showMissingVolumeAlert(item);
    } else if (share) {
        networkItemNotFound(item, found.volumeWasMounted);
    }
}

void historyItemOpener::mountNetworkItem(const std::shared_ptr<defaultHistoryItem>& item)
{
    const QUrl url = item->fileURL();
    const QString user = url.userName();
    // Stays null when the URL names no user or the lookup gives a null string; the mounter then
    // receives an empty string in its place.
    QString password;
    if (!user.isEmpty()) {
        const QString scheme = url.scheme().isEmpty() ? QStringLiteral("smb") : url.scheme();
        password = platform::CredentialStore::shared().lookup(
            platform::CredentialStore::keyForAddress(scheme, scheme + QStringLiteral("://") + url.host(), user));
    }
    setBusy(true);
    // Set before mount is called, so a result that comes back at once finds a state for mountEnded
    // to clear.
    setMounting(true);
    // Not raised here: the mount continues the request that resolved the record.
    const quint64 generation = m_generation;
    QPointer<historyItemOpener> self(this);
    // The mounter runs its tool with an argument list (no shell) and hands the password on stdin.
    m_mounter->mount(
        url, user, password.isNull() ? QString("") : password, [self, item, generation](int status, const QString&) {
            // The opener went, or a newer request took its place, while the share was mounting.
            if (!self || self->m_generation != generation)
                return;
            self->mountEnded(item, status);
        });
}

void historyItemOpener::mountEnded(const std::shared_ptr<defaultHistoryItem>& item, int status)
{
    setMounting(false);
    // A cancelled mount says nothing about the file, so the record stays and no alert appears.
    if (status == platform::VolumeMounter::mountCancelled) {
        setBusy(false);
        return;
    }
    const bool mounted = status == platform::VolumeMounter::mountSucceeded;
    // The record is resolved after a failed mount too, because volumeWasMounted decides between
    // removing the record and showing the alert.
    resolveInBackground(item, [item, mounted](historyItemOpener& self, const resolution& found) {
        if (mounted && !found.path.isEmpty()) {
            self.openFound(found);
            return;
        }
        // Going back through resolved instead would mount the share again, without end, for a file
        // that is not on it.
        self.setBusy(false);
        self.networkItemNotFound(item, found.volumeWasMounted);
    });
}

void historyItemOpener::networkItemNotFound(const std::shared_ptr<defaultHistoryItem>& item, bool volumeWasMounted)
{
    // The share is here but the book is not: the record goes; else the user is asked to mount it.
    if (volumeWasMounted)
        m_history->removeHistoryItem(item, removeCategoryRecord);
    else
        m_history->displayNetworkFileAlert(item, window());
}

void historyItemOpener::showMissingVolumeAlert(const std::shared_ptr<defaultHistoryItem>& item)
{
    QApplication::beep();
    // Ownership passes to showAlert when that is set. Otherwise the box deletes itself on closing.
    auto* alert = new QMessageBox();
    alert->setObjectName(QStringLiteral("missingVolumeAlert"));
    alert->setIcon(QMessageBox::Warning);
    alert->setText(openerTr("Failed to Find Volume"));
    alert->setInformativeText(openerTr("\"%1\" is on a volume that is not mounted.").arg(item->fileName()));
    // Names come from files: never read as markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setDefaultButton(alert->addButton(openerTr("OK"), QMessageBox::AcceptRole));
    if (m_options.showAlert) {
        m_options.showAlert(alert);
        return;
    }
    // Setting a parent without flags would turn the box into a plain child widget, so its window
    // flags are passed along.
    if (QWidget* parent = window())
        alert->setParent(parent, alert->windowFlags());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // Returns at once rather than waiting for the answer, so the event loop is not nested.
    alert->open();
}

void historyItemOpener::openFound(const resolution& found)
{
    // Done before the callbacks below, as members must not be touched after them.
    setBusy(false);
    if (m_options.openMovie && kindra::isMovie(found.path)) {
        const auto movie
            = FileListItem::initWithPath(found.path, UndoStringOfEffect::getNetworkType(found.path), false);
        // When no movie item can be made, nothing opens: the path is not tried as an ordinary
        // file.
        if (movie)
            m_options.openMovie(movie, false);
        return;
    }
    // Last: opening may release whatever owns this opener.
    if (m_options.openFiles)
        m_options.openFiles({ QVariant(QUrl::fromLocalFile(found.target)) }, openEventLocal);
}

QWidget* historyItemOpener::window() const
{
    return m_options.window ? m_options.window() : nullptr;
}

void historyItemOpener::setBusy(bool busy)
{
    // Callbacks report changes only: mountNetworkItem sets busy while it is already on, and that
    // is not announced twice.
    if (m_busy == busy)
        return;
    // Stored before the callback runs, so isBusy agrees with the value the callback receives.
    m_busy = busy;
    if (m_options.busyChanged)
        m_options.busyChanged(busy);
}

void historyItemOpener::setMounting(bool mounting)
{
    if (m_mounting == mounting)
        return;
    m_mounting = mounting;
    if (m_options.mountingChanged)
        m_options.mountingChanged(mounting);
}
