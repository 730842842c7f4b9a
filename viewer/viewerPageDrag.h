#pragma once

#include "document/pageMimeData.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QDrag;
class QMimeData;
class ReadItem;

// What a page dragged out of the viewer carries; the drag offers copy only.
//
// A plain file of a folder whose picture is decoded goes as that file. Any other page (an archive
// entry, a PDF page, a server file, a folder file whose picture was let go) has no file at hand: it
// goes as a file written into a fresh private folder under "tavoTemp" the first time a reader asks
// for "text/uri-list", once however often it asks, holding the bytes saving would write under the
// name saving would offer. Starting the drag reads, encodes and writes nothing but the pointer's
// picture, scaled from the decoded page.
struct viewerPageDrag {
    // The side of the square the pointer's picture of the page is fitted into.
    static constexpr int pictureSide = 256;

    std::shared_ptr<ReadItem> page; // null: the page gives nothing to drag
    QImage picture; // the decoded page fitted into pictureSide × pictureSide; null without one
    bool isPromise = false; // the page goes as a file written when first asked for
    QString promisedName; // that file's name

    explicit operator bool() const { return page != nullptr; }
    // A fresh copy of the data, for a drag or the pasteboard; the copies of one drag share the
    // promised file.
    std::unique_ptr<QMimeData> newMimeData() const;

    static viewerPageDrag make(const std::shared_ptr<ReadItem>& page);
    // The one file name a promised page is written under: saving's default name ("p01.jpg"; with
    // effects the extension "png"; a PDF page "doc_p.3.pdf"), made safe as one component. Empty
    // when the page has no name.
    static QString promisedFileName(const ReadItem& page);

    // Runs a prepared drag to its end. Tests and the benchmark replace it to stop short of the
    // platform's drag loop; an empty runner restores the real one.
    using runner = std::function<Qt::DropAction(QDrag& drag)>;
    static void setRunner(runner run);
    static Qt::DropAction run(QDrag& drag);

private:
    std::shared_ptr<struct viewerPromisedFile> m_file;
};

// A page copied to the clipboard: the page as shown, its URL and name, and the archived page; not the
// bytes saving writes. A folder's file is also offered to file managers as a file to paste
// ("x-special/gnome-copied-files"). Nothing is made until a reader asks.
class viewerClipboardMimeData : public pageMimeData {
    Q_OBJECT
public:
    using pageMimeData::pageMimeData;
    static const QString copiedFilesType;
    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override;
};
