/*
 * Keeps one board per name, made on first use, and turns a QMimeData into a list of items.
 * Decoding bounds its input, unarchives the object data and then pairs the objects with the URLs
 * by position; a failure on the way leaves the items without objects but still lists them. It
 * touches no board, so it works on a drag's own data as well.
 */
#include "platform/Pasteboard.h"

#include "platform/KeyedUnarchiver.h"

#include <QMimeData>

#include <algorithm>
#include <map>

namespace platform {

Pasteboard::Pasteboard(const QString& name)
    : m_name(name)
{ }

Pasteboard::~Pasteboard() = default;

Pasteboard& Pasteboard::named(const QString& name)
{
    // The map owns the boards through pointers, so a returned reference holds while other names
    // are added.
    static std::map<QString, std::unique_ptr<Pasteboard>> boards;
    std::unique_ptr<Pasteboard>& board = boards[name];
    if (!board)
        board.reset(new Pasteboard(name));
    return *board;
}

QList<PasteboardItem> Pasteboard::itemsFromMimeData(
    const QMimeData* data, const QString& objectType, const QStringList& allowedClasses)
{
    QList<PasteboardItem> items;
    if (!data)
        return items;
    QList<QUrl> urls = data->hasUrls() ? data->urls() : QList<QUrl>();
    if (urls.size() > maxItems)
        urls.resize(maxItems);
    const bool hasObjectData = data->hasFormat(objectType);
    QVariantList objects;
    bool decoded = false;
    if (hasObjectData) {
        const QByteArray archive = data->data(objectType);
        if (!archive.isEmpty() && archive.size() <= maxObjectDataSize) {
            QString error;
            const QVariant root = KeyedUnarchiver::unarchivedObjectOfClasses(allowedClasses, archive, &error, false);
            if (error.isEmpty() && root.isValid()) {
                decoded = true;
                // A list is cut like the URLs, so 12000 of each become 10000 of each and still
                // line up.
                if (root.metaType() == QMetaType::fromType<QVariantList>())
                    objects = root.toList().mid(0, maxItems);
                else
                    objects.append(root);
            }
        }
    }
    // An array that does not line up with the URLs cannot say which object is which item.
    if (decoded && !urls.isEmpty() && objects.size() != urls.size())
        decoded = false;
    if (!decoded)
        objects.clear();
    // With three URLs and a failed archive this gives max(3, 1) = 3 items; with no URLs the format
    // alone still gives one, with an invalid object.
    const qsizetype count
        = std::max<qsizetype>(urls.size(), hasObjectData ? std::max<qsizetype>(objects.size(), 1) : 0);
    for (qsizetype i = 0; i < count; ++i) {
        PasteboardItem item;
        if (i < urls.size())
            item.url = urls.at(i);
        item.hasObjectData = hasObjectData;
        if (decoded && i < objects.size())
            item.object = objects.at(i);
        items.append(item);
    }
    return items;
}

void Pasteboard::clearContents()
{
    m_data.reset();
}

void Pasteboard::setMimeData(std::unique_ptr<QMimeData> data)
{
    m_data = std::move(data);
}

} // namespace platform
