#pragma once

// The folder tree pane's private state, shared by the pane's source files (the pane itself, its
// change batches and its file presenter). Not for use outside the pane.

#include "browser/content/clickRenameArming.h"
#include "browser/window/FBOutlineViewItemSet.h"
#include "browser/window/treeEventCore.h"
#include "browser/window/treeOutlineModel.h"
#include "browser/window/treeViewController.h"
#include "items/FileSystemItem.h"
#include "items/treeItemManager.h"
#include "platform/Coalescer.h"
#include "support/textcontroller/textController.h"

#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class FBViewItemSets;

inline constexpr qint64 treePaneFtpNetworkType = 2;
inline constexpr qint64 treePaneAfpNetworkType = 0;
// Where a rename was typed, as the content area tells its places apart.
inline constexpr int treePaneRenamePlace = 2;

// True when path is base itself or lies below it. Both are compared in their precomposed form and
// by whole components, so /a/b does not hold /a/bc and a decomposed name equals its composed one.
inline bool treePanePathIsAtOrBelow(const QString& path, const QString& base)
{
    if (path.isEmpty() || base.isEmpty())
        return false;
    return FileSystemItem::pathIsUnderRoot(
        textController::normalizeString(path), textController::normalizeString(base));
}

inline bool treePaneSamePath(const QString& a, const QString& b)
{
    return textController::normalizeString(a) == textController::normalizeString(b);
}

struct treeViewController::state : public treeOutlineDataSource {
    treeViewController* pane = nullptr;

    browserControllerInterface* browserCtr = nullptr;
    QPointer<QObject> browserObject;
    bool browserIsObject = false;

    treeViewControllerDeleagte* delegate = nullptr;
    QPointer<QObject> delegateObject;
    bool delegateIsObject = false;
    // The adapter to a content area that hears the pane through its own interface.
    std::unique_ptr<treeViewControllerDeleagte> contentDelegate;

    QPointer<QWidget> view;
    QPointer<browserTreeView> treeView;
    treeOutlineModel* model = nullptr;
    std::shared_ptr<treeItemManager> itemManager;
    // The manager holds its delegate weakly; this handle ends with the pane.
    std::shared_ptr<treeItemManagerDelegate> managerHandle;

    bool isSettled = true;
    bool isReloaded = false;
    bool isProgressSetRootItem = false;
    bool willRemoveFromSuperView = false;
    bool isUserExpand = true;
    QString chooseTitle;
    bool isHistoryMove = false;
    bool isPreventReloadItemView = false;
    std::weak_ptr<FileSystemItem> lastSelectedItem;
    std::atomic<bool> abortOpenFolder { false };
    std::atomic<bool> isProgressOpenFolder { false };
    // Counts the openings by path: a first-row choice waiting for the next turn gives way to any opening
    // started after it was asked for, finished or not.
    quint64 openingGeneration = 0;
    std::function<void()> stopAnimationHandler;
    // Rows drawn since the view last rested, listed by drawnListingTimer when they are still shown.
    std::vector<std::weak_ptr<FileSystemItem>> drawnRows;
    std::unordered_set<const FileSystemItem*> drawnRowSet;
    QTimer* drawnListingTimer = nullptr;
    // Expanded paths handed with the last root request, restored once that root is shown.
    QStringList pendingExpandPaths;
    // Each folder opening's number; a find's answer for an older opening is dropped.
    quint64 openGeneration = 0;
    QList<quint64> observers;

    // The change batches: the side shared with the presenter's queue (the pending events and the
    // batch flags), the outline's pending row changes, and the quiet period before a batch.
    std::shared_ptr<treeEventCore> events;
    std::shared_ptr<FBViewItemSets> treeViewEventItemSets;
    // Parents whose nodes a batch changed; the outline follows each one at the batch's end unless
    // its rows were already moved with it.
    std::vector<std::shared_ptr<FileSystemItem>> touchedParents;
    std::shared_ptr<platform::Clock> eventClock = platform::Clock::system();
    std::unique_ptr<platform::Coalescer> endUpdateCoalescer;
    // Each batch's number; gathered facts of an older batch are dropped.
    quint64 batchGeneration = 0;
    // A batch's facts are being gathered or the batch applied; the next waits for it.
    bool batchApplying = false;
    const treeBatchFacts* batchFacts = nullptr;

    readableCheck readable;
    alertPresenter presenter;

    // Commands: the context menu, the node it opened for (held while it is up), the openers.
    QPointer<QMenu> contextMenu;
    std::weak_ptr<FileSystemItem> menuItem;
    bool menuIsUp = false;
    openFilesHandler openFiles;
    openPanelHandler openPanel;
    // In-place rename: the arm (on the event clock), the name as it was and the node being edited.
    std::unique_ptr<clickRenameArming> rename;
    QString originalString;
    // The pane base's drag and drop rules.
    paneDragOperations* dragOperations = nullptr;
    QPointer<QObject> dragOperationsObject;
    bool dragOperationsIsObject = false;
    std::shared_ptr<FileSystemItem> editingItem;
    std::optional<QString> committedText;

    // Qt asks every laid-out row, not only the drawn ones; the listing waits for the row to be drawn.
    // The network type of the root the outline shows; read for every laid-out row.
    qint64 shownRootNetworkType = -1;

    bool outlineIsItemExpandable(const std::shared_ptr<FileSystemItem>& item) override
    {
        // FTP nodes exist only under an FTP root, so the root's type answers for every row of it.
        if (!item || shownRootNetworkType == treePaneAfpNetworkType || shownRootNetworkType == treePaneFtpNetworkType
            || item->isDestinationOfMoveItem())
            return true;
        const qint64 count = item->numberOfChildren();
        return count != 0 && count != -1;
    }
    void outlineWillDisplayItem(const std::shared_ptr<FileSystemItem>& item) override
    {
        if (item)
            (void)pane->isItemExpandable(item);
    }
    void outlineWillCountChildrenOfItem(const std::shared_ptr<FileSystemItem>& item) override
    {
        pane->numberOfChildrenOfItem(item);
    }

    browserControllerInterface* browser() const { return browserIsObject && !browserObject ? nullptr : browserCtr; }
    treeViewControllerDeleagte* currentDelegate() const
    {
        return delegateIsObject && !delegateObject ? nullptr : delegate;
    }
    void toggleIndicator(bool on) const
    {
        if (auto* d = currentDelegate(); d && d->respondsToToggleIndicator())
            d->toggleIndicator(on);
    }
};
