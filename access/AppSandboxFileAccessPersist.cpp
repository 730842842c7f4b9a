/*
 * Keeps access grants in the settings as one dictionary from prefixed path to bookmark data. A
 * lookup climbs from the path to the root, so a folder's grant serves everything beneath it, while
 * storing and removing touch exactly one key. Both changes read the whole dictionary, alter a copy
 * and write it back.
 */
#include "access/AppSandboxFileAccessPersist.h"

#include "platform/Bookmark.h"
#include "platform/UserDefaults.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVariantMap>

namespace {

const QString secureBookmarksKey = QStringLiteral("secureBookmarks");

// One lock for every store, so grants written at the same time by two threads are all kept.
QMutex& storeMutex()
{
    static QMutex m;
    return m;
}

// Cuts final slashes so that /a/b/ and /a/b share one key; the size test leaves the root as it is.
QString pathOfUrl(const QUrl& url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The data stored under key, when it is data of a size a bookmark can have.
QByteArray entryData(const QVariantMap& grants, const QString& key)
{
    const auto it = grants.constFind(key);
    if (it == grants.constEnd() || it->typeId() != QMetaType::QByteArray)
        return QByteArray();
    const QByteArray data = it->toByteArray();
    return data.size() <= platform::Bookmark::maxDataSize ? data : QByteArray();
}

} // namespace

// Only a reference is kept, so defaults passed in must outlive this store.
AppSandboxFileAccessPersist::AppSandboxFileAccessPersist(platform::UserDefaults* defaults)
    : m_defaults(defaults ? *defaults : platform::UserDefaults::standard())
{ }

QString AppSandboxFileAccessPersist::keyForBookmarkDataForURL(const QUrl& url)
{
    return QStringLiteral("tavo_") + pathOfUrl(url);
}

QByteArray AppSandboxFileAccessPersist::bookmarkDataForURL(const QUrl& url)
{
    const QVariant stored = m_defaults.objectForKey(secureBookmarksKey);
    if (stored.typeId() != QMetaType::QVariantMap)
        return QByteArray();
    const QVariantMap grants = stored.toMap();
    QString path = pathOfUrl(url);
    // For /a/b this tries /a/b, then /a; the next cut leaves an empty path, which ends the loop,
    // and the root's own key is tried last.
    while (path.size() >= 2) {
        const QByteArray data = entryData(grants, QStringLiteral("tavo_") + path);
        if (!data.isEmpty())
            return data;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        path = path.left(slash);
    }
    return entryData(grants, QStringLiteral("tavo_/"));
}

void AppSandboxFileAccessPersist::setBookmarkData(const QByteArray& data, const QUrl& url)
{
    // Held from the read to the write; otherwise two threads could start from the same dictionary
    // and the later write would drop the other's grant.
    QMutexLocker lock(&storeMutex());
    const QVariant stored = m_defaults.objectForKey(secureBookmarksKey);
    QVariantMap grants = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    grants.insert(keyForBookmarkDataForURL(url), data);
    m_defaults.setObject(grants, secureBookmarksKey);
    m_defaults.synchronize();
}

void AppSandboxFileAccessPersist::clearBookmarkDataForURL(const QUrl& url)
{
    QMutexLocker lock(&storeMutex());
    const QVariant stored = m_defaults.objectForKey(secureBookmarksKey);
    if (stored.typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap grants = stored.toMap();
    if (grants.remove(keyForBookmarkDataForURL(url)) > 0)
        m_defaults.setObject(grants, secureBookmarksKey);
}
