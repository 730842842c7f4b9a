#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <limits>
#include <memory>
#include <vector>

// One node of an archive's listing tree: a folder or a file named by one path component, with the
// date and size of the entry that created it. Built once by archivedFile, then only read.
class archivedFileItem {
public:
    // The size of an entry whose reader gave none.
    static constexpr qint64 noSize = std::numeric_limits<qint64>::max();

    // The item for components[depth]; the entry's date and size go to it and to the chain below.
    archivedFileItem(const QStringList& components, quint64 depth, const QDateTime& fileDate,
        qint64 uncompressedFileSize, bool isFinalItem, bool isDirectory, bool finalItemIsDirectory);

    // Appends child; the tree finds existing children itself, so no test for a twin is made here.
    void addChild(std::shared_ptr<archivedFileItem> child);
    bool hasChildren() const { return !m_children.empty(); }

    // The item as one list element of the list preview, with its subtree.
    QString htmlString() const;
    void appendHtml(QString& out) const;

    quint64 depth() const { return m_depth; }
    bool isDirectory() const { return m_isDirectory; }
    bool isFinalItem() const { return m_isFinalItem; }
    bool finalItemIsDirectory() const { return m_finalItemIsDirectory; }
    const QString& fileName() const { return m_fileName; }
    qint64 uncompressedFileSize() const { return m_uncompressedFileSize; }
    const QDateTime& fileDate() const { return m_fileDate; }
    const std::vector<std::shared_ptr<archivedFileItem>>& children() const { return m_children; }

    // Text of an archive written into HTML: &, <, > and " as character references.
    static void appendEscaped(QString& out, QStringView text);
    // The text after the last "." of name; empty when there is none.
    static QStringView extensionOf(QStringView name);

private:
    QString m_fileName;
    QDateTime m_fileDate;
    qint64 m_uncompressedFileSize;
    quint64 m_depth;
    bool m_isFinalItem;
    bool m_isDirectory;
    bool m_finalItemIsDirectory;
    std::vector<std::shared_ptr<archivedFileItem>> m_children;
};
