/*
 * Turns a tag list into one comma-separated UTF-8 attribute value and back, and holds the store
 * the program shares. Reading ends in parseValue, which refuses what it cannot decode; writing
 * filters the names before joinValue. The mutex guards the shared pointer, not the store's reads
 * and writes.
 */
#include "platform/TagStore.h"

#include "platform/Xattr.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>

#include <cerrno>

namespace platform {
namespace {

QMutex& storeMutex()
{
    static QMutex m;
    return m;
}

std::shared_ptr<TagStore>& storeSlot()
{
    static std::shared_ptr<TagStore> s = std::make_shared<XattrTagStore>();
    return s;
}

} // namespace

std::shared_ptr<TagStore> TagStore::shared()
{
    QMutexLocker lock(&storeMutex());
    // The returned copy keeps this store alive for its caller after setShared replaces it.
    return storeSlot();
}

void TagStore::setShared(std::shared_ptr<TagStore> store)
{
    QMutexLocker lock(&storeMutex());
    storeSlot() = store ? std::move(store) : std::make_shared<XattrTagStore>();
}

std::optional<QStringList> TagStore::parseValue(const QByteArray& value)
{
    if (value.size() > maxValueSize)
        return std::nullopt;
    // A leading byte-order mark is kept as part of the first name, so names stay byte-exact.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(value);
    // Decoding is stateless, so a sequence cut off at the end counts as an error instead of
    // waiting for more bytes.
    if (decoder.hasError())
        return std::nullopt;
    QStringList tags;
    // Empty pieces are dropped: "a,,b," gives a and b.
    for (const QString& name : text.split(QLatin1Char(','))) {
        if (!name.isEmpty())
            tags.append(name);
    }
    return tags;
}

QByteArray TagStore::joinValue(const QStringList& tags)
{
    return tags.join(QLatin1Char(',')).toUtf8();
}

std::optional<QStringList> XattrTagStore::read(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    int error = 0;
    // ENODATA means the file carries no tags, which is an empty list; another error gives nothing,
    // so a caller can tell the two apart.
    const std::optional<QByteArray> value = Xattr::get(path, attributeName, maxValueSize, &error);
    if (!value)
        return error == ENODATA ? std::optional<QStringList>(QStringList()) : std::nullopt;
    return parseValue(*value);
}

bool XattrTagStore::write(const QString& path, const QStringList& tags)
{
    if (path.isEmpty())
        return false;
    QStringList kept;
    for (const QString& name : tags) {
        // A name holding the separator would split into two tags on the next read.
        if (!name.isEmpty() && !name.contains(QLatin1Char(',')))
            kept.append(name);
    }
    // Also reached when every given name was dropped; the attribute is then removed, not written
    // empty.
    if (kept.isEmpty())
        return Xattr::remove(path, attributeName);
    return Xattr::set(path, attributeName, joinValue(kept));
}

} // namespace platform
