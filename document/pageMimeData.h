#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>

class ReadItem;

// A page on the pasteboard or on a drag, the page itself answering as provider: nothing is read,
// decoded, encoded or archived until a reader asks for that type, and each type is made once.
//
// The types, in this order after any the caller set itself:
// - the page as shown, as an image (Qt offers it in every image format it derives from one image);
// - "text/uri-list": pasteboardUrl, when there is one;
// - "text/plain": a folder file's name;
// - "rupek.tavrin2.imageData": the bytes saving writes (pageSaveData::bytesOf);
// - "rupek.tavrin2.item": the archived page, without any password.
// Data the caller sets for a type (setUrls, setImageData …) is answered instead of the page's own.
// The page is held to the end; once its reader has let it go, a type not made yet answers what
// can still be made, or nothing.
class pageMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit pageMimeData(std::shared_ptr<ReadItem> page);

    // Where the page lives, as a URL other programs can use: a folder file's file URL; a server
    // file's ftp URL with the server's address and port and neither user nor password; none for
    // archive entries and PDF pages (their path lies inside a file, and as a file URL it would
    // name something else), nor without a path.
    static QUrl pasteboardUrl(const ReadItem& page);
    // The archived page ("rupek.tavrin2.item"); its server record carries no password.
    static QByteArray archivedPage(const ReadItem& page);

    std::shared_ptr<ReadItem> page() const { return m_page; }
    QStringList formats() const override;
    bool hasFormat(const QString& type) const override;

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override;

private:
    // The page's own value of type, made on first use; invalid when there is none.
    QVariant madeData(const QString& type) const;

    std::shared_ptr<ReadItem> m_page;
    mutable QHash<QString, QVariant> m_made;
};
