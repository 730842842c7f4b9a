// The application's services to other programs (open in the viewer, reveal in the browser), the
// launcher badge of the front viewer's page and the launcher's menu.
#include "app/AppDelegate.h"

#include "document/readItemSourceGroupInterface.h"
#include "document/viewerControllerInterface.h"
#include "kindra.h"
#include "platform/Coalescer.h"
#include "platform/desktop/DockTile.h"
#include "ui/performBlock.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace {

// One key serves the menu item, the delayed update and the badge itself, so they agree on the
// setting.
const QString displayDockBadgeKey = QStringLiteral("displayDockBadge");
// A burst of window changes (a window closing, the next one coming to the front) gives one update.
constexpr double dockBadgeDelaySeconds = 0.1;

} // namespace

QString AppDelegate::servicesErrorText()
{
    return QStringLiteral("Error: can't found files");
}

// Keeps, in their order, the local entries that exist and are either folders or files in a comics
// format. A web address, a missing file and a folder give a list with just the folder.
QList<QUrl> AppDelegate::allowedFilesFrom(const QMimeData& pasteboard)
{
    QList<QUrl> allowed;
    for (const QUrl& url : pasteboard.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        // A name that only looks like a book opens nothing once it is gone.
        if (!info.exists())
            continue;
        if ((info.isFile() && kindra::isComicsFormats(path)) || info.isDir())
            allowed.append(url);
    }
    return allowed;
}

bool AppDelegate::openFilesUserDataError(const QMimeData& pasteboard, const QString&, QString* error)
{
    const QList<QUrl> allowed = allowedFilesFrom(pasteboard);
    // Nothing usable is the one failure reported to the calling program; error may be null, and
    // then only the return value tells.
    if (allowed.isEmpty()) {
        if (error)
            *error = servicesErrorText();
        return false;
    }
    QVariantList files;
    for (const QUrl& url : allowed)
        files.append(url);
    // All files go into a single tab of the front viewer, or a new window when there is none.
    openFilesWithOpenEventInTab(files, openEventLocalFiles, openTabAllInOneTab);
    return true;
}

bool AppDelegate::revealFiles(const QMimeData& pasteboard, const QString&, QString* error)
{
    const QList<QUrl> allowed = allowedFilesFrom(pasteboard);
    if (allowed.isEmpty()) {
        if (error)
            *error = servicesErrorText();
        return false;
    }
    // The browser reveals one path, so the first allowed entry stands for the whole selection.
    revealPathInBrowser(allowed.first().toLocalFile());
    return true;
}

void AppDelegate::setDockTile(std::shared_ptr<platform::DockTile> tile)
{
    m_dockTile = std::move(tile);
}

void AppDelegate::setBadgeClock(std::shared_ptr<platform::Clock> clock)
{
    m_badgeClock = std::move(clock);
    // The update object keeps the clock it was built with. Dropping it makes the next
    // updateDockBadgeWithDelay build one with the new clock.
    m_badgeUpdate.reset();
}

void AppDelegate::updateDockBadgeWithDelay()
{
    const bool display = platform::UserDefaults::standard().boolForKey(displayDockBadgeKey);
    QPointer<AppDelegate> self(this);
    performBlock::inMainThreadBlock([self, display] {
        // The block may run after the delegate is gone, so the guarded pointer is tested first.
        // With the setting off nothing is scheduled.
        if (!self || !display)
            return;
        if (!self->m_badgeUpdate) {
            self->m_badgeUpdate = std::make_unique<platform::Coalescer>(
                [self] {
                    if (self)
                        self->updateDockBadge();
                },
                dockBadgeDelaySeconds, self->m_badgeClock ? self->m_badgeClock : platform::Clock::system());
        }
        // Each call starts the delay again, so the badge is worked out once the changes have
        // settled.
        self->m_badgeUpdate->restart();
    });
}

void AppDelegate::updateDockBadge()
{
    // The label stays empty, which clears the badge, when the setting is off, the front window is
    // no viewer, or its document is absent, loading or without pages.
    QString label;
    if (platform::UserDefaults::standard().boolForKey(displayDockBadgeKey)) {
        const QList<QWidget*> windows = windowsFrontToBack();
        if (!windows.isEmpty()) {
            QWidget* front = windows.first();
            for (viewerControllerInterface* viewer : std::as_const(m_viewerCtrs)) {
                if (viewer->window() != front)
                    continue;
                if (const std::shared_ptr<readItemSourceGroupInterface> document = viewer->readGroup()) {
                    const qint64 pages = document->isProgressLoading() ? 0 : document->numberOfItems();
                    // The index counts from 0 and the badge from 1: index 4 of 20 pages shows
                    // 5/20.
                    if (pages > 0)
                        label = QStringLiteral("%1/%2").arg(document->currentIndex() + 1).arg(pages);
                }
                break;
            }
        }
    }
    platform::DockTile& tile = m_dockTile ? *m_dockTile : platform::DockTile::shared();
    // The tile is touched only when the text changes.
    if (tile.badgeLabel() != label)
        tile.setBadgeLabel(label);
}

QMenu* AppDelegate::applicationDockMenu()
{
    // The menu has no parent, so the caller has to delete it.
    auto* menu = new QMenu;
    QAction* item = menu->addAction(tr("Display Page Information"));
    item->setCheckable(true);
    // Set before the signal is connected, so building the menu does not write the setting back.
    item->setChecked(platform::UserDefaults::standard().boolForKey(displayDockBadgeKey));
    // The settings observer turns the change into an immediate badge update.
    QObject::connect(item, &QAction::toggled, menu,
        [](bool on) { platform::UserDefaults::standard().setBool(on, displayDockBadgeKey); });
    return menu;
}
