// The sidebar's commands: its context menu and their validation, reveal, eject, and editing and
// removing favourites.

#include "browser/window/sideViewController.h"

#include "access/AppSandboxFileAccess.h"
#include "browser/window/networkVolumeController.h"
#include "browser/window/sidebarOutlineModel.h"
#include "browser/window/sidebarPaths.h"
#include "items/browserControllerInterface.h"
#include "locations/SidebarItem.h"
#include "locations/sideViewItems.h"
#include "platform/FileChooser.h"
#include "platform/VolumeMounter.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QTreeView>

namespace {

// The rows of the sidebar's context menu, in order; an empty title is a separator.
struct sidebarMenuRow {
    // Untranslated text; it is looked up through sidebarTr when the menu is built.
    const char* title;
    // Stored on the QAction as a property; validateMenuItem and performAction compare it exactly,
    // trailing colon included.
    const char* actionName;
    // Only the reveal row has a tag other than 0, and validateMenuItem reads it when no row was
    // clicked.
    int tag;
};

const QList<sidebarMenuRow>& sidebarMenuRows()
{
    static const QList<sidebarMenuRow> rows {
        { "Reveal in File Manager", "revealInFinder:", sideViewController::revealMenuTag },
        { "Eject", "ejectVolume:", 0 },
        { "", "", 0 },
        { "Edit\u2026", "editFavorite:", 0 },
        { "Remove from Favourites", "deleteFavorite:", 0 },
    };
    return rows;
}

// The context string has to match the one used in the translation catalogue, otherwise the text
// comes back untranslated.
QString sidebarTr(const char* text)
{
    return QCoreApplication::translate("sideViewController", text);
}

// A path as the folder chooser and the entries may spell it differently: cleaned and in NFC.
QString standardizedPath(const QString& path)
{
    // "/data/x/../y/" becomes "/data/y", and an "e" followed by a combining accent becomes the
    // single accented letter. Symbolic links and letter case are left as they are.
    return QDir::cleanPath(path).normalized(QString::NormalizationForm_C);
}

} // namespace

// ---- Menu

bool sideViewController::respondsToAction(const QString& name) const
{
    static const QStringList names { QStringLiteral("revealInFinder:"), QStringLiteral("ejectVolume:"),
        QStringLiteral("editFavorite:"), QStringLiteral("deleteFavorite:"), QStringLiteral("print:") };
    return names.contains(name);
}

// Validation comes first because the selection or the model may have changed since the action was
// last enabled. It reads the name from the sender's own property, so a null sender does nothing,
// and "print:" never gets past it.
void sideViewController::performAction(const QString& name, QAction* sender)
{
    if (!validateMenuItem(sender))
        return;
    if (name == QLatin1String("revealInFinder:"))
        revealInFinder();
    else if (name == QLatin1String("ejectVolume:"))
        ejectVolumeAtClickedRow();
    else if (name == QLatin1String("editFavorite:"))
        editFavorite();
    else if (name == QLatin1String("deleteFavorite:"))
        deleteFavorite();
}

bool sideViewController::validateMenuItem(QAction* item)
{
    if (!item)
        return false;
    const QString name = item->property(responderChain::actionNameProperty).toString();
    // The outline has nothing to print.
    if (name == QLatin1String("print:"))
        return false;
    // The same lookup the commands use, so an action is judged on the entry it would act on.
    const auto entry = itemForCommand();
    if (name == QLatin1String("deleteFavorite:"))
        return isFavoriteEntry(entry);
    // A server is edited in the server sheet; without one there is nothing to offer.
    if (name == QLatin1String("editFavorite:"))
        return isFavoriteEntry(entry);
    // A favourite that points at a mounted volume is refused; only the volume's own entry can be
    // ejected.
    if (name == QLatin1String("ejectVolume:"))
        return entry && !isFavoriteEntry(entry) && isMountedVolume(entry->fullPath());
    if (name == QLatin1String("revealInFinder:")) {
        // With a clicked row, the row decides. Without one, as after a click on the empty part,
        // the tag decides alone: the context menu's own reveal row stays enabled, while an action
        // of the same name without that tag is refused.
        if (m_clickedIndex.isValid())
            return checkItemIsNetworkOrTitle(visibleRowOfIndex(m_clickedIndex));
        return responderChain::tagOf(item) == revealMenuTag;
    }
    return true;
}

