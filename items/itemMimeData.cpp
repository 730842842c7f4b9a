#include "items/itemMimeData.h"

#include "items/FileListItem.h"
#include "platform/KeyedArchiver.h"

#include <QFileInfo>
#include <QUrl>

namespace {

QList<std::shared_ptr<FileListItem>> mimeItemsWithPath(const QList<std::shared_ptr<FileListItem>>& items)
{
    QList<std::shared_ptr<FileListItem>> kept;
    kept.reserve(items.size());
    for (const std::shared_ptr<FileListItem>& item : items) {
        if (item && !item->fullPath().isEmpty())
            kept.append(item);
    }
    return kept;
}

} // namespace

itemMimeData::itemMimeData(std::shared_ptr<FileListItem> item)
    : itemMimeData(QList<std::shared_ptr<FileListItem>> { std::move(item) })
{ }

itemMimeData::itemMimeData(const QList<std::shared_ptr<FileListItem>>& items, bool forClipboard)
    : m_items(mimeItemsWithPath(items))
    , m_forClipboard(forClipboard)
{
    for (const std::shared_ptr<FileListItem>& item : m_items) {
        if (item->networkType() != ftpNetworkType || item->isFolder())
            continue;
        const QString extension = QFileInfo(item->fullPath()).suffix();
        if (!extension.isEmpty() && !m_promisedFileExtensions.contains(extension))
            m_promisedFileExtensions.append(extension);
    }
}

itemMimeData::~itemMimeData() = default;

QStringList itemMimeData::formats() const
{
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

QByteArray itemMimeData::madeData(const QString& mimeType) const
{
    const auto made = m_made.constFind(mimeType);
    if (made != m_made.constEnd())
        return made.value();
    QByteArray data;
    if (mimeType == uriListType) {
        for (const std::shared_ptr<FileListItem>& item : m_items)
            data += item->pasteboard(uriListType);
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
        for (const std::shared_ptr<FileListItem>& item : m_items) {
            if (item->networkType() != ftpNetworkType)
                data += '\n' + QUrl::fromLocalFile(item->fullPath()).toEncoded();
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
    if (mimeType == uriListType && (type.id() == QMetaType::QUrl || type.id() == QMetaType::QVariantList)) {
        QVariantList urls;
        urls.reserve(m_items.size());
        for (const std::shared_ptr<FileListItem>& item : m_items) {
            const QUrl url = item->pasteboardUrl();
            if (!url.isEmpty())
                urls.append(url);
        }
        if (type.id() == QMetaType::QUrl)
            return urls.isEmpty() ? QVariant() : urls.first();
        return urls;
    }
    const QByteArray data = madeData(mimeType);
    if (data.isEmpty())
        return QVariant();
    if (mimeType == plainTextType && type.id() == QMetaType::QString)
        return QString::fromUtf8(data);
    return data;
}
