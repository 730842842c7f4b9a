// The content area's smaller duties: the shared preview panel for its window (which items it shows
// and how arrow keys move them), the Backspace and Space keys, and the queued switch between
// thumbnails and file icons.
#include "browser/content/contentViewController.h"

#include "browser/content/baseViewController.h"
#include "browser/content/browserListView.h"
#include "browser/content/fileThumbIconView.h"
#include "browser/content/fileThumbViewController.h"
#include "browser/content/listViewController.h"
#include "browser/window/browserNotifications.h"
#include "browser/window/browserTreeView.h"
#include "browser/window/treeViewController.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "items/fileItemSourceManager.h"
#include "locations/SidebarItem.h"
#include "platform/DispatchQueue.h"
#include "platform/IndexSet.h"
#include "platform/NotificationCenter.h"
#include "platform/Operation.h"
#include "platform/OperationQueue.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QSplitter>

namespace {

// Space and Backspace reach the content area from its panes; the panes would take them for
// selection and type-to-find.
class contentKeyFilter : public QObject {
public:
    // The filter is a child of the controller it points to, so it is deleted with it and the bare
    // owner pointer needs no check.
    explicit contentKeyFilter(contentViewController* owner)
        : QObject(owner)
        , m_owner(owner)
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only presses are examined. Releases and every other event type go on to the pane
        // unchanged.
        if (event->type() != QEvent::KeyPress)
            return false;
        // An in-place editor is a child with the focus: its keys never pass through here.
        (void)watched;
        // A true answer from handleContentKey stops the event here, so the pane's own key handling
        // does not see it.
        return m_owner->handleContentKey(static_cast<QKeyEvent*>(event));
    }

private:
    contentViewController* m_owner;
};

// The switch's one step: the item-source manager marks every listed entry, then the views are told.
class displayThumbnailOperation : public platform::Operation {
public:
    displayThumbnailOperation(
        std::weak_ptr<fileItemSourceManager> manager, QPointer<contentViewController> owner, bool display)
        : m_manager(std::move(manager))
        , m_owner(std::move(owner))
        , m_display(display)
    { }

    void main() override
    {
        // Cancellation is tested twice: here for a switch replaced while it waited, and again
        // after the marking, so that a switch replaced while it ran does not announce a choice
        // that is already out of date.
        if (isCancelled())
            return;
        // The queue holds the manager weakly, so a waiting switch does not keep a closed window's
        // listing alive. The lock keeps it alive while the entries are marked.
        const std::shared_ptr<fileItemSourceManager> manager = m_manager.lock();
        if (!manager)
            return;
        manager->setDisplayThumbnailIcon(m_display);
        if (isCancelled())
            return;
        // The pointer is only copied here and is tested inside the main-queue block, at the moment
        // of posting. If the content area goes before that block runs, nothing is posted.
        const QPointer<contentViewController> owner = m_owner;
        platform::mainQueue()->async([owner] {
            if (owner)
                platform::NotificationCenter::defaultCenter().post(browserDisplayThumbnailIconIsChangedNotification);
        });
    }

private:
    std::weak_ptr<fileItemSourceManager> m_manager;
    QPointer<contentViewController> m_owner;
    bool m_display;
};

constexpr qint64 quickLookFtpNetworkType = 2;

} // namespace

// ---- Quick Look

void contentViewController::toggleQuickLookPreviewPanel()
{
    // Closing comes first and asks whether the panel exists before fetching it, since fetching may
    // create it. Because this stands before the FTP test, a visible panel can still be closed
    // while the tree's root is on an FTP server.
    if (platform::PreviewPanel::sharedPreviewPanelExists()) {
        platform::PreviewPanel* shared = platform::PreviewPanel::sharedPreviewPanel();
        if (shared->isVisible()) {
            shared->orderOut();
            return;
        }
    }
    if (rootNetworkType() == quickLookFtpNetworkType || !m_splitView)
        return;
    QWidget* window = m_splitView->window();
    // The panel finds this content area through its window.
    window->setProperty(platform::PreviewPanel::controllerProperty, QVariant::fromValue<QObject*>(this));
    platform::PreviewPanel::sharedPreviewPanel()->makeKeyAndOrderFront(window);
}