bool sideViewController::checkItemIsNetworkOrTitle(qint64 row) const
{
    const QModelIndex index = indexOfVisibleRow(row);
    const auto item = m_outline->itemAt(index);
    // Headers, servers, the history entry and the "add" rows are all ruled out, which leaves
    // entries with a local path. The network type is compared by order, so this relies on local
    // entries having a value below sidebarAfp.
    return item && !m_outline->isHeaderIndex(index) && item->category() != sidebarHeaderCategory
        && item->networkType() < sidebarAfp && item->category() != sidebarHistoryCategory
        && item->category() != sidebarAddItemsCategory;
}

QMenu* sideViewController::contextMenuForRow(qint64 row)
{
    if (!m_view)
        return nullptr;
    // Set before the validation loop below, which reads it through itemForCommand. A persistent
    // index keeps pointing at the same entry when rows are inserted or moved; row -1 leaves it
    // invalid, and the commands then use the selection.
    m_clickedIndex = row >= 0 ? QPersistentModelIndex(indexOfVisibleRow(row)) : QPersistentModelIndex();
    // Built once and reused. The view owns the menu, and the QPointer turns null if the view
    // destroys it.
    if (!m_menu) {
        m_menu = new QMenu(m_view);
        m_menu->setObjectName(QStringLiteral("sidebarContextMenu"));
        for (const sidebarMenuRow& menuRow : sidebarMenuRows()) {
            if (!*menuRow.title) {
                m_menu->addSeparator();
                continue;
            }
            QAction* action = m_menu->addAction(sidebarTr(menuRow.title));
            action->setProperty(responderChain::actionNameProperty, QString::fromLatin1(menuRow.actionName));
            action->setProperty(responderChain::tagProperty, menuRow.tag);
            connect(action, &QAction::triggered, this, [this, action] {
                performAction(action->property(responderChain::actionNameProperty).toString(), action);
            });
        }
    }
    // The menu is kept between clicks, so the enabled states left from the previous row must be
    // worked out again each time.
    for (QAction* action : m_menu->actions()) {
        if (!action->isSeparator())
            action->setEnabled(validateMenuItem(action));
    }
    return m_menu;
}

qint64 sideViewController::clickedRow() const
{
    // Worked out on each call, since collapsing a header above the entry changes its visible row
    // number.
    return m_clickedIndex.isValid() ? visibleRowOfIndex(m_clickedIndex) : -1;
}

void sideViewController::contextMenuDidClose()
{
    m_clickedIndex = QPersistentModelIndex();
}

QMenu* sideViewController::sideViewMenuForIndex(const QModelIndex& index)
{
    return contextMenuForRow(index.isValid() ? visibleRowOfIndex(index) : -1);
}

void sideViewController::sideViewMenuDidClose()
{
    contextMenuDidClose();
}

// The clicked row wins over the selection, so a right-click on one entry while another is selected
// acts on the clicked one. contextMenuDidClose clears the click, and later commands go back to the
// selection.
std::shared_ptr<SidebarItem> sideViewController::itemForCommand() const
{
    if (m_clickedIndex.isValid())
        return m_outline->itemAt(m_clickedIndex);
    return itemAtRow(selectedRow());
}

bool sideViewController::isFavoriteEntry(const std::shared_ptr<SidebarItem>& item) const
{
    // Compares shared pointers, so only the very object in the favourites list counts, not another
    // entry with the same path.
    return item && m_model->favorites().contains(item);
}

bool sideViewController::isFavoriteItem(const std::shared_ptr<SidebarItem>& item) const
{
    // The header only: a favourite folder may well be called "favorites".
    return item && item->category() == sidebarHeaderCategory && item->titleString() == sidebarFavoritesHeaderKey;
}

// ---- Commands

void sideViewController::revealInFinder()
{
    const auto item = itemForCommand();
    browserControllerInterface* ctr = browser();
    if (item && ctr)
        ctr->revealInFinderWithPath(item->fullPath());
}

