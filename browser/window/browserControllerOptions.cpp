// The browser window's display options: each window keeps its own copy, read at load, written back
// to the user defaults on every change and announced to that window's panes.
#include "browser/window/browserController.h"

#include "browser/content/contentViewController.h"
#include "browser/content/browserListView.h"
#include "browser/content/listViewController.h"
#include "browser/window/browserCodes.h"
#include "browser/window/treeViewController.h"
#include "items/FileSystemItem.h"
#include "items/fileItemSourceManager.h"
#include "locations/SidebarItem.h"
#include "platform/PermissionTester.h"
#include "platform/desktop/FileManagerReveal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QString optionKeySortOrder = QStringLiteral("browserFileSortOrder");
const QString optionKeyFolderIsTop = QStringLiteral("folderIsAlwaysTop");
const QString optionKeyShortName = QStringLiteral("displayShortName");
const QString optionKeyOnlyMedia = QStringLiteral("displayOnlyMediaFile");
const QString optionKeyThumbnailIcon = QStringLiteral("displayThumbnailFromQuickLook");
const QString optionKeyFolderSize = QStringLiteral("showFolderSize");
const QString optionKeyIconSize = QStringLiteral("thumbnailSizeFactor");
const QString optionKeyItemView = QStringLiteral("itemViewCategory");
// Sort orders index the shared 14-entry table.
constexpr qint64 optionLastSortOrder = 13;

// Gives null while there is no content area, or when its tree is of another class. The setters
// then skip the tree update and still store and announce the new value.
treeViewController* optionTreePane(const browserController& controller)
{
    contentViewController* content = controller.contentViewCtrl();
    return content ? dynamic_cast<treeViewController*>(content->treeViewCtr()) : nullptr;
}

} // namespace

// Loads through the public setters, so a value that differs from the member's present one is also
// written back and passed on to the panes, while an equal one has no effect.
void browserController::readDisplayOptions()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    qint64 order = defaults.integerForKey(optionKeySortOrder);
    // An order outside the table becomes 0: both -1 and 14 do, while 13 is the last one accepted.
    if (order < 0 || order > optionLastSortOrder)
        order = 0;
    setFileSortOrder(order);
    setFolderIsTop(defaults.boolForKey(optionKeyFolderIsTop));
    setShowFolderSize(defaults.boolForKey(optionKeyFolderSize));
    setDisplayShortName(defaults.boolForKey(optionKeyShortName));
    setItemViewCategory(int(defaults.integerForKey(optionKeyItemView)));
    setDisplayOnlyMediaFile(defaults.boolForKey(optionKeyOnlyMedia));
    setDisplayThumbnailIcon(defaults.boolForKey(optionKeyThumbnailIcon));
    // Stored as an integer by older versions and as a float by this one: read it as a number.
    setThumbnailIconSize(float(defaults.doubleForKey(optionKeyIconSize)));
    setListViewIconSize(16.0f);
    // Set last, so the flag does not go up before the options above have been applied.
    m_optionsLoaded = true;
}

// Posts with this controller as the sender, which lets an observer tell this window's change from
// the same change in another window.
void browserController::postDisplayOption(const QString& name)
{
    platform::NotificationCenter::defaultCenter().post(name, static_cast<const void*>(this));
}

// The order of steps matters: the member changes first, then the defaults, then the tree, and the
// notification goes last, so an observer that reads fileSortOrder back gets the new value. The
// early return keeps a repeated order from sorting again.
void browserController::setFileSortOrder(qint64 order)
{
    if (order == m_fileSortOrder)
        return;
    m_fileSortOrder = order;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Writes when the stored number differs or the key is not set. The second test is needed
    // because a missing key could read as a number equal to the order.
    if (defaults.integerForKey(optionKeySortOrder) != order || !defaults.objectForKey(optionKeySortOrder).isValid())
        defaults.setInteger(order, optionKeySortOrder);
    if (treeViewController* tree = optionTreePane(*this))
        tree->updateSortInformationOfRootItem();
    postDisplayOption(browserFileSortOrderIsChangedNotification);
}

// Placing folders first is part of how the tree sorts, so this updates the root item's sort
// information just as a new sort order does.
void browserController::setFolderIsTop(bool value)
{
    if (value == m_folderIsTop)
        return;
    m_folderIsTop = value;
    platform::UserDefaults::standard().setBool(value, optionKeyFolderIsTop);
    if (treeViewController* tree = optionTreePane(*this))
        tree->updateSortInformationOfRootItem();
    postDisplayOption(browserFolderIsTopIsChangedNotification);
}

void browserController::toggleFolderIsTop(const QVariant&)
{
    setFolderIsTop(!m_folderIsTop);
}

void browserController::setDisplayShortName(bool value)
{
    if (value == m_displayShortName)
        return;
    m_displayShortName = value;
    platform::UserDefaults::standard().setBool(value, optionKeyShortName);
    postDisplayOption(browserDisplayShortNameIsChangedNotification);
}

void browserController::toggleDisplayShortName(const QVariant&)
{
    setDisplayShortName(!m_displayShortName);
}

void browserController::setDisplayOnlyMediaFile(bool value)
{
    if (value == m_displayOnlyMediaFile)
        return;
    m_displayOnlyMediaFile = value;
    platform::UserDefaults::standard().setBool(value, optionKeyOnlyMedia);
    postDisplayOption(browserDisplayOnlyMediaFileIsChangedNotification);
}

