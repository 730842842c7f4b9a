#include "items/itemMimeData.h"

#include "items/FileListItem.h"

#include <QUrl>

itemMimeData::itemMimeData(std::shared_ptr<FileListItem> item)
    : m_item(std::move(item))
{ }

itemMimeData::~itemMimeData() = default;

QStringList itemMimeData::formats() const
{
    return { QStringLiteral("text/uri-list"), QStringLiteral("text/plain"), fileListItemPasteboardType };
}

bool itemMimeData::hasFormat(const QString& mimeType) const
{
    return formats().contains(mimeType);
}

QVariant itemMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (!m_item || !hasFormat(mimeType))
        return QVariant();
    const QByteArray data = m_item->pasteboard(mimeType);
    if (data.isEmpty())
        return QVariant();
    if (mimeType == QStringLiteral("text/uri-list") && type.id() == QMetaType::QUrl)
        return m_item->pasteboardUrl();
    if (mimeType == QStringLiteral("text/uri-list") && type.id() == QMetaType::QVariantList)
        return QVariantList { m_item->pasteboardUrl() };
    if (mimeType == QStringLiteral("text/plain") && type.id() == QMetaType::QString)
        return QString::fromUtf8(data);
    return data;
}
