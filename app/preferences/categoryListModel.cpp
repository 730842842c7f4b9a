/*
 * Presents a list kept in the user defaults as editable, draggable rows. The stored list is the
 * authority and m_names is a copy of its names for the view: each edit reads the list, changes
 * that copy and passes it to store, which writes it and brings m_names and the attached views up
 * to date. Row numbers are therefore checked against the stored list, not against m_names. A drag
 * travels as an archived index set and ends in moveCategories, the same path a direct call takes.
 */
#include "app/preferences/categoryListModel.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QSet>
#include <QVariantMap>

#include <algorithm>

namespace {

const QString categoryListKey = QStringLiteral("fileCategory");
const QString categoryNameKey = QStringLiteral("defaultCategoryName");

QVariantMap categoryEntry(const QString& name)
{
    return { { categoryNameKey, name } };
}

// An entry that is not a map, or has no name in it, yields an empty string and still counts as a
// row, so rows and stored entries keep the same numbering.
QString categoryNameOf(const QVariant& entry)
{
    return entry.toMap().value(categoryNameKey).toString();
}

} // namespace

categoryListModel::categoryListModel(platform::UserDefaults& defaults, QObject* parent)
    : QAbstractListModel(parent)
    , m_defaults(defaults)
{
    reload();
}

QVariantList categoryListModel::storedList() const
{
    return m_defaults.arrayForKey(categoryListKey);
}

void categoryListModel::store(const QVariantList& list)
{
    m_defaults.setObject(list, categoryListKey);
    // The list is read back after writing, so the rows show what the defaults now hold. A
    // different number of rows needs a full reset, because the in-place path below can report
    // changed names but not inserted or removed rows.
    const QVariantList stored = storedList();
    if (stored.size() != m_names.size()) {
        reload();
        return;
    }
    // As many rows as before: the rows changed in place, so a view keeps its editors (a reset while an
    // edit is being committed would take the editor away from under the view).
    for (qsizetype row = 0; row < stored.size(); ++row) {
        const QString name = categoryNameOf(stored.at(row));
        if (name == m_names.at(row))
            continue;
        m_names[row] = name;
        const QModelIndex changed = index(int(row), 0);
        Q_EMIT dataChanged(changed, changed, { Qt::DisplayRole, Qt::EditRole });
    }
}

void categoryListModel::reload()
{
    beginResetModel();
    m_names.clear();
    for (const QVariant& entry : storedList())
        m_names.append(categoryNameOf(entry));
    endResetModel();
}

int categoryListModel::addNewCategory()
{
    QVariantList list = storedList();
    QSet<QString> taken;
    for (const QVariant& entry : list)
        taken.insert(categoryNameOf(entry));
    const QString format = QCoreApplication::translate("Localizable", "New Category") + QStringLiteral(" #%1");
    QString name;
    // The count starts at 1 each time, so gaps are filled: with #1 and #3 taken the new name ends
    // in #2. The loop ends because the list is finite.
    for (qint64 n = 1;; ++n) {
        name = format.arg(n);
        if (!taken.contains(name))
            break;
    }
    list.append(categoryEntry(name));
    store(list);
    return int(list.size()) - 1;
}

bool categoryListModel::removeCategories(const QList<int>& rows)
{
    QVariantList list = storedList();
    QList<int> inside;
    for (const int row : rows) {
        // A row named twice is kept once; otherwise its second removal would take out the row that
        // had moved into its place.
        if (row >= 0 && row < list.size() && !inside.contains(row))
            inside.append(row);
    }
    if (inside.isEmpty())
        return false;
    // Highest row first, so a removal does not shift the rows still to be removed: for rows 1 and
    // 3, removing 3 leaves 1 where it was, while removing 1 first would turn 3 into 2.
    std::sort(inside.begin(), inside.end(), std::greater<int>());
    for (const int row : inside)
        list.removeAt(row);
    store(list);
    return true;
}

bool categoryListModel::renameCategory(int row, const QString& text)
{
    QVariantList list = storedList();
    if (row < 0 || row >= list.size())
        return false;
    if (text.isEmpty())
        list.removeAt(row);
    else
        list[row] = categoryEntry(text);
    store(list);
    return true;
}

