/*
 * Keeps one process-wide list of URLs behind a mutex that each function holds while it touches the
 * list.
 */
#include "viewer/recentDocuments.h"

#include <QMutex>

namespace {

// The menu shows at most this many.
constexpr int recentDocumentsLimit = 10;

QMutex& lock()
{
    static QMutex mutex;
    return mutex;
}

QList<QUrl>& list()
{
    static QList<QUrl> urls;
    return urls;
}

} // namespace

void noteRecentDocument(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return;
    QMutexLocker locker(&lock());
    // Removing equal entries first moves a reopened URL to the front; an eleventh distinct URL
    // drops the oldest.
    list().removeAll(url);
    list().prepend(url);
    while (list().size() > recentDocumentsLimit)
        list().removeLast();
}

QList<QUrl> recentDocuments()
{
    QMutexLocker locker(&lock());
    return list();
}

void clearRecentDocuments()
{
    QMutexLocker locker(&lock());
    list().clear();
}