bool contentViewController::isQuickLook() const
{
    // m_previewPanel is set between beginPreviewPanelControl and endPreviewPanelControl, so a
    // panel that is visible under another controller answers false here.
    return m_previewPanel && m_previewPanel->isVisible();
}

void contentViewController::reloadPreviewPanel()
{
    if (m_previewPanel && m_previewPanel->isVisible())
        m_previewPanel->reloadData();
}

bool contentViewController::acceptsPreviewPanelControl(platform::PreviewPanel*)
{
    return true;
}

void contentViewController::beginPreviewPanelControl(platform::PreviewPanel* panel)
{
    m_previewPanel = panel;
}

void contentViewController::endPreviewPanelControl(platform::PreviewPanel* panel)
{
    // Only the panel this area holds is let go; an end call for a different panel leaves the
    // present control in place.
    if (m_previewPanel == panel)
        m_previewPanel = nullptr;
}

int contentViewController::numberOfPreviewItems(platform::PreviewPanel*)
{
    // The count is never 0. With the tree focused, or with nothing selected in the item view, the
    // one item is the tree's selected folder, which previewItemAtIndex supplies for index 0.
    if (currentFirstResponder() == 1)
        return 1;
    baseViewController* current = currentBaseViewCtr();
    const qint64 count = current ? current->getCurrentSelectedIndexSet().count() : 0;
    return count > 0 ? int(count) : 1;
}

platform::PreviewItem contentViewController::previewItemAtIndex(platform::PreviewPanel*, int index)
{
    platform::PreviewItem preview;
    if (index < 0)
        return preview;
    baseViewController* current = currentBaseViewCtr();
    const platform::IndexSet selected = current ? current->getCurrentSelectedIndexSet() : platform::IndexSet();
    // The index counts selected rows, not rows of the listing. With rows 2, 5 and 9 selected in a
    // listing of 8 entries, index 1 gives row 5, while index 2 gives an empty preview because row
    // 9 is skipped.
    if (currentFirstResponder() != 1 && !selected.isEmpty()) {
        const qint64 listed = m_itemSourceManager ? m_itemSourceManager->numberOfItems() : 0;
        int position = 0;
        for (const qint64 row : selected) {
            // Rows past the end of the listing (a listing that shrank) are skipped.
            if (row >= listed)
                continue;
            if (position++ != index)
                continue;
            const std::shared_ptr<FileListItem> item = m_itemSourceManager->itemAtIndex(row);
            // An entry that is not local yields an empty preview instead of moving on to the next
            // row, so the later indexes still match their own rows.
            if (!item || item->networkType() != sidebarLocal)
                return preview;
            preview.path = item->fullPath();
            preview.title = item->title();
            preview.isFolder = item->isFolder();
            return preview;
        }
        return preview;
    }
    const std::shared_ptr<FileSystemItem> folder = currentSelectedTreeItem();
    if (index != 0 || !folder || folder->networkType() != sidebarLocal)
        return preview;
    preview.path = folder->fullPath();
    preview.title = folder->title();
    preview.isFolder = true;
    return preview;
}

QWidget* contentViewController::focusedPaneView() const
{
    switch (currentFirstResponder()) {
    case 1:
        if (auto* tree = dynamic_cast<treeViewController*>(treeViewCtr()))
            return tree->treeView();
        return nullptr;
    case 2:
        return m_listViewCtr ? m_listViewCtr->listView() : nullptr;
    case 3:
        return m_thumbViewCtr ? m_thumbViewCtr->thumbIconView() : nullptr;
    default:
        return nullptr;
    }
}

