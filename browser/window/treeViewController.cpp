#include "browser/window/treeViewController.h"

#include "browser/window/browserControllerInterface.h"
#include "items/FileSystemItem.h"
#include "items/treeItemManager.h"

#include <QWidget>

struct treeViewController::state {
    browserControllerInterface* browserCtr = nullptr;
    QPointer<QObject> browserObject;
    treeViewControllerDeleagte* delegate = nullptr;
    QPointer<QObject> delegateObject;
    bool isSettled = true;
    bool isProgressSetRootItem = false;
    std::atomic<bool> abortOpenFolder { false };
    std::atomic<bool> isProgressOpenFolder { false };
    std::function<void()> stopAnimationHandler;
    QString chooseTitle;
    std::weak_ptr<FileSystemItem> lastSelectedItem;
    readableCheck readable;
    alertPresenter presenter;
};

treeViewController::treeViewController(browserControllerInterface* browserCtr, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<state>())
{
    d->browserCtr = browserCtr;
    d->browserObject = dynamic_cast<QObject*>(browserCtr);
}

treeViewController::~treeViewController() = default;

QWidget* treeViewController::view() const { return nullptr; }
browserTreeView* treeViewController::treeView() const { return nullptr; }
treeOutlineModel* treeViewController::outlineModel() const { return nullptr; }
std::shared_ptr<treeItemManager> treeViewController::itemManager() const { return nullptr; }
browserControllerInterface* treeViewController::browserCtr() const
{
    return d->browserObject ? d->browserCtr : nullptr;
}
treeViewControllerDeleagte* treeViewController::delegate() const
{
    return d->delegateObject ? d->delegate : nullptr;
}
void treeViewController::setDelegate(treeViewControllerDeleagte* delegate)
{
    d->delegate = delegate;
    d->delegateObject = dynamic_cast<QObject*>(delegate);
}
bool treeViewController::isSettled() const { return d->isSettled; }
bool treeViewController::isProgressSetRootItem() const { return d->isProgressSetRootItem; }
bool treeViewController::abortOpenFolder() const { return d->abortOpenFolder.load(); }
void treeViewController::setAbortOpenFolder(bool abort) { d->abortOpenFolder = abort; }
bool treeViewController::isProgressOpenFolder() const { return d->isProgressOpenFolder.load(); }
void treeViewController::setIsProgressOpenFolder(bool value) { d->isProgressOpenFolder = value; }
std::function<void()> treeViewController::stopAnimationHandler() const { return d->stopAnimationHandler; }
void treeViewController::setStopAnimationHandler(std::function<void()> handler)
{
    d->stopAnimationHandler = std::move(handler);
}
QString treeViewController::chooseTitle() const { return d->chooseTitle; }
void treeViewController::setChooseTitle(const QString& title) { d->chooseTitle = title; }
std::shared_ptr<FileSystemItem> treeViewController::lastSelectedItem() const { return d->lastSelectedItem.lock(); }
void treeViewController::setReadableCheck(readableCheck check) { d->readable = std::move(check); }
void treeViewController::setAlertPresenter(alertPresenter presenter) { d->presenter = std::move(presenter); }

