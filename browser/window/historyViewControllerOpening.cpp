// The history pane: opening a record. An FTP record opens its page through a fresh FTP item; a
// local or mounted record opens its file, found again through its bookmark when it moved; an AFP or
// SMB record whose share is not mounted is mounted in the background first. A record whose file is
// gone is removed only when the volume that held it is here: a book on an unplugged disk stays.
#include "browser/window/historyViewController.h"

#include "access/UndoStringOfEffect.h"
#include "browser/window/historySnapshotModel.h"
#include "items/FileListItem.h"
#include "items/browserControllerInterface.h"
#include "locations/defaultHistory.h"
#include "platform/KeyedCoding.h"
#include "platform/VolumeMounter.h"
#include "platform/VolumePresence.h"
#include "platform/desktop/CredentialStore.h"
#include "support/kindra/kindra.h"
#include "ui/shellServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

namespace {

constexpr int historyLocal = -1;
constexpr int historyAfp = 0;
constexpr int historySmb = 1;
constexpr int historyFtp = 2;
// Open events of the application delegate: a local file, an FTP item.
constexpr int historyOpenEventLocal = 0;
constexpr int historyOpenEventFtp = 1;

QString historyOpeningTr(const char* text)
{
    return QCoreApplication::translate("historyViewController", text);
}

} // namespace

void historyViewController::doDoubleClick(const QModelIndex& index)
{
    // A double click on the header has no row.
    if (!index.isValid())
        return;
    openHistoryItem(m_model->itemAt(index.row()), openHere);
}

void historyViewController::openDocument()
{
    openHistoryItem(getSelectedHistoryItem(), openHere);
}

void historyViewController::openDocumentInTab()
{
    openHistoryItem(getSelectedHistoryItem(), openInTab);
}

void historyViewController::revealInFinder()
{
    const auto item = getSelectedHistoryItem();
    if (!item || item->networkType() != historyLocal)
        return;
    if (m_browser && (!m_browserIsObject || m_browserObject))
        m_browser->revealInFinderWithPath(item->fullPath());
}

void historyViewController::openHistoryItem(const std::shared_ptr<defaultHistoryItem>& item, int tab)
{
    if (!item)
        return;
    // A new request replaces a mount still waiting for its share.
    if (m_mounting) {
        m_mounter->cancel();
        m_mounting = false;
        if (m_browser && (!m_browserIsObject || m_browserObject))
            m_browser->toggleIndicator(0);
    }
    if (item->networkType() == historyFtp)
        openFtpItem(item, tab);
    else
        openLocalOrNetworkItem(item, tab);
}

void historyViewController::openFtpItem(const std::shared_ptr<defaultHistoryItem>& item, int tab)
{
    const auto ftpItem = std::dynamic_pointer_cast<FileListItem>(item->fileItem());
    if (!ftpItem)
        return;
    if (kindra::isMovie(ftpItem->fullPath())) {
        if (m_browser && (!m_browserIsObject || m_browserObject))
            m_browser->openMovie(ftpItem, true);
        return;
    }
    const QString keyPath = item->keyItemPath();
    std::shared_ptr<FileListItem> target = ftpItem;
    if (!keyPath.isEmpty()) {
        target = FileListItem::initWithFtp(keyPath, ftpItem->idString(), ftpItem->passwordString(),
            ftpItem->portNumber(), ftpItem->passiveMode(), ftpItem->encoding());
    }
    if (target)
        openFiles({ QVariant::fromValue(platform::KeyedObject(target)) }, historyOpenEventFtp, tab);
}

void historyViewController::openLocalOrNetworkItem(const std::shared_ptr<defaultHistoryItem>& item, int tab)
{
    if (item->fullPath().isEmpty())
        return;
    const QString path = m_history->getOpenPathAtItem(item);
    if (!path.isEmpty()) {
        openFoundPath(item, path, tab);
        return;
    }
    const int networkType = item->networkType();
    if (networkType == historyLocal) {
        if (volumeOfPathIsPresent(item->fullPath()))
            m_history->removeHistoryItem(item, removeCategoryRecord);
        else
            showMissingVolumeAlert(item);
        return;
    }
    if (networkType == historyAfp || networkType == historySmb) {
        if (item->fileURL().isEmpty()) {
            networkItemNotFound(item);
            return;
        }
        mountNetworkItem(item, tab);
    }
}

