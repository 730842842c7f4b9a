#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The HTML list preview of an archive: its icon and name, a table about the file, the tree of its contents
// (at most qlFileListMaxLimit entries) and a notice when it holds more, with the icons and the style sheet as
// attachments the markup names by "cid:" addresses. Text taken from the archive or the file system is
// escaped; the page is UTF-8.
class archiveListPage {
public:
    // One information row: a label and its value.
    struct row {
        QString key;
        QString val;
    };

    // The rows about the archive file at path with itemCount listed entries: path, modification date (local,
    // "yyyy-MM-dd HH:mm:ss"), size in bytes grouped by ",", item count; the date and size rows are left out
    // when the file gives none.
    static QList<row> setupGeneralFileSystemInfo(const QString& path, qint64 itemCount);
    // The rows as a definition list.
    static QString dlWithDictionaryArray(const QList<row>& rows);
    // The page for the archive at path whose sorted listing is entries; null when the listing is empty or
    // there is no template.
    static QByteArray getFileList(
        const QString& path, const QVariantList& entries, bool hasPassword, const QByteArray& templateText);

    // The attachment name of the archive's own icon.
    static QString archiveIconName(const QString& path);

    // PNG bytes of icons; each gives null when it has no icon.
    struct iconSource {
        std::function<QByteArray(const QString& path)> forFile; // the archive file's own icon, 256 × 256
        std::function<QByteArray()> folder; // 32 × 32
        std::function<QByteArray(const QString& extension)> forExtension; // 32 × 32
        std::function<QByteArray()> genericDocument; // 32 × 32
    };
    // Extension (as written, or qlGenericDocument when an entry has none) → attachment, one per distinct key
    // over the whole listing; an icon that cannot be had is left out.
    static QVariantMap getIconProperties(const QVariantList& entries, const iconSource& icons);
    // Every attachment of the answer: the archive icon, the folder icon, the per-extension icons and the style
    // sheet, a later one replacing an earlier one of the same name. Each is a map of "data" and "mimeType".
    static QVariantMap attachments(
        const QString& path, const QVariantList& entries, const iconSource& icons, const QByteArray& styleSheet);
};
