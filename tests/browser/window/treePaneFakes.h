#pragma once

// Fakes shared by the folder tree pane tests: the browser window and the content area as the pane
// sees them, each recording what it hears.

#include "browser/window/browserTreeView.h"
#include "browser/window/treeOutlineModel.h"
#include "browser/window/treeViewController.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/treeItemManager.h"
#include "testHelpers.h"

#include <QDir>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace treepanetest {

class treePaneBrowser : public QObject, public browserControllerInterface {
public:
    QString sidebarPath;
    QStringList revealed;
    QStringList favourites;
    bool quickLook = false;
    bool sandboxPopover = false;
    int popoverToggles = 0;
    QStringList sandboxAlerts;
    qint64 sortOrder = 0;
    bool foldersFirst = true;
    std::shared_ptr<ftpManager> client;

    std::shared_ptr<ftpManager> contentFtpManager() const override { return client; }
    qint64 fileSortOrder() const override { return sortOrder; }
    void setFileSortOrder(qint64 order) override { sortOrder = order; }
    bool folderIsTop() const override { return foldersFirst; }
    void setFolderIsTop(bool value) override { foldersFirst = value; }
    QString currentSelectedSidebarItemPath() const override { return sidebarPath; }
    void showAlertForSandbox(const QString& path) override { sandboxAlerts.append(path); }
    void revealInFinderWithPath(const QString& path) override { revealed.append(path); }
    void addItemToFavortes(const std::shared_ptr<FileListItem>& item) override
    {
        favourites.append(item ? item->fullPath() : QString());
    }
    bool isQuickLook() const override { return quickLook; }
    bool isSandboxPopover() const override { return sandboxPopover; }
    void toggleSandboxPopover(QWidget*) override
    {
        ++popoverToggles;
        sandboxPopover = false;
    }
};

// One rename the pane handed to the content area.
struct treePaneRename {
    QString path;
    QString before;
    QString after;
};

// One hand-over of a folder to the content area.
struct treePaneHandOver {
    QString path;
    bool historyMove = false;
    QString title;
    bool shortForm = false;
};

class treePaneContent : public treeViewControllerDeleagte {
public:
    QList<treePaneHandOver> handOvers;
    QStringList chosenFiles;
    QList<bool> indicator;
    QList<int> failures;
    std::shared_ptr<FileSystemItem> failedItem;
    int previewReloads = 0;

    void setItemViewWithItem(const std::shared_ptr<FileSystemItem>& item, bool, bool historyMove,
        const QString& selectItemTitle, bool) override
    {
        handOvers.append({ item ? item->fullPath() : QString(), historyMove, selectItemTitle, false });
    }
    void setItemViewWithItem(const std::shared_ptr<FileSystemItem>& item, bool) override
    {
        handOvers.append({ item ? item->fullPath() : QString(), false, QString(), true });
    }
    void chooseFile(const QString& title) override { chosenFiles.append(title); }
    void toggleIndicator(bool on) override { indicator.append(on); }
    void processFailed(int status, const std::shared_ptr<FileSystemItem>& item) override
    {
        failures.append(status);
        failedItem = item;
    }
    void reloadPreviewPanel() override { ++previewReloads; }
    QList<treePaneRename> renames;
    QList<QStringList> deletions;
    QList<QList<qint64>> deletedIndexes;
    // When set, renames are carried out (as the content area would) by this.
    std::function<void(const std::shared_ptr<FileSystemItem>&, const QString&, const QString&)> renamer;
    void processRenameItem(
        const std::shared_ptr<FileSystemItem>& item, const QString& from, const QString& to, QWidget*) override
    {
        renames.append({ item ? item->fullPath() : QString(), from, to });
        if (renamer)
            renamer(item, from, to);
    }
    void deleteFilesInArray(
        const QList<std::shared_ptr<FileListItem>>& items, const QList<qint64>& selectedIndexSet) override
    {
        QStringList paths;
        for (const auto& item : items)
            paths.append(item ? item->fullPath() : QString());
        deletions.append(paths);
        deletedIndexes.append(selectedIndexSet);
    }
};

// A pane with a recording content area, over a temp folder the tree lists.
struct treePaneRig {
    tavrintest::ListedTempDir dir;
    treePaneBrowser browser;
    treePaneContent content;
    std::unique_ptr<treeViewController> pane;

    // A pane that is not shown is never drawn.
    explicit treePaneRig(const QStringList& folders = {}, bool shown = true)
    {
        for (const QString& folder : folders)
            QDir(dir.path()).mkpath(folder);
        pane = std::make_unique<treeViewController>(&browser);
        pane->setDelegate(&content);
        pane->view()->resize(320, 640);
        if (shown)
            pane->view()->show();
    }
    ~treePaneRig()
    {
        pane->abortMakeChildrenInItems();
        pane->setAbortOpenFolder(true);
        pane->prepareRemoveFromSuperView();
        pane.reset();
    }
    QString path(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? dir.path() : dir.filePath(relative);
    }
    std::shared_ptr<FileListItem> folder(const QString& relative) const
    {
        return FileListItem::initWithPath(path(relative), -1, true);
    }
    void setRoot(int status, const std::shared_ptr<FileListItem>& sub = nullptr)
    {
        browser.sidebarPath = dir.path();
        pane->setRootItemWithItem(FileSystemItem::initWithPath(dir.path()), status, sub, {});
    }
    // Waits until the root is shown and every queued step after it has run.
    bool waitRootShown()
    {
        const bool shown = tavrintest::waitUntil([&] {
            return pane->outlineModel()->rootItem() && !pane->isProgressSetRootItem()
                && pane->itemManager()->rootItem() == pane->outlineModel()->rootItem();
        });
        tavrintest::processEvents();
        return shown;
    }
    bool waitHandOvers(qsizetype count)
    {
        return tavrintest::waitUntil([&] { return content.handOvers.size() >= count; });
    }
    bool waitOpeningEnded()
    {
        return tavrintest::waitUntil([&] { return !pane->isProgressOpenFolder(); });
    }
    QString selectedPath() const
    {
        const auto item = pane->lastSelectedTreeItem();
        return item ? item->fullPath() : QString();
    }
    // Waits until no shown row's children are being listed, so that a test ends with no listing of
    // its tree still on the queues.
    bool waitListingsEnded()
    {
        const bool ended = tavrintest::waitUntil(
            [&] {
                for (int row = 0; row < pane->treeView()->numberOfRows(); ++row) {
                    const auto item = pane->treeView()->itemAtRow(row);
                    if (item && pane->itemManager()->makeItemOperation(item))
                        return false;
                }
                return true;
            },
            20000);
        tavrintest::processEvents();
        return ended;
    }
    QStringList visiblePaths() const
    {
        QStringList paths;
        for (int row = 0; row < pane->treeView()->numberOfRows(); ++row) {
            const auto item = pane->treeView()->itemAtRow(row);
            paths.append(item ? item->fullPath() : QString());
        }
        return paths;
    }
};

} // namespace treepanetest