void browserController::toggleDisplayOnlyMediaFile(const QVariant&)
{
    setDisplayOnlyMediaFile(!m_displayOnlyMediaFile);
}

// Posts no notification, unlike the neighbouring options: the content area is told directly.
void browserController::setDisplayThumbnailIcon(bool value)
{
    if (value == m_displayThumbnailIcon)
        return;
    m_displayThumbnailIcon = value;
    platform::UserDefaults::standard().setBool(value, optionKeyThumbnailIcon);
    // Queued: it waits for a listing or a change of the contents to end.
    if (contentViewController* content = contentViewCtrl())
        content->registerChangeDisplayThumbnailIcon(value);
}

void browserController::toggleDisplayThumbnailIcon(const QVariant&)
{
    setDisplayThumbnailIcon(!m_displayThumbnailIcon);
}

// Switching on asks the views to update their file information; switching off cancels such
// updates. The value is stored before either call.
void browserController::setShowFolderSize(bool value)
{
    if (value == m_showFolderSize)
        return;
    m_showFolderSize = value;
    platform::UserDefaults::standard().setBool(value, optionKeyFolderSize);
    if (contentViewController* content = contentViewCtrl()) {
        if (value)
            content->updateFileInformationsAtAllView();
        else
            content->cancelUpdateInformationAtAllView();
    }
}

void browserController::toggleShowFolderSize(const QVariant&)
{
    setShowFolderSize(!m_showFolderSize);
}

// Adding 0.5 before the cut to int rounds to the nearest point: 47.6 becomes 48.1 and gives 48,
// while 47.4 becomes 47.9 and gives 47.
int browserController::thumbnailIconSize() const
{
    return int(m_thumbnailIconSize + 0.5f);
}

// Compares floats exactly, so a tiny step of the size is stored and announced even where
// thumbnailIconSize still rounds to the same whole number.
void browserController::setThumbnailIconSize(float size)
{
    if (size == m_thumbnailIconSize)
        return;
    m_thumbnailIconSize = size;
    platform::UserDefaults::standard().setDouble(double(size), optionKeyIconSize);
    postDisplayOption(browserThumbnailIconSizeIsChangedNotification);
}

int browserController::listViewIconSize() const
{
    return int(m_listViewIconSize + 0.5f);
}

// Neither stored nor announced, unlike the grid's size: readDisplayOptions sets it to 16 at each
// load.
void browserController::setListViewIconSize(float size)
{
    m_listViewIconSize = size;
}

// The content area switches before the new category is stored, so while switchView runs the member
// already holds the new value and currentFileView still returns the old one.
void browserController::setItemViewCategory(int category)
{
    if (category == m_itemViewCategory)
        return;
    m_itemViewCategory = category;
    if (contentViewController* content = contentViewCtrl())
        content->switchView(category);
    platform::UserDefaults::standard().setInteger(category, optionKeyItemView);
    // The thumbnail resizer belongs to the grid, so the flag is true for that category and false
    // for the others.
    setIsDisplayThumbnailResizer(category == itemViewCategoryGrid);
}

void browserController::setIsDisplayThumbnailResizer(bool value)
{
    if (value != m_isDisplayThumbnailResizer)
        m_isDisplayThumbnailResizer = value;
}

// Reads the shared defaults, not m_itemViewCategory, so the answer is the category stored last,
// whichever window stored it.
int browserController::currentFileView() const
{
    return int(platform::UserDefaults::standard().integerForKey(optionKeyItemView));
}

void browserController::revealInFinderWithPath(const QString& path)
{
    if (!path.isEmpty())
        platform::FileManagerReveal::reveal(path);
}

// The new folder goes into the folder selected in the tree, not into one selected in the item
// view.
void browserController::newFolder(const QVariant&)
{
    contentViewController* content = contentViewCtrl();
    const std::shared_ptr<FileSystemItem> folder = content ? content->currentSelectedTreeItem() : nullptr;
    // Folders are made with mkdir on the local file system, so a folder of another network type is
    // refused.
    if (!folder || folder->networkType() != sidebarLocal)
        return;
    const QString path = folder->fullPath();
    const std::shared_ptr<platform::PermissionTester> tester = platform::PermissionTester::shared();
    if (path.isEmpty() || !tester || !tester->isWritableFileAtPath(path))
        return;
    // The listing, the selection and the in-place rename follow from the folder's change events.
    makeFolderWithUniqueName(path, QCoreApplication::translate("browserController", "New Folder"));
}

// Tries the plain name, then numbered ones: "New Folder", "New Folder-1", "New Folder-2" and so
// on. Returns the path it made, or an empty string when a name is empty, creation fails or the
// numbers run out.
QString browserController::makeFolderWithUniqueName(const QString& parent, const QString& name)
{
    if (parent.isEmpty() || name.isEmpty())
        return QString();
    const QString first = QDir(parent).filePath(name);
    // The limit is inclusive and attempt 0 is the plain name, so a limit of 3 would give four
    // tries, ending in "-3".
    for (int attempt = 0; attempt <= maximumNewFolderAttempts; ++attempt) {
        const QString candidate = attempt == 0 ? first : QStringLiteral("%1-%2").arg(first).arg(attempt);
        // Creating is the test: a name taken meanwhile by another program answers EEXIST.
        if (::mkdir(QFile::encodeName(candidate).constData(), 0777) == 0)
            return candidate;
        // Other errors, such as a missing parent or no permission, would come back for each
        // further number, so they end the search at once.
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}
