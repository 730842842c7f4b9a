// Drops onto the viewer: files and folders from a file manager, items from the browser, pages from
// another viewer. What can be opened replaces the document shown.
#include "viewer/tavoMainView.h"

#include "document/ReadItemArchive.h"
#include "document/readItemSourceGroupInterface.h"
#include "ftp/ftpServer.h"
#include "items/FileListItem.h"
#include "items/droppedItems.h"
#include "items/strictFtpAddress.h"
#include "platform/Pasteboard.h"
#include "platform/desktop/CredentialStore.h"
#include "support/kindra/kindra.h"
#include "ui/shellServices.h"
#include "viewer/viewerController.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

namespace {

// Page kinds: archive entries, PDF pages and files in a folder are local; 5 and 6 are on a server.
constexpr qint32 lastLocalPageKind = 4;
constexpr qint32 firstFtpPageKind = 5;
constexpr qint32 lastFtpPageKind = 6;

// Whether a local path from a drop may be opened. Any program can fill a drag, so the path must be
// a folder, or a regular file of a format the viewer reads (links followed): never a FIFO, a device
// or a file the format check would let through only by its name.
bool isOpenableLocalPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode))
        return true;
    return S_ISREG(info.st_mode) && kindra::isComicsFormats(path);
}

bool isSamePath(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() && QDir::cleanPath(a) == QDir::cleanPath(b);
}

} // namespace

bool tavoMainView::isDraggingFromCurrentViewer(const QObject* source) const
{
    const auto* widget = qobject_cast<const QWidget*>(source);
    viewerController* v = viewer();
    if (!widget || !v || widget->window() != window())
        return false;
    const QWidget* pageView = v->pageViewInterface() ? v->pageViewInterface()->view() : nullptr;
    const QWidget* strip = v->flowViewInterface() ? v->flowViewInterface()->view() : nullptr;
    for (const QWidget* view : { pageView, strip }) {
        if (view && (view == widget || view->isAncestorOf(widget)))
            return true;
    }
    return false;
}

bool tavoMainView::acceptsDrag(const QDropEvent* event) const
{
    // Only a copy is ever offered: a target taking a move lets the source delete its original.
    return !isDraggingFromCurrentViewer(event->source()) && (event->possibleActions() & Qt::CopyAction);
}

void tavoMainView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!acceptsDrag(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void tavoMainView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!acceptsDrag(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void tavoMainView::dropEvent(QDropEvent* event)
{
    viewerController* v = viewer();
    const std::shared_ptr<readItemSourceGroupInterface> group = v ? v->readGroup() : nullptr;
    if (!v || !acceptsDrag(event) || (group && group->isProgressLoading())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    openDroppedData(event->mimeData());
}

bool tavoMainView::openDroppedData(const QMimeData* data)
{
    viewerController* v = viewer();
    if (!v)
        return false;
    const QStringList pageClasses = ReadItemArchive::allowedArchiveClasses();
    QList<droppedEntry> entries = droppedItems::entriesOf(data, pageClasses);
    entries.append(droppedItems::entriesOf(platform::Pasteboard::named().mimeData(), pageClasses));

    QVariantList local;
    QVariantList online;
    QVariantList order; // every accepted element, in pasteboard order
    for (const droppedEntry& entry : entries) {
        bool accepted = false;
        if (const std::shared_ptr<FileListItem>& item = entry.item) {
            const QString path = item->fullPath();
            const bool kind
                = !path.isEmpty() && (kindra::isImage(path) || item->isFolder() || kindra::isArchiveOrPDF(path));
            if (kind && item->isOnline()) {
                // A server item opens only where its address cannot mislead the password look-up.
                if (isStrictFtpAddress(path, item->idString())) {
                    const QVariant element = platform::keyedObjectVariant(item);
                    online.append(element);
                    order.append(element);
                    accepted = true;
                }
            } else if (kind && isOpenableLocalPath(path)) {
                const QVariant element = QUrl::fromLocalFile(path);
                local.append(element);
                order.append(element);
                accepted = true;
            }
        }
        if (const auto dropped = std::dynamic_pointer_cast<ReadItemArchive>(entry.page)) {
            const QString current = v->readGroup() ? v->readGroup()->currentItemSourcePath() : QString();
            if (dropped->type >= 0 && dropped->type <= lastLocalPageKind) {
                const QString enclosing = dropped->enclosingPath;
                if (isSamePath(enclosing, current)) {
                    // A page of the book shown: nothing to open.
                    accepted = true;
                } else if (isOpenableLocalPath(enclosing)) {
                    // A page opens its whole book.
                    const QVariant element = QUrl::fromLocalFile(enclosing);
                    local.append(element);
                    order.append(element);
                    accepted = true;
                }
            } else if (dropped->type >= firstFtpPageKind && dropped->type <= lastFtpPageKind) {
                const std::shared_ptr<ftpServer> server = dropped->sourceFtpServer;
                const QString address = server ? server->address() : QString();
                // The address is read one way only: a form whose escapes would name another host,
                // port or user gets no stored password and opens nothing.
                if (!address.isEmpty() && isStrictFtpAddress(address, server->idString())) {
                    const QString decoded = server->addressByPercentDecoding();
                    if (isSamePath(decoded, current)) {
                        accepted = true;
                    } else if (!decoded.isEmpty()) {
                        const int port = server->port() > 0 ? server->port() : 21;
                        const QString password
                            = platform::CredentialStore::shared().lookup(platform::CredentialStore::keyForAddress(
                                QStringLiteral("ftp"), address, server->idString(), port));
                        if (auto item = FileListItem::initWithFtp(decoded, server->idString(),
                                password.isNull() ? QStringLiteral("") : password, port, server->isPassiveMode(),
                                server->encoding())) {
                            const QVariant element = platform::keyedObjectVariant(item);
                            online.append(element);
                            order.append(element);
                            accepted = true;
                        }
                    }
                }
            }
        }
        if (!accepted && entry.url.isLocalFile() && isOpenableLocalPath(entry.url.toLocalFile())) {
            const QVariant element = QUrl::fromLocalFile(entry.url.toLocalFile());
            local.append(element);
            order.append(element);
        }
    }
    if (order.isEmpty())
        return false;
    if (v->isSlideshow())
        v->stopSlideshow();
    // One viewer opens one kind: the first entry's; the others open in a viewer of their own.
    const bool firstIsLocal = order.first().metaType().id() == QMetaType::QUrl;
    const QVariantList& here = firstIsLocal ? local : online;
    const QVariantList& elsewhere = firstIsLocal ? online : local;
    v->openFile(here, firstIsLocal ? openEventLocalFiles : openEventFtpItems);
    if (!elsewhere.isEmpty()) {
        if (shellServices* delegate = shellServices::shared())
            delegate->newViewerWindowWithItems(elsewhere);
    }
    return true;
}