void historyViewController::mountNetworkItem(const std::shared_ptr<defaultHistoryItem>& item, int tab)
{
    const QUrl url = item->fileURL();
    const QString user = url.userName();
    QString password;
    if (!user.isEmpty()) {
        const QString scheme = url.scheme().isEmpty() ? QStringLiteral("smb") : url.scheme();
        password = platform::CredentialStore::shared().lookup(
            platform::CredentialStore::keyForAddress(scheme, scheme + QStringLiteral("://") + url.host(), user));
    }
    m_mounting = true;
    if (m_browser && (!m_browserIsObject || m_browserObject))
        m_browser->toggleIndicator(1);
    QPointer<historyViewController> self(this);
    QPointer<QObject> window(m_view ? m_view->window() : nullptr);
    m_mounter->mount(
        url, user, password.isNull() ? QString("") : password, [self, window, item, tab](int status, const QString&) {
            // The pane or its window went while the share was mounting: nothing opens.
            if (!self || !window)
                return;
            self->mountEnded(item, tab, status);
        });
}

void historyViewController::mountEnded(const std::shared_ptr<defaultHistoryItem>& item, int tab, int status)
{
    m_mounting = false;
    if (m_browser && (!m_browserIsObject || m_browserObject))
        m_browser->toggleIndicator(0);
    if (status == platform::VolumeMounter::mountCancelled)
        return;
    const QString path
        = status == platform::VolumeMounter::mountSucceeded ? m_history->getOpenPathAtItem(item) : QString();
    if (path.isEmpty()) {
        networkItemNotFound(item);
        return;
    }
    openFoundPath(item, path, tab);
}

void historyViewController::networkItemNotFound(const std::shared_ptr<defaultHistoryItem>& item)
{
    // The share is here but the book is not: the record goes; else the user is asked to mount it.
    if (m_history->volumeWasMountedAtItem(item))
        m_history->removeHistoryItem(item, removeCategoryRecord);
    else
        m_history->displayNetworkFileAlert(item, m_view ? m_view->window() : nullptr);
}

void historyViewController::openFoundPath(const std::shared_ptr<defaultHistoryItem>& item, const QString& path, int tab)
{
    if (kindra::isMovie(path)) {
        const auto movie = FileListItem::initWithPath(path, UndoStringOfEffect::getNetworkType(path), false);
        if (movie && m_browser && (!m_browserIsObject || m_browserObject))
            m_browser->openMovie(movie, false);
        return;
    }
    const QString keyPath = item->keyItemPath();
    const QString target = !keyPath.isEmpty() && QFileInfo::exists(keyPath) ? keyPath : path;
    openFiles({ QVariant(QUrl::fromLocalFile(target)) }, historyOpenEventLocal, tab);
}

void historyViewController::showMissingVolumeAlert(const std::shared_ptr<defaultHistoryItem>& item)
{
    QApplication::beep();
    auto* alert = new QMessageBox();
    alert->setObjectName(QStringLiteral("missingVolumeAlert"));
    alert->setIcon(QMessageBox::Warning);
    alert->setText(historyOpeningTr("Failed to Find Volume"));
    alert->setInformativeText(historyOpeningTr("\"%1\" is on a volume that is not mounted.").arg(item->fileName()));
    alert->setDefaultButton(alert->addButton(historyOpeningTr("OK"), QMessageBox::AcceptRole));
    showAlert(alert, nullptr);
}

void historyViewController::openFiles(const QVariantList& files, int openEvent, int tab)
{
    if (m_options.openFiles) {
        m_options.openFiles(files, openEvent, tab);
        return;
    }
    if (shellServices* delegate = shellServices::shared())
        delegate->openFilesWithOpenEventInTab(files, openEvent, tab);
}

bool historyViewController::volumeOfPathIsPresent(const QString& path) const
{
    return platform::volumeOfPathIsPresent(path, m_mounter->mountRoots(), platform::mountedVolumePaths());
}