void treeViewController::setRootItemWithItem(
    const std::shared_ptr<FileListItem>&, int, const std::shared_ptr<FileListItem>&, const QStringList&)
{ }
void treeViewController::updateSortInformationOfRootItem() { }
void treeViewController::processSelectSubFolderWithStatus(int, const std::shared_ptr<FileListItem>&, const QStringList&)
{ }
bool treeViewController::analyzeSandbox() { return false; }
void treeViewController::displayAlert(int) { }
void treeViewController::stopAnimationWithHandler(std::function<void()> handler)
{
    d->stopAnimationHandler = std::move(handler);
}
void treeViewController::completeStopAnimation() { }
void treeViewController::abortMakeChildrenInItems() { }
void treeViewController::removeAllChildrenOfRootItem() { }
void treeViewController::prepareRemoveFromSuperView() { }
void treeViewController::setFilePresetner() { }
void treeViewController::removeFilePresenter() { }
void treeViewController::loadFirstFolder() { }
void treeViewController::openFolder(const std::shared_ptr<FileListItem>&, bool) { }
void treeViewController::openFolder(const std::shared_ptr<SidebarItem>&, bool) { }
void treeViewController::openFolderWithSelectTitle(const std::shared_ptr<FileListItem>&, bool, const QString&) { }
void treeViewController::openFolderWithHistoryMove(const std::shared_ptr<FileListItem>&, bool, bool) { }
void treeViewController::openFileItem(const std::shared_ptr<FileListItem>&, bool, const QString&, bool) { }
void treeViewController::didFinishOpenTreeItem(const std::shared_ptr<FileListItem>&,
    const QList<std::shared_ptr<FileSystemItem>>&, bool, const QString&, bool)
{ }
void treeViewController::processAbortOpenFolder() { }
void treeViewController::endOpenFolder() { }
void treeViewController::forceExpandItemForMove(const std::shared_ptr<FileSystemItem>&) { }
void treeViewController::forceExpandItem(const std::shared_ptr<FileSystemItem>&, bool) { }
int treeViewController::expandUntilItem(const std::shared_ptr<FileListItem>&) { return -1; }
std::shared_ptr<FileSystemItem> treeViewController::getNewSelectionUpperItem(const std::shared_ptr<FileListItem>&)
{
    return nullptr;
}
int treeViewController::getNewSelectionUpperIndex(const std::shared_ptr<FileListItem>&) { return -1; }
void treeViewController::selectTreeViewItem(
    const std::shared_ptr<FileListItem>&, bool, const QString&, bool, bool, bool)
{ }
void treeViewController::doSelectTreeViewItem(const std::shared_ptr<FileListItem>&, bool, bool, bool, bool) { }
std::shared_ptr<FileSystemItem> treeViewController::clickedItem() const { return nullptr; }
int treeViewController::findRowAtPath(const QString&) const { return -1; }
int treeViewController::findRowAtPath(const QString&, const std::shared_ptr<FileSystemItem>&) const { return -1; }
QString treeViewController::currentPath() const { return {}; }
std::shared_ptr<FileSystemItem> treeViewController::currentSelectedTreeItem() const { return nullptr; }
std::shared_ptr<FileSystemItem> treeViewController::lastSelectedTreeItem() const { return nullptr; }
std::shared_ptr<FileSystemItem> treeViewController::currentSelectedTreeItemWithExist(bool) const { return nullptr; }
void treeViewController::setDelegate(contentViewControllerInterface*) { }
void treeViewController::setRootItemWithItem(const std::shared_ptr<FileSystemItem>&, int,
    const std::shared_ptr<FileSystemItem>&, const QStringList&)
{ }
QString treeViewController::rootPath() const { return {}; }
qint64 treeViewController::rootNetworkType() const { return -2; }
void treeViewController::openFolder(const std::shared_ptr<FileListItem>&, bool, bool) { }
bool treeViewController::canMoveUpperPath() const { return false; }
bool treeViewController::moveUpperPath() { return false; }
void treeViewController::openItemInContextMenu(bool, bool) { }
bool treeViewController::hasFocus() const { return false; }
void treeViewController::reloadTreeView() { }
void treeViewController::reloadParentItem(const std::shared_ptr<FileSystemItem>&, bool) { }
void treeViewController::renameItem(const std::shared_ptr<FileSystemItem>&, const QString&, bool) { }
void treeViewController::reloadFolders() { }
void treeViewController::restoreStateWithResetRoot(bool) { }
void treeViewController::processRestoreStateWithStatus(int, const std::shared_ptr<FileListItem>&, const QStringList&)
{ }
void treeViewController::rearrangeTreeView(const platform::Notification&) { }
void treeViewController::rearrangeTreeView() { }
void treeViewController::rearrangeTreeViewWithoutScrollToSelection() { }
void treeViewController::rearrangeTreeViewWithScrollToSelection(bool) { }
void treeViewController::updateFileInformationsAtRootItem() { }
void treeViewController::cancelUpdateFileInformationAtRootItem() { }
bool treeViewController::isItemExpandable(const std::shared_ptr<FileSystemItem>&) { return false; }
qint64 treeViewController::numberOfChildrenOfItem(const std::shared_ptr<FileSystemItem>&) { return 0; }
void treeViewController::makeChildrenOfItem(const std::shared_ptr<FileSystemItem>&, bool) { }
void treeViewController::doMakeChildrenOfItem(const std::shared_ptr<FileSystemItem>&, int) { }
void treeViewController::outlineViewSelectionDidChange() { }
void treeViewController::outlineViewItemWillCollapse(const std::shared_ptr<FileSystemItem>&) { }
void treeViewController::outlineViewItemDidExpand(const std::shared_ptr<FileSystemItem>&) { }
void treeViewController::processSetupRootItem(const std::shared_ptr<FileSystemItem>&, qint32, qint32,
    const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&)
{ }
void treeViewController::processSetupRootItem(const std::shared_ptr<FileSystemItem>&, int, int,
    const std::shared_ptr<FileSystemItem>&, const std::shared_ptr<FileSystemItem>&)
{ }
void treeViewController::checkItem(const std::shared_ptr<FileSystemItem>&, qint32, qint32,
    const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&,
    const QList<std::shared_ptr<FileSystemItem>>&)
{ }
void treeViewController::checkItem(const std::shared_ptr<FileSystemItem>&, int, int,
    const std::shared_ptr<FileSystemItem>&, const std::shared_ptr<FileSystemItem>&,
    const QList<std::shared_ptr<FileSystemItem>>&)
{ }
void treeViewController::reloadFileInfoAtItem(const std::shared_ptr<FileSystemItem>&) { }
