/*
 * Reads and writes a star rating held among a file's tags. Both directions rest on
 * getRatesNumberFromRatesTag, which decides whether a tag is a rating at all. A change runs in two
 * steps: setRatesTagAtPath reads the current tags, parts the ratings from the rest and stops when
 * nothing would change, then doSetRatesTagAtPathUrl writes the new list inside an access block.
 */
#include "items/Rates.h"

#include "access/AppSandboxFileAccess.h"
#include "platform/TagStore.h"

#include <QAction>
#include <QMenu>

namespace {

constexpr int maxRates = 5;
constexpr char16_t ratingStar = u'\u272D';

bool isRatingTag(const QString& tag)
{
    return Rates::getRatesNumberFromRatesTag(tag) > 0;
}

} // namespace

QStringList Rates::ratesArray()
{
    QStringList tags;
    for (int stars = 1; stars <= maxRates; ++stars)
        tags.append(QString(stars, QChar(ratingStar)));
    return tags;
}

QString Rates::getRatesTagFrom(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const std::optional<QStringList> tags = platform::TagStore::shared()->read(path);
    if (!tags)
        return QString();
    for (const QString& tag : *tags) {
        if (isRatingTag(tag))
            return tag;
    }
    return QString();
}

int Rates::getRatesNumberFromRatesTag(const QString& tag)
{
    // The star fits in one UTF-16 unit, so size() is the number of stars once each character has
    // been checked.
    if (tag.isEmpty() || tag.size() > maxRates)
        return 0;
    for (const QChar c : tag) {
        if (c != QChar(ratingStar))
            return 0;
    }
    return int(tag.size());
}

int Rates::getRatesNumberFromMenu(const QAction* item)
{
    if (!item)
        return 0;
    const QMenu* menu = nullptr;
    for (QObject* object : item->associatedObjects()) {
        if ((menu = qobject_cast<const QMenu*>(object)))
            break;
    }
    if (!menu)
        return 0;
    // The position counts all the menu's actions, separators included. With data set, index 3
    // means 2 stars, and the leading entry at index 0 gives -1, which ends as 0; without data,
    // index 3 means 3.
    const qsizetype index = menu->actions().indexOf(const_cast<QAction*>(item));
    if (index < 0)
        return 0;
    // The flat menu carries the rated entry in each action and has one leading entry.
    const qsizetype rates = item->data().isValid() ? index - 1 : index;
    return rates >= 0 && rates <= maxRates ? int(rates) : 0;
}

bool Rates::setRatesTagAtPath(const QString& path, int rates)
{
    if (path.isEmpty() || rates < 0 || rates > maxRates)
        return false;
    const QString wanted = rates > 0 ? ratesArray().at(rates - 1) : QString();
    const std::optional<QStringList> tags = platform::TagStore::shared()->read(path);
    // Tags we cannot read are somebody else's data; writing ours would destroy them.
    if (!tags)
        return false;
    // Stays unset for a file without tags, which the writer tells apart from an empty list:
    // removing the rating from a file tagged only with three stars passes an empty list and is
    // written, while an untagged file passes nothing and stops there.
    std::optional<QStringList> working;
    if (!tags->isEmpty()) {
        QStringList kept;
        QStringList ratingTags;
        for (const QString& tag : *tags) {
            if (isRatingTag(tag))
                ratingTags.append(tag);
            else
                kept.append(tag);
        }
        // Already set only when the wanted rating is the file's one rating tag; surplus ones go now.
        const QStringList wantedTags = wanted.isNull() ? QStringList() : QStringList { wanted };
        // False here means no write was needed. A file tagged with two stars and also four stars,
        // set to 2, does not match and is rewritten with the two-star tag alone.
        if (ratingTags == wantedTags)
            return false;
        working = kept;
    }
    return doSetRatesTagAtPathUrl(QUrl::fromLocalFile(path), rates, wanted, working);
}

bool Rates::doSetRatesTagAtPathUrl(
    const QUrl& url, int rates, const QString& ratesTag, const std::optional<QStringList>& tagValue)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (path.isEmpty() || rates < 0 || rates > maxRates)
        return false;
    const bool hasRating = rates > 0 && !ratesTag.isEmpty();
    if (!tagValue && !hasRating)
        return false;
    // Stays false if the access service does not run the block.
    bool written = false;
    const std::shared_ptr<AppSandboxFileAccess> access = AppSandboxFileAccess::fileAccess();
    // User attributes are written with the file's own permission, so the access asked for is the file's.
    access->accessFilePath(path, true, AppSandboxFileAccess::writePermission, false, [&] {
        QStringList tags = tagValue.value_or(QStringList());
        if (hasRating)
            tags.append(ratesTag);
        written = platform::TagStore::shared()->write(path, tags);
    });
    return written;
}
