#pragma once

#include "platform/KeyedCoding.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>

class FileListItem;
class QMimeData;

// One item of a drop or a paste: a decoded browser item or archived page, and the URL given with
// it; any of them may be missing.
struct droppedEntry {
    std::shared_ptr<FileListItem> item;
    // An archived page, of one of the page classes the reader was given (the caller casts it).
    platform::KeyedObject page;
    QUrl url;
};

// The one reader of dragged and pasted data, for the viewer and the browser alike. Any program can
// fill a drag or the clipboard, so nothing here is trusted:
// - the program's own itemMimeData gives its items as they are;
// - otherwise there is one entry per "text/uri-list" URL, and the archive under
//   "rupek.tavrin2.item" is matched to them by position only when it holds as many objects as there
//   are URLs (or there are no URLs); a root of one object reads as one item;
// - list items (tree nodes count) decode as untrusted data, which never takes a password; pages
//   decode only with the page classes the caller names (the item model cannot know them);
// - each format is read only up to maxFormatSize bytes, and at most maxEntries entries.
class droppedItems {
public:
    static constexpr qsizetype maxFormatSize = 16 * 1024 * 1024;
    static constexpr qsizetype maxEntries = 10000;

    static QList<droppedEntry> entriesOf(const QMimeData* data, const QStringList& pageClasses = {});
    // The items and pages archived under the private type: one object, or an array of them.
    static QList<droppedEntry> decodedItems(const QByteArray& data, const QStringList& pageClasses = {});
    // The URLs of a "text/uri-list" text, comments and blank lines left out.
    static QList<QUrl> urlsOfUriList(const QByteArray& data);
    // Whether a local path from outside data may name a source: absolute and without NUL.
    static bool isAcceptableLocalPath(const QString& path);
};
