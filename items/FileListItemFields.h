#pragma once

#include "items/FileListItem.h"

#include <QDateTime>
#include <QSizeF>
#include <QString>

#include <memory>

// A part of the fields that few items ever set, held apart so that an item without it pays one
// pointer: reads of an empty part see the defaults, the first write makes it. Copies are deep.
template <class T> class itemFieldsPart {
public:
    itemFieldsPart() = default;
    itemFieldsPart(const itemFieldsPart& other)
        : m_part(other.m_part ? std::make_unique<T>(*other.m_part) : nullptr)
    { }
    itemFieldsPart& operator=(const itemFieldsPart& other)
    {
        m_part = other.m_part ? std::make_unique<T>(*other.m_part) : nullptr;
        return *this;
    }
    itemFieldsPart(itemFieldsPart&&) noexcept = default;
    itemFieldsPart& operator=(itemFieldsPart&&) noexcept = default;

    const T* operator->() const { return m_part ? m_part.get() : &defaults(); }
    T& edit()
    {
        if (!m_part)
            m_part = std::make_unique<T>();
        return *m_part;
    }
    explicit operator bool() const { return m_part != nullptr; }

private:
    static const T& defaults()
    {
        static const T none;
        return none;
    }
    std::unique_ptr<T> m_part;
};

// The fields of a server entry or folder-tree node, and those of a thumbnail, a listener or an alias.
struct itemRareFields {
    QString idString;
    QString passwordString;
    qint32 portNumber = 0;
    bool passiveMode = false;
    qint64 encoding = 0;
    std::weak_ptr<ftpManager> contentFtpManager;
    std::weak_ptr<requestFtpList> requestList;
    std::shared_ptr<platform::DispatchQueue> makingQueue;
    itemPicture thumbnailIcon;
    QSizeF thumbnailSize;
    std::weak_ptr<FileListDelegate> delegate;
    QString aliasOriginalPath;
};

// The item's fields, copied whole under the item's lock. A folder's listing makes many items, so
// what every entry has is held here and the rest in one part made on its first write.
struct FileListItem::Fields {
    QString fullPath;
    QString title;
    qint64 networkType = localNetworkType;
    // Null when the file has no rating tag; readers get "".
    QString rates;
    QString category;
    QString writer;
    QDateTime modificationDate;
    bool isFolder = false;
    bool aborted = false;
    bool displayThumbnailIcon = false;
    bool usedFileInfoCache = false;
    bool wasRemoved = false;
    bool remakeThumbnailIcon = false;
    bool hasCustomIcon = false;
    int failedCountToMakeThumbnail = 0;
    itemFieldsPart<itemRareFields> rare;
};

// The rating, category and writer texts are never nil: an unset one reads and archives as "".
inline QString orEmpty(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Path and file-system helpers the item's source files share.
namespace itemPaths {

QString lastPathComponent(const QString& path);
// The name a file manager shows: the file name.
QString displayName(const QString& path);
QString deletingPathExtension(const QString& name);
QString pathExtension(const QString& path);

struct attributes {
    bool readable = false;
    qint64 size = 0;
    QDateTime modificationDate;
};
// The entry's own attributes (a link is not followed).
attributes attributesOfItem(const QString& path);

// A freedesktop icon name for the file at path ("folder" for folders).
QString systemIconNameForFile(const QString& path);
// The icon name of a file kind by its extension, without touching any file.
QString systemIconNameForExtension(const QString& extension);

// path with oldPath replaced as whole leading components (compared in NFC); null when path is not
// oldPath or inside it.
QString replacingLeadingPath(const QString& path, const QString& oldPath, const QString& newPath);

} // namespace itemPaths