void sideViewController::ejectVolumeAtClickedRow()
{
    const auto item = itemForCommand();
    // Repeats the favourite check of validateMenuItem because this method is public and can be
    // called without it.
    if (item && !isFavoriteEntry(item))
        ejectVolume(item);
}

void sideViewController::deleteFavorite()
{
    if (const auto item = itemForCommand())
        m_model->deleteFavoriteItem(item);
}

void sideViewController::editFavorite()
{
    const auto item = itemForCommand();
    if (!isFavoriteEntry(item))
        return;
    // An entry of another category is left alone.
    if (item->category() == sidebarLocalCategory)
        editSelectedFolder(item);
    else if (item->category() == sidebarServerCategory)
        editNetworkVolume(item);
}

QString sideViewController::chooseFolder(const QString& startFolder, const QString& message, const QString& prompt)
{
    // The injected chooser takes no arguments, so the start folder, message and prompt are dropped
    // here. Both ways report a cancel as an empty string.
    if (m_options.chooseFolder)
        return m_options.chooseFolder();
    const auto chooser = platform::FileChooser::shared();
    if (!chooser)
        return QString();
    platform::FileChooserRequest request;
    request.message = message;
    request.prompt = prompt;
    request.startFolder = startFolder;
    return platform::FileChooser::chooseOnMainThread(chooser, request);
}

void sideViewController::editSelectedFolder(const std::shared_ptr<SidebarItem>& item)
{
    if (!item)
        return;
    const QString current = item->fullPath();
    QPointer<sideViewController> self(this);
    const QString chosen
        = chooseFolder(current, sidebarTr("Choose the folder this favorite opens."), sidebarTr("Choose"));
    // The pane may have gone with its window while the chooser was shown.
    if (!self || chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return;
    // Picking the same folder again, even if spelled differently, leaves the entry untouched and
    // sends no update.
    if (standardizedPath(chosen) == standardizedPath(current))
        return;
    const QUrl url = QUrl::fromLocalFile(chosen);
    // A refused URL ends here, before a permission is stored or the model is told.
    if (!item->updateWithUrl(url))
        return;
    // A folder the user picked is granted at once, as when it is added: the remote control lists
    // only granted folders.
    AppSandboxFileAccess::fileAccess()->persistPermissionURL(url);
    m_model->updateFavoriteItem(item);
}

void sideViewController::editNetworkVolume(const std::shared_ptr<SidebarItem>& item)
{
    if (!item)
        return;
    QPointer<sideViewController> self(this);
    std::weak_ptr<SidebarItem> weak = item;
    // The callback may run after the pane or the entry has gone, so it holds both weakly; if
    // either is missing, the confirmed values are dropped.
    const auto done = [self, weak](const networkVolumeValues& values) {
        const auto entry = weak.lock();
        if (self && entry)
            self->updateNetworkVolume(entry, values);
    };
    if (m_options.editServer) {
        m_options.editServer(item, done);
        return;
    }
    // The server sheet, filled from the entry; the window may close while it is up.
    QWidget* window = m_view ? m_view->window() : nullptr;
    checkNetworkVolumeCtr()->editNetworkItem(item, window, QVariant(),
        [done](int workCategory, int networkType, const QString& address, const QString& subDir, const QString& title,
            const QString& user, const QString& password, int port, bool passive, qint64 encoding) {
            // The braces fill networkVolumeValues by position, so this order must follow the
            // struct's members; user lands in idString. Two neighbouring strings swapped by
            // mistake would still compile.
            done({ workCategory, networkType, address, subDir, title, user, password, port, passive, encoding });
        });
}

void sideViewController::updateNetworkVolume(
    const std::shared_ptr<SidebarItem>& item, const networkVolumeValues& values)
{
    if (!item)
        return;
    // Every value but workCategory is passed on. The entry is changed in place first, so that the
    // model's update below already works with the new values.
    item->updateNetDrive(values.networkType, values.address, values.subDir, values.title, values.idString,
        values.password, values.port, values.passive, values.encoding);
    m_model->updateFavoriteItem(item);
}
