#pragma once

#include "document/pageSaveData.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class QMimeData;
class ReadItem;

// What a page dragged out of the viewer carries; the drag offers copy only.
//
// A page that is a plain file of a folder goes as that file. Any other page (an archive entry, a
// PDF page, a server file) has no file of its own: the page as shown (effects applied, PDF pages
// rendered) is written as PNG into a fresh private folder under "tavoTemp" when the drag starts,
// and that file goes in its place. Both kinds carry the picture of the page and the archived page
// ("rupek.tavrin2.item", without any password), and a folder's file also its name as text.
// The bytes saving the page would write go under "rupek.tavrin2.imageData", made only when a
// reader asks for them (after the name, before the archived page).
struct viewerPageDrag {
    // The side of the square the pointer's picture of the page is fitted into.
    static constexpr int pictureSide = 256;

    QUrl url; // empty: the page gives nothing to drag
    QString text;
    QImage image;
    QByteArray archivedPage;
    QImage picture; // the page fitted into pictureSide × pictureSide; null without a decoded image
    bool isWrittenFile = false; // the file at url was written for this drag
    std::shared_ptr<ReadItem> page; // the provider of the image bytes

    explicit operator bool() const { return !url.isEmpty(); }
    // A fresh copy of the data, for a drag or the pasteboard.
    std::unique_ptr<QMimeData> newMimeData() const;

    static viewerPageDrag make(const std::shared_ptr<ReadItem>& page);
    // The name a page without a file of its own is written under: its own file name with the
    // extension "png"; for a PDF page the document's name without extension, "_" and the page's
    // title. Empty when the page has no name.
    static QString writtenFileName(const ReadItem& page);
};
