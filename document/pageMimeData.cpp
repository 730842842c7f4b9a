/*
 * Offers one page in several formats at once and makes the data of a format only when it is read.
 * The list of formats is built from the page's type and path, without making a picture or reading
 * bytes. A read leaves types set on the object itself to QMimeData and sends the others to
 * madeData, which keeps its results in m_made for the next read. The page is held through a shared
 * pointer, so it can still be read after its other holders let go.
 */
#include "document/pageMimeData.h"

#include "document/ReadItem.h"
#include "document/ReadItemArchive.h"
#include "document/pageSaveData.h"
#include "document/readItemCodes.h"
#include "ftp/ftpServer.h"
#include "items/FileListItem.h"
#include "platform/KeyedArchiver.h"
#include "textController.h"

#include <QFileInfo>

namespace {

const QString imageType = QStringLiteral("application/x-qt-image");
const QString uriListType = QStringLiteral("text/uri-list");
const QString plainTextType = QStringLiteral("text/plain");

} // namespace

pageMimeData::pageMimeData(std::shared_ptr<ReadItem> page)
    : m_page(std::move(page))
{ }

// Only folder files and FTP files get a URL; for other pages the empty result also keeps the URL
// list out of formats().
QUrl pageMimeData::pasteboardUrl(const ReadItem& page)
{
    const QString path = page.fullPath();
    if (path.isEmpty())
        return QUrl();
    if (page.type() == readItemKindFolderFile)
        return QUrl::fromLocalFile(path);
    if (page.type() != readItemKindFtpFile)
        return QUrl();
    // The path is the server's address and the file's path on it ("ftp://host/dir/file" or
    // "host/dir/file"); a login written into the address goes.
    const QString address = textController::stripHeaderFromPath(path);
    const qsizetype slash = address.indexOf(QLatin1Char('/'));
    QString host = slash < 0 ? address : address.left(slash);
    // Cuts at the last @, since a login may contain one itself: "user:p@ss@host" becomes "host".
    // Without any, lastIndexOf gives -1 and the whole host stays. The path was split off before,
    // so an @ in a file name is untouched.
    host = host.mid(host.lastIndexOf(QLatin1Char('@')) + 1);
    const std::shared_ptr<ftpServer> server = page.sourceFtpServer();
    const QUrl url = textController::convertUrlFromAddress(host, slash < 0 ? QString() : address.mid(slash), QString(),
        QString(), server ? server->port() : 0, ftpNetworkType, false);
    // A URL that still carries user info after the cut is dropped rather than offered.
    return url.isValid() && url.userInfo().isEmpty() ? url : QUrl();
}

QByteArray pageMimeData::archivedPage(const ReadItem& page)
{
    auto archived = std::make_shared<ReadItemArchive>();
    archived->fullPath = page.fullPath();
    archived->enclosingPath = page.enclosingPath();
    archived->type = page.type();
    archived->indexNumber = page.indexNumber();
    archived->transformation = page.transformation();
    archived->transformationByMetadata = page.transformationByMetadata();
    archived->isUsingEffects = page.isUsingEffects();
    archived->sourceFtpServer = page.sourceFtpServer();
    return platform::KeyedArchiver::archivedDataWithRootObject(platform::keyedObjectVariant(archived));
}

QStringList pageMimeData::formats() const
{
    QStringList types = QMimeData::formats();
    if (!m_page)
        return types;
    // Taken out first, so that the two private types end up last even when the base class already
    // lists them.
    types.removeAll(pageSaveData::pasteboardType);
    types.removeAll(fileListItemPasteboardType);
    const auto offer = [&types](const QString& type, bool present) {
        if (present && !types.contains(type))
            types.append(type);
    };
    // The picture is offered without trying to make it, so reading it can still give an invalid
    // value. The conditions for the other two types match those in madeData.
    offer(imageType, true);
    offer(uriListType, !pasteboardUrl(*m_page).isEmpty());
    offer(plainTextType, m_page->type() == readItemKindFolderFile && !m_page->fullPath().isEmpty());
    // The private types close the list, the archived page last.
    types.append(pageSaveData::pasteboardType);
    types.append(fileListItemPasteboardType);
    return types;
}

bool pageMimeData::hasFormat(const QString& type) const
{
    return formats().contains(type);
}

// Needs a page, which retrieveData checks before calling.
QVariant pageMimeData::madeData(const QString& type) const
{
    // Invalid results are kept as well, so a format that failed once is normally not tried again.
    const auto found = m_made.constFind(type);
    if (found != m_made.constEnd())
        return *found;
    QVariant value;
    if (type == imageType) {
        const QImage shown = pageSaveData::shownAtFullSize(*m_page);
        if (!shown.isNull())
            value = shown;
    } else if (type == uriListType) {
        const QUrl url = pasteboardUrl(*m_page);
        if (!url.isEmpty())
            value = QVariantList { url };
    } else if (type == plainTextType) {
        if (m_page->type() == readItemKindFolderFile && !m_page->fullPath().isEmpty())
            value = QFileInfo(m_page->fullPath()).fileName();
    } else if (type == pageSaveData::pasteboardType) {
        const QByteArray bytes = pageSaveData::bytesOf(*m_page);
        if (!bytes.isEmpty())
            value = bytes;
    } else if (type == fileListItemPasteboardType) {
        const QByteArray archived = archivedPage(*m_page);
        if (!archived.isEmpty())
            value = archived;
    } else {
        // Returns before the insert, so unknown type names never fill m_made.
        return QVariant();
    }
    // A server file's bytes that are still on their way are asked again at the next read.
    if (value.isValid() || type != pageSaveData::pasteboardType || m_page->type() != readItemKindFtpFile)
        m_made.insert(type, value);
    return value;
}

QVariant pageMimeData::retrieveData(const QString& type, QMetaType preferred) const
{
    if (!m_page || QMimeData::formats().contains(type))
        return QMimeData::retrieveData(type, preferred);
    const QVariant value = madeData(type);
    // A caller that wants bytes gets the encoded URL as one line ending in CRLF, as the URI list
    // format requires; others get the list of URLs.
    if (type == uriListType && value.isValid() && preferred == QMetaType::fromType<QByteArray>())
        return QByteArray(value.toList().value(0).toUrl().toEncoded() + QByteArrayLiteral("\r\n"));
    return value;
}
