#pragma once

#include "locations/defaultHistory.h"
#include "locations/viewerHistoryState.h"
#include "platform/NotificationCenter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace historytest {

// A viewer's state for a local book at path, showing page index of total.
inline viewerHistoryState localBookState(const QString& path, qint64 index = 0, qint64 total = 10)
{
    viewerHistoryState state;
    state.hasReadGroup = true;
    state.numberOfItems = total;
    state.currentItemSourcePath = path;
    viewerHistorySourceState source;
    source.fullPath = path;
    source.type = 4;
    source.isFolder = true;
    source.networkType = -1;
    state.currentSource = source;
    state.currentIndexForHistory = index;
    state.totalPageNumberForHistory = total;
    return state;
}

// Writes a small file (or folder, when asFolder) and answers its path.
inline QString makeBook(const QString& path, bool asFolder = false)
{
    if (asFolder) {
        QDir().mkpath(path);
        return path;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("book");
    return path;
}

// Stores a record of networkType at path (with the share's URL) in history, dated now, and waits until
// the history holds it.
inline std::shared_ptr<defaultHistoryItem> saveRecord(
    defaultHistory& history, int networkType, const QString& path, const QUrl& url = {})
{
    auto item = defaultHistoryItem::create();
    item->setNetworkType(networkType);
    item->setFullPath(path);
    item->setFileURL(url);
    item->setLastSavedDate(QDateTime::currentDateTimeUtc());
    history.saveHistoryItem(item);
    history.waitUntilAllEventsApplied();
    return item;
}

// Records the user information of every history notification one store posts.
class notificationRecorder {
public:
    explicit notificationRecorder(const defaultHistory& history)
    {
        m_token = platform::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(viewerHistoryUpdateNotification), &history, [this](const platform::Notification& note) {
                std::lock_guard<std::mutex> guard(m_mutex);
                m_infos.append(note.userInfo());
            });
    }
    ~notificationRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(m_token); }
    QList<QVariantMap> infos() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_infos;
    }
    qsizetype count() const { return infos().size(); }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_infos.clear();
    }

private:
    mutable std::mutex m_mutex;
    QList<QVariantMap> m_infos;
    platform::NotificationCenter::Token m_token = 0;
};

} // namespace historytest
