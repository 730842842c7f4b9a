/*
 * Turns dragged or pasted data into a list of entries that pair a browser item or an archived page
 * with a URL. The main reader, entriesOf, first looks for the program's own data object and passes
 * its items on. Otherwise it reads the URL list and the archive separately, each bounded in size,
 * and joins them by position when their counts agree. When they differ, the URLs win, or the
 * archive stands alone if there are no URLs. Nothing is kept between calls.
 */
#include "items/droppedItems.h"

#include "items/FileListItem.h"
#include "items/itemMimeData.h"
#include "platform/KeyedUnarchiver.h"

#include <QMimeData>

namespace {

const QString droppedUriListType = QStringLiteral("text/uri-list");

// An object that is not a list item goes into page for the caller to cast. A value of neither kind
// still gives an entry, with both pointers null, so the positions keep matching the URLs.
droppedEntry entryOfObject(const QVariant& object)
{
    droppedEntry entry;
    entry.item = platform::keyedObjectCast<FileListItem>(object);
    if (!entry.item && object.metaType() == QMetaType::fromType<platform::KeyedObject>())
        entry.page = object.value<platform::KeyedObject>();
    return entry;
}

// The bytes of one format, or nothing when it is missing or larger than the reader takes.
QByteArray boundedData(const QMimeData* data, const QString& type)
{
    if (!data->hasFormat(type))
        return QByteArray();
    const QByteArray bytes = data->data(type);
    return bytes.size() <= droppedItems::maxFormatSize ? bytes : QByteArray();
}

} // namespace

QList<QUrl> droppedItems::urlsOfUriList(const QByteArray& data)
{
    QList<QUrl> urls;
    qsizetype start = 0;
    while (start < data.size() && urls.size() < maxEntries) {
        qsizetype end = data.indexOf('\n', start);
        // A last line without a newline runs to the end of the data; start then lies one past it,
        // which ends the loop.
        if (end < 0)
            end = data.size();
        QByteArray line = data.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line);
        if (url.isValid())
            urls.append(url);
    }
    return urls;
}

QList<droppedEntry> droppedItems::decodedItems(const QByteArray& data, const QStringList& pageClasses)
{
    QList<droppedEntry> items;
    if (data.isEmpty() || data.size() > maxFormatSize)
        return items;
    QStringList classes = FileListItem::allowedArchiveClasses() + pageClasses;
    classes.append(QStringLiteral("NSArray"));
    QString error;
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(classes, data, &error, false);
    if (!error.isEmpty())
        return items;
    if (root.metaType() == QMetaType::fromType<platform::KeyedObject>()) {
        items.append(entryOfObject(root));
        return items;
    }
    if (root.metaType() != QMetaType::fromType<QVariantList>())
        return items;
    const QVariantList list = root.toList();
    for (const QVariant& element : list) {
        if (items.size() >= maxEntries)
            break;
        items.append(entryOfObject(element));
    }
    return items;
}

QList<droppedEntry> droppedItems::entriesOf(const QMimeData* data, const QStringList& pageClasses)
{
    QList<droppedEntry> entries;
    if (!data)
        return entries;
    if (const auto* own = qobject_cast<const itemMimeData*>(data)) {
        for (const std::shared_ptr<FileListItem>& item : own->items())
            entries.append({ item, nullptr, QUrl() });
        return entries;
    }
    const QList<QUrl> urls = urlsOfUriList(boundedData(data, droppedUriListType));
    const QList<droppedEntry> items = decodedItems(boundedData(data, fileListItemPasteboardType), pageClasses);
    // Three URLs and three archived objects are joined pairwise; three URLs and two objects give
    // three entries that hold a URL alone.
    if (items.size() == urls.size()) {
        entries.reserve(urls.size());
        for (qsizetype i = 0; i < urls.size(); ++i)
            entries.append({ items.at(i).item, items.at(i).page, urls.at(i) });
    } else if (urls.isEmpty()) {
        entries = items;
    } else {
        // The archives cannot be matched to the URLs: the URLs alone say what was dragged.
        entries.reserve(urls.size());
        for (const QUrl& url : urls)
            entries.append({ nullptr, nullptr, url });
    }
    return entries;
}

bool droppedItems::isAcceptableLocalPath(const QString& path)
{
    // A NUL would end the path early in a C call, so the file opened would not be the one checked
    // here.
    return path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0));
}