QList<int> categoryListModel::moveCategories(const platform::IndexSet& indexes, int dropRow)
{
    QVariantList list = storedList();
    const qint64 count = list.size();
    // A drop row equal to the count is the gap after the last row; anything outside 0 to the count
    // is pulled to the nearer end.
    dropRow = std::clamp<int>(dropRow, 0, int(count));
    // Only the part of each range inside the list is visited, so an index set naming huge ranges
    // costs no more than the list is long.
    QList<int> moved;
    // Counts the moved rows that lie above the gap. Taking each of them out moves the gap up by
    // one.
    int below = 0;
    for (const platform::IndexSet::Range& range : indexes.ranges()) {
        const qint64 first = std::max<qint64>(range.location, 0);
        const qint64 end = std::min<qint64>(range.end(), count);
        for (qint64 index = first; index < end; ++index) {
            if (index == dropRow)
                continue;
            moved.append(int(index));
            if (index < dropRow)
                ++below;
        }
    }
    if (moved.isEmpty())
        return {};
    // The entries are copied before any is removed, while the indexes in moved still fit the list.
    // They are moved as stored, not rebuilt from their names.
    QVariantList entries;
    for (const int index : moved)
        entries.append(list.at(index));
    // Runs from the back so that the remaining indexes stay valid, which relies on the ranges
    // having been visited in ascending order.
    for (auto it = moved.crbegin(); it != moved.crend(); ++it)
        list.removeAt(*it);
    // Moving rows 0 and 3 of A B C D E to gap 2 gives below 1 and leaves B C E. The insertion
    // starts at 2 - 1 = 1, so the list becomes B A D C E and the answer is rows 1 and 2.
    const int insertAt = dropRow - below;
    QList<int> inserted;
    for (int i = 0; i < entries.size(); ++i) {
        list.insert(insertAt + i, entries.at(i));
        inserted.append(insertAt + i);
    }
    store(list);
    return inserted;
}

int categoryListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant categoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_names.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_names.at(index.row());
    return {};
}

bool categoryListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const QString text = value.toString();
    if (text.isEmpty()) {
        // An emptied name removes its row, once the view has closed the editor that sits in it.
        if (index.row() >= m_names.size())
            return false;
        // The removal runs later from the event loop, when the row may have a new number. The
        // persistent index follows it, and turns invalid if the model is reset first, in which
        // case nothing is removed.
        const QPersistentModelIndex row(index);
        QMetaObject::invokeMethod(
            this,
            [this, row] {
                if (row.isValid())
                    renameCategory(row.row(), QString());
            },
            Qt::QueuedConnection);
        // Reports success although the row is still there, because the removal is queued.
        return true;
    }
    if (!renameCategory(index.row(), text))
        return false;
    Q_EMIT rowsToSelect({ index.row() });
    return true;
}

Qt::ItemFlags categoryListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // Rows take no drops on themselves: only the gaps between rows do.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
}

QStringList categoryListModel::mimeTypes() const
{
    return { QString::fromLatin1(indexesType) };
}

QMimeData* categoryListModel::mimeData(const QModelIndexList& indexes) const
{
    platform::IndexSet rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid())
            rows.addIndex(index.row());
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(indexesType),
        platform::KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(rows)));
    return data;
}

bool categoryListModel::canDropMimeData(
    const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) const
{
    Q_UNUSED(column);
    return data && action == Qt::MoveAction && !parent.isValid() && row >= -1
        && data->hasFormat(QString::fromLatin1(indexesType));
}

std::optional<platform::IndexSet> categoryListModel::indexesOfMimeData(const QMimeData* data)
{
    if (!data || !data->hasFormat(QString::fromLatin1(indexesType)))
        return std::nullopt;
    // Other programs can offer data of this type too: it is decoded as untrusted, and only one
    // index set is taken.
    QString error;
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(
        { QStringLiteral("NSIndexSet") }, data->data(QString::fromLatin1(indexesType)), &error, false);
    // canConvert alone would also accept a type that merely converts to an index set, so the exact
    // type is required as well.
    if (!error.isEmpty() || !root.canConvert<platform::IndexSet>()
        || root.metaType() != QMetaType::fromType<platform::IndexSet>())
        return std::nullopt;
    return root.value<platform::IndexSet>();
}

bool categoryListModel::dropMimeData(
    const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const std::optional<platform::IndexSet> indexes = indexesOfMimeData(data);
    if (!indexes)
        return false;
    // A row of -1 means the drop hit no particular gap and goes to the end of the list.
    const QList<int> inserted = moveCategories(*indexes, row < 0 ? rowCount() : row);
    // Dropping row 2 alone on gap 2 moves nothing and is refused. On gap 3 it counts as a move
    // that lands on row 2 again, so it is stored and selected.
    if (inserted.isEmpty())
        return false;
    Q_EMIT rowsToSelect(inserted);
    return true;
}
