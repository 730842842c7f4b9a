/*
 * Makes, keeps and drops an item's thumbnail, and handles the custom icon flag of its file. A
 * request first asks whether the kept picture is too small or marked for remaking, then builds a
 * new one without holding the item's lock and stores it under the lock. Failures are counted, and
 * past the limit a general icon stands in for the preview.
 */
#include "items/FileListItem.h"
#include "items/FileListItemFields.h"

#include "items/ImageFromCGImage.h"
#include "platform/FinderInfo.h"
#include "platform/Xattr.h"
#include "support/filehandler/fileHandler.h"
#include "support/kindra/kindra.h"

#include <cmath>

namespace {

// Where a FinderInfo record may live, and the offset of the record inside the attribute.
struct finderInfoPlace {
    const char* attribute;
    int offset;
};
// Tried in this order by removeCustomIcon. The offset skips what precedes the record, so in the
// last attribute the record starts at byte 16.
constexpr finderInfoPlace finderInfoPlaces[] = {
    { "osx.com.apple.FinderInfo", 0 },
    { "user.com.apple.FinderInfo", 0 },
    { "user.DosStream.AFP_AfpInfo:$DATA", 16 },
};
constexpr qsizetype maxFinderInfoAttributeSize = 256;

} // namespace

bool FileListItem::canMakeThumbnailWithSize(const QSizeF& size) const
{
    const Fields fields = snapshot();
    if (fields.rare->thumbnailIcon.isNull() || fields.remakeThumbnailIcon)
        return true;
    if (size.width() <= 0 && size.height() <= 0)
        return false;
    // The request is rounded down first, so a fraction of a pixel does not force a new picture:
    // 128.6 against a kept 128 compares 128 > 128 and keeps it.
    return std::floor(size.width()) > fields.rare->thumbnailSize.width()
        || std::floor(size.height()) > fields.rare->thumbnailSize.height();
}

bool FileListItem::makeThumbnailIconWithSize(const QSizeF& size, bool asIcon)
{
    if (!canMakeThumbnailWithSize(size)) {
        setRemakeThumbnailIcon(false);
        return false;
    }
    itemPicture picture;
    if (isOnline())
        picture = icon();
    else if (failedCountToMakeThumbnail() > maxFailedCountToMakeThumbnail)
        picture = itemPicture::fromIconName(itemPaths::systemIconNameForFile(fullPath()));
    else
        picture = createThumbnailIconImageWithSize(size, asIcon);

    // Locked only now, because making the picture reads files and calls methods that take this
    // lock themselves.
    std::lock_guard lock(m_lock);
    d->remakeThumbnailIcon = false;
    if (!picture.isNull()) {
        d->rare.edit().thumbnailIcon = picture;
        d->rare.edit().thumbnailSize = size;
        return true;
    }
    // An archive that gives no preview will not give one next time either: show its icon at once.
    if (kindra::isArchive(d->fullPath))
        d->failedCountToMakeThumbnail = maxFailedCountToMakeThumbnail + 1;
    else
        ++d->failedCountToMakeThumbnail;
    return false;
}

itemPicture FileListItem::createThumbnailIconImageWithSize(const QSizeF& size, bool asIcon)
{
    if (!isOnline()) {
        const QString path = fullPath();
        const bool custom = fileHandler::hasCustomIconAtPath(path);
        setHasCustomIcon(custom);
        if (!custom) {
            const QImage image = ImageFromCGImage::imageWithPreviewOfFileAtPath(path, size, asIcon);
            return image.isNull() ? itemPicture() : itemPicture::fromImage(image);
        }
    }
    return icon();
}

void FileListItem::setThumbnailIconImage(const itemPicture& picture, const QSizeF& size)
{
    std::lock_guard lock(m_lock);
    d->rare.edit().thumbnailIcon = picture;
    d->rare.edit().thumbnailSize = size;
}

itemPicture FileListItem::thumbnailIcon() const
{
    std::lock_guard lock(m_lock);
    return d->rare->thumbnailIcon;
}

void FileListItem::removeThumbnailIcon()
{
    std::lock_guard lock(m_lock);
    // Writing through edit() would create the rare part for an item that has none, just to store
    // an empty picture.
    if (d->rare)
        d->rare.edit().thumbnailIcon = itemPicture();
    d->failedCountToMakeThumbnail = 0;
}

bool FileListItem::iconWasChanged()
{
    const QString path = fullPath();
    const bool custom = fileHandler::hasCustomIconAtPath(path);
    if (hasCustomIcon())
        return !custom || thumbnailIcon() != icon();
    return custom;
}

void FileListItem::removeCustomIcon()
{
    if (!hasCustomIcon())
        return;
    const QString path = fullPath();
    for (const finderInfoPlace& place : finderInfoPlaces) {
        std::optional<QByteArray> value = platform::Xattr::get(path, place.attribute, maxFinderInfoAttributeSize);
        const qsizetype flags = place.offset + platform::finderFlagsOffset;
        if (!value || value->size() < place.offset + platform::finderInfoSize)
            continue;
        // The flags are stored high byte first: 0x04 and 0x00 read as 0x0400. They are written
        // back in the same order below.
        const quint16 word = quint16((quint8(value->at(flags)) << 8) | quint8(value->at(flags + 1)));
        const quint16 cleared = word & quint16(~fileHandler::kHasCustomIcon);
        (*value)[flags] = char(cleared >> 8);
        (*value)[flags + 1] = char(cleared & 0xff);
        platform::Xattr::set(path, place.attribute, *value);
        // Stops at the first attribute long enough to hold a record; later places are left alone
        // even if they hold one too.
        return;
    }
}
