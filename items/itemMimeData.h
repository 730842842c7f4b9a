#pragma once

#include <QHash>
#include <QList>
#include <QMimeData>
#include <QStringList>

#include <memory>

class FileListItem;

// Clipboard and drag data of browser items, made only when a reader asks for a format, once:
// - "text/uri-list": one URL per item, in item order (an FTP item's ftp URL with its user, never a
//   password);
// - "text/plain": the items' names, one a line;
// - "rupek.tavrin2.item": one keyed archive whose root is an array of the items, even for one;
// - "x-special/gnome-copied-files" on the clipboard only, so that file managers paste what the
//   browser copied;
// - "rupek.tavrin2.promisedFileExtension", read only inside the program: the extensions of the
//   FTP files among the items. Nothing is promised to other programs, which get the ftp URLs.
// An item without a path gives nothing. None of the formats holds a password.
class itemMimeData : public QMimeData {
    Q_OBJECT
public:
    static inline const QString uriListType = QStringLiteral("text/uri-list");
    static inline const QString plainTextType = QStringLiteral("text/plain");
    static inline const QString copiedFilesType = QStringLiteral("x-special/gnome-copied-files");
    static inline const QString promisedFileExtensionType = QStringLiteral("rupek.tavrin2.promisedFileExtension");

    explicit itemMimeData(std::shared_ptr<FileListItem> item);
    // forClipboard adds the file managers' copied-files format.
    explicit itemMimeData(const QList<std::shared_ptr<FileListItem>>& items, bool forClipboard = false);
    ~itemMimeData() override;

    // The items with a path, in order.
    const QList<std::shared_ptr<FileListItem>>& items() const { return m_items; }
    // The first of them, or null.
    std::shared_ptr<FileListItem> item() const { return m_items.isEmpty() ? nullptr : m_items.first(); }
    // The path extensions of the FTP files (not folders) among the items, each once.
    const QStringList& promisedFileExtensions() const { return m_promisedFileExtensions; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QByteArray madeData(const QString& mimeType) const;

    QList<std::shared_ptr<FileListItem>> m_items;
    // Per item, its path when it is local, else empty.
    QStringList m_localPaths;
    bool m_forClipboard = false;
    QStringList m_promisedFileExtensions;
    mutable QHash<QString, QByteArray> m_made;
};
