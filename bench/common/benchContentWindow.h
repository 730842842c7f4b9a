#pragma once
// The window around a content area as the benchmarks need it: the browser lists the given folder in the
// list view with order 0 and nothing special shown, and the folder-tree pane has that folder as its root
// and its selection.

#include "browser/window/treeViewControllerInterface.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

// Has no QObject parent, so its creator decides how long it lives.
class benchContentBrowser : public QObject, public browserControllerInterface {
public:
    explicit benchContentBrowser(const QString& folder)
        : m_folder(folder)
    { }
    QObject* contentViewCtr() const override { return content.data(); }
    QString currentSelectedSidebarItemPath() const override { return m_folder; }
    // Set from outside once the content object exists; contentViewCtr() answers null before that,
    // and again after the object is destroyed, because QPointer clears itself.
    QPointer<QObject> content;

private:
    QString m_folder;
};

class benchContentTree : public QObject, public treeViewControllerInterface {
public:
    benchContentTree(const QString& folder, QObject* parent)
        : QObject(parent)
        , m_folder(folder)
        , m_view(new QWidget())
    { }
    // A widget that took m_view as its child may already have deleted it; the QPointer is then
    // null and the delete does nothing.
    ~benchContentTree() override { delete m_view.data(); }
    void processSetupRootItem(const std::shared_ptr<FileSystemItem>&, int, int, const std::shared_ptr<FileSystemItem>&,
        const std::shared_ptr<FileSystemItem>&) override
    { }
    void checkItem(const std::shared_ptr<FileSystemItem>&, int, int, const std::shared_ptr<FileSystemItem>&,
        const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&) override
    { }
    void reloadFileInfoAtItem(const std::shared_ptr<FileSystemItem>&) override { }
    QWidget* view() const override { return m_view.data(); }
    void setDelegate(contentViewControllerInterface*) override { }
    void setRootItemWithItem(const std::shared_ptr<FileSystemItem>&, int, const std::shared_ptr<FileSystemItem>&,
        const QStringList&) override
    { }
    // Null until the caller sets selected; neither the constructor nor setRootItemWithItem fills
    // it from the folder.
    std::shared_ptr<FileSystemItem> currentSelectedTreeItem() const override { return selected; }
    QString rootPath() const override { return m_folder; }
    qint64 rootNetworkType() const override { return -1; }
    void setChooseTitle(const QString&) override { }
    void setAbortOpenFolder(bool) override { }
    void openFolder(const std::shared_ptr<FileListItem>&, bool, bool) override { }
    void removeFilePresenter() override { }
    void abortMakeChildrenInItems() override { }
    void removeAllChildrenOfRootItem() override { }
    void prepareRemoveFromSuperView() override { }
    // Stays false however long the caller waits, so a loop waiting for true would not end.
    bool isSettled() const override { return false; }
    void openItemInContextMenu(bool, bool) override { }

    std::shared_ptr<FileSystemItem> selected;

private:
    QString m_folder;
    // Created without a parent widget, so this class deletes it; a QApplication must exist before
    // the constructor runs.
    QPointer<QWidget> m_view;
};
