#pragma once

// Fakes shared by the folder tree pane tests: the browser window and the content area as the pane
// sees them, each recording what it hears.

#include "browser/window/treeViewController.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace treepanetest {

class treePaneBrowser : public QObject, public browserControllerInterface {
public:
    QString sidebarPath;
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
};

} // namespace treepanetest
