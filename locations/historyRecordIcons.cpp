/*
 * Chooses the icons of history rows from answers held in memory, so drawing never waits for the
 * file system. reset, refresh and ask send paths to a background probe; its answers enter
 * m_presence on the main thread and presenceChanged tells the views to ask iconFor again. Finished
 * icons stay in m_icons under a key of their kind, across resets.
 */
#include "locations/historyRecordIcons.h"

#include "platform/DispatchQueue.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>

#include <algorithm>

namespace {

// Must equal historyItemOpener::networkFtp.
constexpr int recordNetworkFtp = 2;

QIcon recordFolderIcon()
{
    return QFileIconProvider().icon(QFileIconProvider::Folder);
}

QIcon recordIconForName(const QString& path)
{
    // Matching by extension looks at the name alone and never opens the file, so it also works for
    // missing and remote files.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension);
    // Falls back from the exact type's theme icon to the generic one, then to the platform's file
    // icon.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    return icon.isNull() ? QFileIconProvider().icon(QFileIconProvider::File) : icon;
}

} // namespace

historyRecordIcons::historyRecordIcons(QObject* parent)
    : QObject(parent)
    , m_probe(fileSystemProbe)
{ }

historyRecordIcons::~historyRecordIcons() = default;

historyRecordIcons::presence historyRecordIcons::fileSystemProbe(const QString& path)
{
    const QFileInfo info(path);
    return presence { info.exists(), info.isDir() };
}

void historyRecordIcons::setProbe(Probe probe)
{
    m_probe = probe ? std::move(probe) : Probe(fileSystemProbe);
}

void historyRecordIcons::reset(const QStringList& paths)
{
    m_presence.clear();
    ++m_generation;
    ask(paths);
}

void historyRecordIcons::refresh(const QStringList& paths)
{
    // Raised even when nothing has to be asked, so late answers for rows that have gone cannot
    // enter m_presence.
    ++m_generation;
    // The usual case, a page turned in some viewer: every row's answer is here already.
    if (m_presence.size() == paths.size()
        && std::all_of(paths.cbegin(), paths.cend(), [this](const QString& path) { return m_presence.contains(path); }))
        return;
    // Rebuilding the table also drops answers for rows that left: with answers for a and b and new
    // paths b and c, b is kept and c is asked.
    QHash<QString, presence> kept;
    QStringList unknown;
    for (const QString& path : paths) {
        const auto found = m_presence.constFind(path);
        if (found != m_presence.constEnd())
            kept.insert(path, found.value());
        else
            unknown.append(path);
    }
    m_presence = std::move(kept);
    ask(unknown);
}

void historyRecordIcons::ask(const QStringList& paths)
{
    QStringList wanted;
    for (const QString& path : paths) {
        if (!path.isEmpty() && !wanted.contains(path))
            wanted.append(path);
    }
    // With nothing to ask, no presenceChanged follows.
    if (wanted.isEmpty())
        return;
    // Read but not raised, so several calls can be under way in one generation and all their
    // answers count.
    const quint64 generation = m_generation;
    QPointer<historyRecordIcons> self(this);
    // A copy, so setProbe does not affect a job already running.
    const Probe probe = m_probe;
    platform::DispatchQueue::global()->async([self, wanted, generation, probe] {
        QHash<QString, presence> found;
        for (const QString& path : wanted)
            found.insert(path, probe(path));
        platform::mainQueue()->async([self, found = std::move(found), generation] {
            if (!self || self->m_generation != generation)
                return;
            for (auto it = found.cbegin(); it != found.cend(); ++it)
                self->m_presence.insert(it.key(), it.value());
            // One signal serves the whole batch, which arrives only after its slowest path has
            // answered.
            Q_EMIT self->presenceChanged();
        });
    });
}

// Calls make only for the first request of a key; later requests of that key share its icon,
// whatever their path.
QIcon historyRecordIcons::cachedIcon(const QString& key, const std::function<QIcon()>& make) const
{
    const auto found = m_icons.constFind(key);
    if (found != m_icons.constEnd())
        return found.value();
    const QIcon icon = make();
    m_icons.insert(key, icon);
    return icon;
}

QIcon historyRecordIcons::iconFor(const QString& fullPath, int networkType, bool hasFtpItem, bool ftpIsFolder) const
{
    // The extension of the last path component, as QFileInfo::suffix() gives it, without its cost.
    const qsizetype slash = fullPath.lastIndexOf(QLatin1Char('/'));
    // A dot counts only after the last slash: in /books.d/vol1 the dot is at 6 and the slash at 8,
    // so there is no suffix, while /b/A.CBZ gives cbz. With neither present both are -1 and the
    // suffix is empty.
    const qsizetype dot = fullPath.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot > slash ? fullPath.mid(dot + 1).toLower() : QString();
    if (networkType == recordNetworkFtp) {
        if (!hasFtpItem)
            return {};
        // The folder key starts with a slash and suffix keys with a dot, so a file ending in
        // .folder cannot take the folder's icon.
        return ftpIsFolder ? cachedIcon(QStringLiteral("/folder"), recordFolderIcon)
                           : cachedIcon(QStringLiteral(".") + suffix, [&] { return recordIconForName(fullPath); });
    }
    const auto known = m_presence.constFind(fullPath);
    // Until the background check answers, and for a missing file: folder without an extension.
    const bool folder = known != m_presence.constEnd() && known->exists ? known->isDir : suffix.isEmpty();
    if (folder)
        return cachedIcon(QStringLiteral("/folder"), recordFolderIcon);
    return cachedIcon(QStringLiteral(".") + suffix, [&] { return recordIconForName(fullPath); });
}
