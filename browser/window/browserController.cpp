#include "browser/window/browserController.h"

#include "app/AppDelegate.h"
#include "locations/browserHistory.h"

#include <QWidget>

browserController::browserController(AppDelegate* owner)
    : m_owner(owner)
    , m_history(std::make_unique<browserHistory>())
{ }

browserController::~browserController() = default;

QWidget* browserController::window() const { return nullptr; }
tavoBrowserWindow* browserController::browserWindow() const { return nullptr; }
void browserController::showWindow() { }
void browserController::windowDidLoad() { }
void browserController::prepareRelease() { }
sideViewController* browserController::sideViewCtr() const { return nullptr; }
contentViewController* browserController::contentViewCtrl() const { return nullptr; }
QObject* browserController::contentViewCtr() const { return nullptr; }
std::shared_ptr<ftpManager> browserController::contentFtpManager() const { return nullptr; }
QWidget* browserController::historyViewCtr() const { return nullptr; }
tavoBrowserSplitView* browserController::splitView() const { return nullptr; }
addressBoxView* browserController::addressBox() const { return nullptr; }
statusBarView* browserController::statusBar() const { return nullptr; }
browserController* browserController::newTabBrowser() { return nullptr; }
void browserController::newWindowForTab(const QVariant&) { }
void browserController::setupRightPane(int) { }
void browserController::setupRightPaneToContentView() { setupRightPane(0); }
void browserController::setupRightPaneToHistoryView() { setupRightPane(1); }
void browserController::makeItemViewToFirstResponderWithDelay() { }
void browserController::updateTitleBar(const QString&, const QString&) { }
void browserController::displayAddress(const QString&) { }
void browserController::toggleIndicator(int) { }
void browserController::displayStringToStatusBar(const QString&) { }
void browserController::toggleTitleBar() { }
bool browserController::isProgressLoading() const { return false; }
void browserController::setFileSortOrder(qint64 order) { m_fileSortOrder = order; }
void browserController::setFolderIsTop(bool value) { m_folderIsTop = value; }
void browserController::toggleFolderIsTop(const QVariant&) { setFolderIsTop(!m_folderIsTop); }
void browserController::setDisplayShortName(bool value) { m_displayShortName = value; }
void browserController::toggleDisplayShortName(const QVariant&) { setDisplayShortName(!m_displayShortName); }
void browserController::setDisplayOnlyMediaFile(bool value) { m_displayOnlyMediaFile = value; }
void browserController::toggleDisplayOnlyMediaFile(const QVariant&) { setDisplayOnlyMediaFile(!m_displayOnlyMediaFile); }
void browserController::setDisplayThumbnailIcon(bool value) { m_displayThumbnailIcon = value; }
void browserController::toggleDisplayThumbnailIcon(const QVariant&) { setDisplayThumbnailIcon(!m_displayThumbnailIcon); }
void browserController::setShowFolderSize(bool value) { m_showFolderSize = value; }
void browserController::toggleShowFolderSize(const QVariant&) { setShowFolderSize(!m_showFolderSize); }
int browserController::thumbnailIconSize() const { return int(m_thumbnailIconSize); }
void browserController::setThumbnailIconSize(float size) { m_thumbnailIconSize = size; }
int browserController::listViewIconSize() const { return int(m_listViewIconSize); }
void browserController::setListViewIconSize(float size) { m_listViewIconSize = size; }
void browserController::setItemViewCategory(int category) { m_itemViewCategory = category; }
void browserController::setIsDisplayThumbnailResizer(bool value) { m_isDisplayThumbnailResizer = value; }
int browserController::currentFileView() const { return 1; }
void browserController::revealInFinderWithPath(const QString&) { }
void browserController::changeSortOrder(const QVariant&) { }
void browserController::paste(const QVariant&) { }
void browserController::setSearchMethodAndKeyword(const QVariant&) { }
void browserController::clearSearchField() { }
void browserController::clearSearchFieldWithReset(bool) { }
void browserController::updateItemSourceWithSeachStringWithDelay() { }
void browserController::validateVisibleItems() { }
browserHistory* browserController::history() const { return m_history.get(); }
void browserController::updateHistoryWithHistoryMove(bool) { }
void browserController::updateAndSaveHistoryWithHistoryMove(bool) { }
bool browserController::revealPath(const QString&) { return false; }
std::shared_ptr<SidebarItem> browserController::currentSelectedSidebarItem() const { return nullptr; }
QString browserController::currentSelectedSidebarItemPath() const { return {}; }
std::shared_ptr<FileSystemItem> browserController::currentSelectedItemInTreeView() const { return nullptr; }
void browserController::addItemToFavortes(const std::shared_ptr<FileListItem>&) { }
void browserController::editFavoriteOfSidebar(const QVariant&) { }
void browserController::deleteFavoriteOfSidebar(const QVariant&) { }
void browserController::addLocalFolder(const QVariant&) { }
void browserController::addNetworkVolume(const QVariant&) { }
void browserController::openMovie(const std::shared_ptr<FileListItem>&, bool) { }
void browserController::toggleSandboxPopover(QWidget*) { }
QWidget* browserController::sandboxPopover() const { return nullptr; }
void browserController::showAlertForSandbox(const QString&) { }
QMessageBox* browserController::sandboxAlert() const { return nullptr; }
QString browserController::sandboxAlertMessageText(const QString&) { return {}; }
QString browserController::sandboxAlertInformativeText(const QString&) { return {}; }
void browserController::saveWindowState() { }
void browserController::windowWillClose() { }
void browserController::windowDidBecomeMain() { }
void browserController::escapeKeyPressed() { }
bool browserController::respondsToAction(const QString& name) const { return tavoDefaultTypeWindowController::respondsToAction(name); }
void browserController::performAction(const QString& name, QAction* sender) { tavoDefaultTypeWindowController::performAction(name, sender); }
void browserController::readDisplayOptions() { }
void browserController::observeSettings() { }
void browserController::settingDidChange(const QString&) { }
void browserController::installSplitConstraints() { }
void browserController::runSandboxFallback(const QString&) { }
void browserController::scheduleWindowStateSave() { }
void browserController::postDisplayOption(const QString&) { }
AppDelegate* browserController::owner() const { return m_owner; }
QWidget* browserController::sideView() const { return nullptr; }
