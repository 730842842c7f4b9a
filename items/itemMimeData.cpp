/*
 * Offers a set of browser items as clipboard or drag data. The constructor reads the paths and
 * settles which items and formats take part; the bytes of a format are made on the first request
 * and then kept. Requests come in through retrieveData(), which turns away formats not on offer,
 * answers URL requests with URL values and serves the rest from the stored bytes.
 */
#include "items/itemMimeData.h"

#include "items/FileListItem.h"
#include "platform/KeyedArchiver.h"

#include <QFileInfo>
#include <QUrl>

// Goes through the list constructor without the clipboard flag, so a single item never offers the
// copied-files format; a null item leaves the data empty.
itemMimeData::itemMimeData(std::shared_ptr<FileListItem> item)
    : itemMimeData(QList<std::shared_ptr<FileListItem>> { std::move(item) })
{ }

itemMimeData::itemMimeData(const QList<std::shared_ptr<FileListItem>>& items, bool forClipboard)
    : m_forClipboard(forClipboard)
{
    m_items.reserve(items.size());
    m_localPaths.reserve(items.size());
    for (const std::shared_ptr<FileListItem>& item : items) {
        const QString path = item ? item->fullPath() : QString();
        if (path.isEmpty())
            continue;
        m_items.append(item);
        const bool onServer = item->networkType() == ftpNetworkType;
        // Local items' URLs and names are made from the path read here; a server's from the item.
        m_localPaths.append(onServer ? QString() : path);
        if (!onServer || item->isFolder())
            continue;
        const QString extension = QFileInfo(path).suffix();
        // The suffix is the part after the last dot, "gz" for "a.tar.gz". The comparison is
        // case-sensitive, so "jpg" and "JPG" are both kept, in the order first met.
        if (!extension.isEmpty() && !m_promisedFileExtensions.contains(extension))
            m_promisedFileExtensions.append(extension);
    }
}

itemMimeData::~itemMimeData() = default;

QStringList itemMimeData::formats() const
{
    // Without items no format is offered, and hasFormat() and retrieveData() then refuse every
    // request.
    if (m_items.isEmpty())
        return {};
    QStringList types { uriListType, plainTextType, fileListItemPasteboardType };
    if (m_forClipboard)
        types.append(copiedFilesType);
    if (!m_promisedFileExtensions.isEmpty())
        types.append(promisedFileExtensionType);
    return types;
}

bool itemMimeData::hasFormat(const QString& mimeType) const
{
    return formats().contains(mimeType);
}

// Makes the bytes of one format and keeps them by type. The items don't change after construction,
// so a stored result needs no renewal, and an empty one is stored too.
QByteArray itemMimeData::madeData(const QString& mimeType) const
{
    const auto made = m_made.constFind(mimeType);
    if (made != m_made.constEnd())
        return made.value();
    QByteArray data;
    if (mimeType == uriListType) {
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            const QString& path = m_localPaths.at(i);
            data += path.isEmpty() ? m_items.at(i)->pasteboard(uriListType)
                                   : QUrl::fromLocalFile(path).toEncoded() + QByteArrayLiteral("\r\n");
        }
    } else if (mimeType == plainTextType) {
        QStringList names;
        names.reserve(m_items.size());
        for (const std::shared_ptr<FileListItem>& item : m_items)
            names.append(QString::fromUtf8(item->pasteboard(plainTextType)));
        data = names.join(QLatin1Char('\n')).toUtf8();
    } else if (mimeType == fileListItemPasteboardType) {
        QVariantList objects;
        objects.reserve(m_items.size());
        for (const std::shared_ptr<FileListItem>& item : m_items)
            objects.append(platform::keyedObjectVariant(item));
        data = platform::KeyedArchiver::archivedDataWithRootObject(objects);
    } else if (mimeType == copiedFilesType) {
        data = QByteArrayLiteral("copy");
        for (const QString& path : m_localPaths) {
            if (!path.isEmpty())
                data += '\n' + QUrl::fromLocalFile(path).toEncoded();
        }
    } else if (mimeType == promisedFileExtensionType) {
        data = m_promisedFileExtensions.join(QLatin1Char('\n')).toUtf8();
    }
    m_made.insert(mimeType, data);
    return data;
}

QVariant itemMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (!hasFormat(mimeType))
        return QVariant();
    // A reader that wants URLs gets them as values made anew from the items, without the byte
    // cache. Other requested types fall through to the bytes below.
    if (mimeType == uriListType && (type.id() == QMetaType::QUrl || type.id() == QMetaType::QVariantList)) {
        QVariantList urls;
        urls.reserve(m_items.size());
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            const QString& path = m_localPaths.at(i);
            const QUrl url = path.isEmpty() ? m_items.at(i)->pasteboardUrl() : QUrl::fromLocalFile(path);
            // Items without a URL are skipped, so the list can be shorter than m_items.
            if (!url.isEmpty())
                urls.append(url);
        }
        // A request for a single URL gets the first one, or an invalid value when there is none.
        if (type.id() == QMetaType::QUrl)
            return urls.isEmpty() ? QVariant() : urls.first();
        return urls;
    }
    const QByteArray data = madeData(mimeType);
    // Empty data is returned as an invalid value, which readers take as no data.
    if (data.isEmpty())
        return QVariant();
    if (mimeType == plainTextType && type.id() == QMetaType::QString)
        return QString::fromUtf8(data);
    return data;
}
