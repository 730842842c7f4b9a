/*
 * Turns a badge text into a launcher-entry signal on D-Bus. shared() makes the tile on first use
 * under a mutex, and setShared swaps it under the same one. In the launcher tile, setBadgeLabel
 * drops a repeated text, stores a new one, then asks for a bus and sends what properties()
 * derives.
 */
#include "platform/desktop/DockTile.h"

#include <QDBusMessage>
#include <QMutex>
#include <QRegularExpression>

namespace platform {

namespace {

QMutex& sharedLock()
{
    static QMutex lock;
    return lock;
}

std::shared_ptr<DockTile>& sharedTile()
{
    static std::shared_ptr<DockTile> tile;
    return tile;
}

} // namespace

DockTile& DockTile::shared()
{
    const QMutexLocker locker(&sharedLock());
    std::shared_ptr<DockTile>& tile = sharedTile();
    if (!tile)
        tile = std::make_shared<LauncherEntryDockTile>();
    return *tile;
}

void DockTile::setShared(std::shared_ptr<DockTile> tile)
{
    const QMutexLocker locker(&sharedLock());
    sharedTile() = std::move(tile);
}

LauncherEntryDockTile::LauncherEntryDockTile(std::function<QDBusConnection()> bus)
    : m_bus(bus ? std::move(bus) : [] { return QDBusConnection::sessionBus(); })
{ }

QString LauncherEntryDockTile::badgeLabel() const
{
    return m_label;
}

QVariantMap LauncherEntryDockTile::properties(const QString& label)
{
    // Eighteen digits at most keep both numbers inside qint64, so toLongLong cannot overflow.
    static const QRegularExpression pageOfPages(QStringLiteral("^(\\d{1,18})/(\\d{1,18})$"));
    const QRegularExpressionMatch match = pageOfPages.match(label);
    const qint64 page = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    const qint64 pages = match.hasMatch() ? match.captured(2).toLongLong() : 0;
    // Covers a text that does not match as well as one such as 3/0, which would divide by zero
    // below; 3/12 goes on to count 3 and progress 0.25.
    if (pages <= 0) {
        return { { QStringLiteral("count-visible"), false }, { QStringLiteral("progress-visible"), false } };
    }
    return {
        { QStringLiteral("count"), page },
        { QStringLiteral("count-visible"), true },
        { QStringLiteral("progress"), double(page) / double(pages) },
        { QStringLiteral("progress-visible"), true },
    };
}

void LauncherEntryDockTile::setBadgeLabel(const QString& label)
{
    if (label == m_label)
        return;
    // Stored before the bus is checked, so badgeLabel() answers without a bus too.
    m_label = label;
    const QDBusConnection bus = m_bus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(
        QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName), QStringLiteral("Update"));
    update << QString::fromLatin1(applicationUri) << properties(label);
    bus.send(update);
}

} // namespace platform
