#pragma once

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtGlobal>

#include <limits>
#include <memory>

class ReadItem;
class ftpServer;

// One source of a viewer document (an archive, a folder, a PDF …), as its neighbours see it.
class readItemSourceInterface {
public:
    virtual ~readItemSourceInterface() = default;
    // The source's display name, set when the source is opened.
    virtual QString title() const = 0;

    // -1 unreadable, 0 multi-format archive, 1 zip, 2 rar, 3 PDF/EPS/AI, 4 folder, 5 FTP folder,
    // 6 FTP archive.
    virtual int type() const { return -1; }
    // YES exactly for types 5 and 6.
    virtual bool isOnline() const { return false; }
    virtual bool isFolder() const { return false; }
    // The source's path (the FTP path for FTP sources).
    virtual QString fullPath() const { return QString(); }
    // The source it lies in, or null.
    virtual std::shared_ptr<readItemSourceInterface> enclosingSource() const { return nullptr; }
    // The enclosing source's own enclosing source when it has one, else the enclosing source; null
    // for a source that is not nested.
    virtual std::shared_ptr<readItemSourceInterface> originalEnclosingSource() const { return nullptr; }
    // -1 local, 0 AFP, 1 SMB, 2 FTP; taken from the outermost enclosing source when nested.
    virtual int sourceNetworkType() const { return -1; }
    // The network volume's URL, likewise; empty for local sources.
    virtual QUrl sourceVolumeURL() const { return QUrl(); }
    // The server of an FTP source; null for local sources.
    virtual std::shared_ptr<ftpServer> sourceFtpServer() const { return nullptr; }
    // The bookmark records of its pages (dictionaries of strings); empty when none.
    virtual QVariantList bookmarkedItems() const { return {}; }
    // Sort order 0 to 13 of its pages.
    virtual qint64 sortOrder() const { return 0; }
    // Records a bookmark of one of its pages; the record's position, or the largest qint64 (not
    // found) when the page is not one of the source's or the source keeps no bookmarks.
    virtual qint64 addBookmarkItem(const std::shared_ptr<ReadItem>& item, const QString& description)
    {
        Q_UNUSED(item);
        Q_UNUSED(description);
        return std::numeric_limits<qint64>::max();
    }
    // Drops the page's record; its former position, or not found as above.
    virtual qint64 removeBookmarkItem(const std::shared_ptr<ReadItem>& item)
    {
        Q_UNUSED(item);
        return std::numeric_limits<qint64>::max();
    }
};
