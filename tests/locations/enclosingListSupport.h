/*
 * Gives the enclosing list tests a simple book source, lists driven by a hand-stepped clock, and
 * helpers to fill a folder and read the result. A local test calls populate, takes a use for a
 * book, waits with waitMade, and compares names with what it expects.
 */
#pragma once

#include "document/readItemSourceInterface.h"
#include "ftp/ftpServer.h"
#include "items/FileListItem.h"
#include "locations/enclosingFileListItem.h"
#include "locations/enclosingFileLists.h"
#include "platform/Coalescer.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <memory>

namespace enclosingtest {

// A book as the lists see it: a path, and for an FTP book its server record.
class bookSource : public readItemSourceInterface {
public:
    // The server record alone decides whether a book counts as online: isOnline and type both
    // follow it, and a null server means a local book.
    explicit bookSource(QString path, qint64 order = 0, std::shared_ptr<ftpServer> server = nullptr)
        : m_path(std::move(path))
        , m_order(order)
        , m_server(std::move(server))
    { }
    QString title() const override { return QFileInfo(m_path).fileName(); }
    bool isOnline() const override { return m_server != nullptr; }
    int type() const override { return m_server ? 6 : 0; }
    QString fullPath() const override { return m_path; }
    std::shared_ptr<ftpServer> sourceFtpServer() const override { return m_server; }
    qint64 sortOrder() const override { return m_order; }
    // Null until setOuter is called. Both accessors give the same outer source, so a nested book
    // has one chain to follow outward.
    std::shared_ptr<readItemSourceInterface> originalEnclosingSource() const override { return m_outer; }
    std::shared_ptr<readItemSourceInterface> enclosingSource() const override { return m_outer; }
    void setOuter(std::shared_ptr<readItemSourceInterface> outer) { m_outer = std::move(outer); }

private:
    QString m_path;
    qint64 m_order;
    std::shared_ptr<ftpServer> m_server;
    std::shared_ptr<readItemSourceInterface> m_outer;
};

// A fresh instance on a stepped clock, with a folder of its own.
struct listsOnClock {
    tavrintest::BuildTreeTempDir dir;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::shared_ptr<enclosingFileLists> lists = enclosingFileLists::create(clock);

    QString at(const QString& name) const { return dir.filePath(name); }
};

inline std::shared_ptr<bookSource> book(const QString& path, qint64 order = 0)
{
    return std::make_shared<bookSource>(path, order);
}

// The entries' names, in list order ("" for a list that answers none).
inline QStringList names(const enclosingFileListItem& list)
{
    QStringList out;
    if (const auto items = list.items()) {
        // Keeps what follows the last slash, so /d/a.cbz gives a.cbz; a path without a slash gives
        // -1 + 1 = 0 and is kept whole.
        for (const auto& item : *items)
            out.append(item->fullPath().mid(item->fullPath().lastIndexOf(QLatin1Char('/')) + 1));
    }
    return out;
}

inline bool waitMade(const std::shared_ptr<enclosingFileListItem>& list, int timeoutMs = 20000)
{
    // A null list fails at once instead of waiting. True means only that the making ended; the
    // list may still be empty.
    return list && tavrintest::waitUntil([&] { return !list->isProgressMake(); }, timeoutMs);
}

// Writes empty files (and folders for names ending in "/") into folder.
inline bool populate(const QString& folder, const QStringList& entries)
{
    for (const QString& entry : entries) {
        const QString path = folder + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path))
                return false;
            continue;
        }
        // An entry such as gone/B.cbz needs its parent first. A failed mkpath shows up when the
        // file is opened below.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

} // namespace enclosingtest
