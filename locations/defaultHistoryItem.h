#pragma once

#include "platform/KeyedCoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class KeyedUnarchiver;
} // namespace platform

// The saved state of one book (or of one movie opened from the browser) in the reading history: where
// it is, the page last shown, the page count, the read mark and the viewer's reading settings for it.
// Records are shared between the history's list, its events and callers, and compared by identity
// (the pointer). Every accessor takes the record's own mutex, so a record may be read on one thread
// while another fills it.
//
// The archived form is the element format of "history.plist": class "defaultHistoryItem", the keys
// written by encodeWithCoder. Nested values (effects, date, browser item, bookmarked pages) are
// separate keyed archives inside data values; the bytes of each are kept with the record so that
// rewriting the file does not archive an unchanged value again.
class defaultHistoryItem : public platform::KeyedCoding {
public:
    // A history file larger than this is not a file the program wrote.
    static constexpr qint64 maxHistoryFileSize = 64LL * 1024 * 1024;

    // A fresh record: the reading settings come from the user defaults at this moment.
    static std::shared_ptr<defaultHistoryItem> create();
    // A record with every number 0, every flag NO and every object nil (the start of decoding).
    defaultHistoryItem() = default;
    defaultHistoryItem(const defaultHistoryItem&) = delete;
    defaultHistoryItem& operator=(const defaultHistoryItem&) = delete;

    // A new fresh record with every field copied except the read mark; objects are shared.
    std::shared_ptr<defaultHistoryItem> copy() const;

    // The last path component of fullPath; null when there is no path.
    QString fileName() const;

    QString fullPath() const;
    void setFullPath(const QString& path);
    QUrl fileURL() const;
    void setFileURL(const QUrl& url);
    QByteArray bookmark() const;
    void setBookmark(const QByteArray& bookmark);
    qint64 currentIndex() const;
    void setCurrentIndex(qint64 index);
    qint64 totalPageNumber() const;
    void setTotalPageNumber(qint64 number);
    bool isSpread() const;
    void setIsSpread(bool spread);
    bool isRtl() const;
    void setIsRtl(bool rtl);
    bool firstPageIsCover() const;
    void setFirstPageIsCover(bool cover);
    bool openSubFolder() const;
    void setOpenSubFolder(bool open);
    qint64 scalingOption() const;
    void setScalingOption(qint64 option);
    float zoomFactor() const;
    void setZoomFactor(float factor);
    qint32 trimmingMargin() const;
    void setTrimmingMargin(qint32 margin);
    float autoTrimTolerance() const;
    void setAutoTrimTolerance(float tolerance);
    // nullopt = nil.
    std::optional<QVariantMap> viewerOnlyEffectsDict() const;
    void setViewerOnlyEffectsDict(const std::optional<QVariantMap>& effects);
    std::optional<QVariantMap> viewerItemEffectsDict() const;
    void setViewerItemEffectsDict(const std::optional<QVariantMap>& effects);
    // Invalid = nil.
    QDateTime lastSavedDate() const;
    void setLastSavedDate(const QDateTime& date);
    qint32 networkType() const;
    void setNetworkType(qint32 type);
    qint32 category() const;
    void setCategory(qint32 category);
    // The browser item of an FTP record. When the archived item cannot be decoded, the archive is kept
    // as it was read (fileItemArchive) and written back unchanged.
    platform::KeyedObject fileItem() const;
    void setFileItem(const platform::KeyedObject& item);
    QByteArray fileItemArchive() const;
    QString keyItemPath() const;
    void setKeyItemPath(const QString& path);
    qint64 sortOrder() const;
    void setSortOrder(qint64 order);
    std::optional<QVariantList> bookmarkedItems() const;
    void setBookmarkedItems(const std::optional<QVariantList>& items);
    bool wasRead() const;
    void setWasRead(bool wasRead);

    // The read-mark rule: sets the mark when the current page is the last one (or, read right to left,
    // the last spread's first page); never clears it.
    void checkLastPage();

    // Keyed archiving under "defaultHistoryItem".
    QString className() const override;
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static platform::KeyedObject initWithCoder(platform::KeyedUnarchiver& coder);
    // Registers initWithCoder with the unarchiver; called by the functions below.
    static bool registerArchiveClass();
    // How an archived browser item is read back (the item model's entry for the program's own files,
    // which also fetches the item's password from the credential store). The store installs it; without
    // one the archive is kept as it is.
    using fileItemDecoder = std::function<platform::KeyedObject(const QByteArray& archive)>;
    static void setFileItemDecoder(fileItemDecoder decoder);

    // The history file's content: a keyed archive whose root is the array of records. Empty on failure.
    static QByteArray archivedDataWithItems(const QList<std::shared_ptr<defaultHistoryItem>>& items, QString* error);
    // The records of a history file; nullopt (with *error) when the data is not one.
    static std::optional<QList<std::shared_ptr<defaultHistoryItem>>> itemsWithArchivedData(
        const QByteArray& data, QString* error);

private:
    template <class T> T locked(const T& field) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return field;
    }
    template <class T> void assign(T& field, const T& value)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        field = value;
    }

    mutable std::mutex m_mutex;
    QString m_fullPath;
    QUrl m_fileURL;
    QByteArray m_bookmark;
    qint64 m_currentIndex = 0;
    qint64 m_totalPageNumber = 0;
    bool m_isSpread = false;
    bool m_isRtl = false;
    bool m_firstPageIsCover = false;
    bool m_openSubFolder = false;
    qint64 m_scalingOption = 0;
    float m_zoomFactor = 0;
    qint32 m_trimmingMargin = 0;
    float m_autoTrimTolerance = 0;
    std::optional<QVariantMap> m_viewerOnlyEffectsDict;
    std::optional<QVariantMap> m_viewerItemEffectsDict;
    QDateTime m_lastSavedDate;
    qint32 m_networkType = 0;
    qint32 m_category = 0;
    platform::KeyedObject m_fileItem;
    QString m_keyItemPath;
    qint64 m_sortOrder = 0;
    std::optional<QVariantList> m_bookmarkedItems;
    bool m_wasRead = false;

    // The nested archives of the object fields, made on first encoding and dropped when a field changes.
    mutable QByteArray m_viewerOnlyEffectsArchive;
    mutable QByteArray m_viewerItemEffectsArchive;
    mutable QByteArray m_lastSavedDateArchive;
    mutable QByteArray m_fileItemArchive;
    mutable QByteArray m_bookmarkedItemsArchive;
};

Q_DECLARE_METATYPE(std::shared_ptr<defaultHistoryItem>)