bool contentViewController::handleEvent(platform::PreviewPanel*, QKeyEvent* event)
{
    // Presses and releases are both passed on, so the pane sees complete key strokes. An arrow key
    // is reported as handled even when no pane has the focus; other keys are left to the panel.
    if (!event || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        break;
    default:
        return false;
    }
    if (QWidget* view = focusedPaneView()) {
        // A copy: the panel's event is consumed by its own dispatch.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
            ushort(event->count()));
        QCoreApplication::sendEvent(view, &copy);
    }
    return true;
}

// ---- Keys

void contentViewController::installKeyHandling(QWidget* view)
{
    if (!view)
        return;
    // One filter serves every pane and is made on first use. Installing it again on the same view
    // does no harm, as Qt moves an installed filter to the front instead of adding it twice.
    if (!m_keyFilter)
        m_keyFilter = new contentKeyFilter(this);
    view->installEventFilter(m_keyFilter);
}

bool contentViewController::handleContentKey(QKeyEvent* event)
{
    // Any modifier leaves the key to the pane, so Shift+Space, for example, does not toggle the
    // preview.
    if (!event || event->modifiers() != Qt::NoModifier)
        return false;
    if (event->key() == Qt::Key_Backspace) {
        // Back in the window's history; nothing is deleted.
        if (browserControllerInterface* browser = browserCtr())
            browser->moveBackwardHistory(QVariant());
        return true;
    }
    if (event->key() == Qt::Key_Space) {
        toggleQuickLookPreviewPanel();
        return true;
    }
    // Delete trashes the item view's selection; the tree and the history list have their own.
    if (event->key() == Qt::Key_Delete) {
        const int responder = currentFirstResponder();
        baseViewController* current = currentBaseViewCtr();
        if ((responder != 2 && responder != 3) || !current)
            return false;
        // The key borrows the menu command's route: a temporary action carries the command name,
        // so validateMenuItem decides on it just as it would for a menu. A refused delete is still
        // consumed and does not reach the pane.
        QAction command;
        command.setProperty(responderChain::actionNameProperty, QStringLiteral("deleteFile:"));
        if (current->validateMenuItem(&command))
            current->deleteFile(&command);
        return true;
    }
    return false;
}

// ---- Thumbnails or icons

void contentViewController::registerChangeDisplayThumbnailIcon(bool display)
{
    // The queue is made on the first switch and runs one operation at a time, so two switches
    // cannot mark the entries at once.
    if (!m_displayThumbnailQueue) {
        m_displayThumbnailQueue = std::make_shared<platform::OperationQueue>();
        m_displayThumbnailQueue->setName(QStringLiteral("displayThumbnailQueue"));
        m_displayThumbnailQueue->setMaxConcurrentOperationCount(1);
    }
    // A newer choice replaces one still waiting.
    cancelChangeDisplayThumbnailIcon();
    // The queue is suspended before the operation is added, otherwise the switch could start
    // before the checks below. It is released at once only if no contents are being set, no event
    // batch is in progress and no listing is running; in the other cases it waits for
    // resumeChangeDisplayThumbnailIcon.
    m_displayThumbnailQueue->setSuspended(true);
    m_displayThumbnailQueue->addOperation(std::make_shared<displayThumbnailOperation>(
        m_itemSourceManager, QPointer<contentViewController>(this), display));
    const bool listing = m_itemSourceManager && m_itemSourceManager->isProgressMaking();
    if (!isProgressContentsSetting() && !isProcessEventItems() && !listing)
        m_displayThumbnailQueue->setSuspended(false);
}

void contentViewController::resumeChangeDisplayThumbnailIcon()
{
    if (m_displayThumbnailQueue)
        m_displayThumbnailQueue->setSuspended(false);
}

void contentViewController::cancelChangeDisplayThumbnailIcon()
{
    if (m_displayThumbnailQueue && m_displayThumbnailQueue->operationCount() > 0)
        m_displayThumbnailQueue->cancelAllOperations();
}

bool contentViewController::isChangeDisplayThumbnailIconPending() const
{
    return m_displayThumbnailQueue && m_displayThumbnailQueue->operationCount() > 0;
}
