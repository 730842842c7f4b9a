/*
 * Supplies an item's data for a requested clipboard type: its own archive, a URI list with one
 * address, or the bare file name. Paths other than FTP become file URLs, while an FTP path is
 * taken apart and composed again with user and port. An empty result means the item has nothing to
 * offer for that type.
 */
#include "items/FileListItem.h"
#include "items/FileListItemFields.h"

#include "support/textcontroller/textController.h"

namespace {

const QString uriListType = QStringLiteral("text/uri-list");
const QString plainTextType = QStringLiteral("text/plain");

} // namespace

QUrl FileListItem::pasteboardUrl() const
{
    const Fields fields = snapshot();
    if (fields.fullPath.isEmpty())
        return QUrl();
    if (fields.networkType != ftpNetworkType)
        return QUrl::fromLocalFile(fields.fullPath);
    // The composer takes the server and the folders apart.
    const QStringList parts = textController::separateAddressAndSubDirFromPath(fields.fullPath);
    if (parts.size() != 2 || parts.first().isEmpty())
        return QUrl();
    QUrl url = textController::convertUrlFromAddress(textController::stripLastSlashFromPath(parts.first()),
        parts.last(), fields.rare->idString, QStringLiteral(""), fields.rare->portNumber, fields.networkType, false);
    if (!url.isValid())
        return QUrl();
    // Whatever the address held, a URL handed to other programs carries no password.
    url.setPassword(QString());
    return url;
}

QByteArray FileListItem::pasteboard(const QString& type) const
{
    if (type == fileListItemPasteboardType) {
        // The archive needs a shared owner; an item no shared_ptr holds gives empty data. This
        // branch precedes the path test, so an item without a path can still be archived.
        std::shared_ptr<const FileListItem> self = weak_from_this().lock();
        if (!self)
            return QByteArray();
        return archivedData(std::const_pointer_cast<FileListItem>(self));
    }
    const QString path = fullPath();
    if (path.isEmpty())
        return QByteArray();
    if (type == uriListType) {
        const QUrl url = pasteboardUrl();
        return url.isEmpty() ? QByteArray() : url.toEncoded() + QByteArrayLiteral("\r\n");
    }
    if (type == plainTextType)
        return itemPaths::lastPathComponent(path).toUtf8();
    return QByteArray();
}
