// Deleting from the browser (with the confirmation the settings ask for), removing custom icons and
// clearing reading history for the front item view's selection.

#include "browser/content/contentViewController.h"

#include "browser/content/baseViewController.h"
#include "document/defaultHistoryInterface.h"
#include "items/FileListItem.h"
#include "items/fileItemSourceManager.h"
#include "platform/UserDefaults.h"
#include "tasks/FBFileManager.h"
#include "tasks/FBFileManagerInterface.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>

namespace {

// The English text doubles as the lookup key. Without a translation for it, translate returns the
// text itself, so the %li and %@ marks are still there for the caller to fill.
QString deletingLocalized(const char* english)
{
    return QCoreApplication::translate("Localizable", english);
}

} // namespace

// The interface's shared instance wins whenever one is set; otherwise the call falls through to
// FBFileManager's own.
FBFileManagerInterface& contentViewController::fileService()
{
    if (FBFileManagerInterface* shared = FBFileManagerInterface::sharedInstance())
        return *shared;
    return FBFileManager::sharedInstance();
}

// selectedCount picks the wording, but the number shown is the size of paths. With selectedCount 3
// and two paths the question speaks of 2 files; with selectedCount 1 only the first path is named.
QString contentViewController::deleteAlertText(const QStringList& paths, qint64 selectedCount)
{
    const QString first = paths.isEmpty() ? QString() : paths.first();
    // The count is filled in before the path, so a file name that itself contains "%li" is left as
    // it is.
    if (selectedCount != 1)
        return deletingLocalized("Do you want to delete %li files?\n(Including %@)")
            .replace(QLatin1String("%li"), QString::number(paths.size()))
            .replace(QLatin1String("%@"), first);
    // arg works on the quoted part alone, so a percent sign in the translated sentence is never
    // taken for a placeholder.
    return deletingLocalized("Do you want to delete this file?") + QStringLiteral(" \n\"%1\"").arg(first);
}

// With the setting off the files go at once. With it on this returns before the user has answered,
// so a caller must not take the files as removed.
void contentViewController::deleteFilesInArray(const QStringList& paths, qint64 selectedCount)
{
    if (paths.isEmpty())
        return;
    if (!platform::UserDefaults::standard().boolForKey(QStringLiteral("alertBeforeDeleteFileInBrowser"))) {
        deleteFilesAtPathArray(paths);
        return;
    }
    // One question at a time: a second delete while the alert is up is dropped.
    if (m_deleteAlert)
        return;
    QWidget* window = m_splitView ? m_splitView->window() : nullptr;
    auto* alert = new QMessageBox(window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Without a window to attach to, the alert blocks the whole application instead of one window.
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(deletingLocalized("Delete File"));
    alert->setInformativeText(deleteAlertText(paths, selectedCount));
    QPushButton* yes = alert->addButton(deletingLocalized("Yes"), QMessageBox::YesRole);
    QPushButton* no = alert->addButton(deletingLocalized("No"), QMessageBox::NoRole);
    alert->setDefaultButton(yes);
    // Escape counts as No, while Return takes the default button, Yes.
    alert->setEscapeButton(no);
    m_deleteAlert = alert;
    // The answer comes back later: the area may be gone by then, and then nothing is deleted.
    QPointer<contentViewController> weak(this);
    QPointer<QPushButton> yesButton(yes);
    // paths is captured by value because the caller's list may be gone when the answer comes. Only
    // the Yes button leads to a deletion; another answer just lets the alert close.
    QObject::connect(alert, &QMessageBox::buttonClicked, alert, [weak, yesButton, paths](QAbstractButton* button) {
        if (weak && button && button == yesButton.data())
            weak->deleteFilesAtPathArray(paths);
    });
    alert->open();
}

// Null items and items without a path are left out, but the size of the selection is passed on
// unchanged, so it can differ from the number of paths.
void contentViewController::deleteFilesInArray(
    const QList<std::shared_ptr<FileListItem>>& items, const QList<qint64>& selectedIndexSet)
{
    QStringList paths;
    for (const std::shared_ptr<FileListItem>& item : items) {
        if (item && !item->fullPath().isEmpty())
            paths.append(item->fullPath());
    }
    deleteFilesInArray(paths, selectedIndexSet.size());
}

// Both the confirmed and the unconfirmed route end here. Empty and repeated paths are dropped and
// the first occurrence keeps its place: a, b, a is removed as a, b.
void contentViewController::deleteFilesAtPathArray(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    QStringList unique;
    for (const QString& path : paths) {
        if (!path.isEmpty() && !unique.contains(path))
            unique.append(path);
    }
    fileService().removeFiles(unique);
}

QMessageBox* contentViewController::deleteAlert() const
{
    return m_deleteAlert.data();
}

// No view and an empty selection both end without a change.
void contentViewController::removeCustomIcon()
{
    const std::optional<itemArray> items = currentSelectedItemsInItemView();
    if (!items)
        return;
    for (const std::shared_ptr<FileListItem>& item : *items) {
        if (item)
            item->removeCustomIcon();
    }
}

// The paths are gathered in full before any history is touched. The index set comes from the view
// and also takes the clicked row into account.
void contentViewController::removeHistoryAtSelectionsWthRemoveCategory(int removeCategory)
{
    const std::shared_ptr<fileItemSourceManager> manager = itemSourceManager();
    baseViewController* current = currentBaseViewCtr();
    if (!manager || !manager->itemSource() || !current)
        return;
    QStringList paths;
    for (const qint64 index : current->getCurrentSelectedIndexSetCompareWithClickedIndex()) {
        // Indexes past the list name nothing.
        const std::shared_ptr<FileListItem> item = current->itemAtIndex(index);
        if (!item)
            continue;
        const QString path = item->fullPath();
        if (!path.isEmpty())
            paths.append(path);
    }
    removeHistoryAtPaths(paths, removeCategory);
}

// removeCategory is handed through untouched; its meaning belongs to the history object.
void contentViewController::removeHistoryAtPaths(const QStringList& paths, int removeCategory)
{
    if (paths.isEmpty())
        return;
    defaultHistoryInterface* history = defaultHistoryInterface::sharedInstance();
    if (!history)
        return;
    for (const QString& path : paths)
        history->removeHistoryItemAtPath(path, removeCategory);
}

// An empty optional means there is no front view; a view with nothing selected gives an empty list
// instead.
std::optional<contentViewController::itemArray> contentViewController::currentSelectedItemsInItemView() const
{
    baseViewController* current = currentBaseViewCtr();
    if (!current)
        return std::nullopt;
    return current->currentSelectedItems();
}
