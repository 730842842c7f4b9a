#pragma once
// Recording stand-ins for the content area's neighbours: the browser window and the folder-tree pane.

#include "browser/content/contentViewController.h"
#include "browser/content/fileThumbViewController.h"
#include "browser/content/listViewController.h"
#include "browser/window/treeViewControllerInterface.h"
#include "ftp/ftpManager.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistory.h"
#include "testHelpers.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace contenttest {

// The window: answers the sidebar path it is given and records what the content area shows. Once
// closed is set, every recording call counts as a late touch.
class contentFakeBrowser : public QObject, public browserControllerInterface {
public:
    contentFakeBrowser()
        : m_history(std::make_unique<browserHistory>())
    {
    }

    void displayStringToStatusBar(const QString& text) override
    {
        touch();
        statusTexts.append(text);
    }
    void displayAddress(const QString& path) override
    {
        touch();
        addresses.append(path);
    }
    void toggleIndicator(int state) override
    {
        touch();
        indicator = state;
    }
    QObject* contentViewCtr() const override { return content.data(); }
    std::shared_ptr<ftpManager> contentFtpManager() const override { return ftpClient; }
    bool folderIsTop() const override { return false; }

    browserHistory* history() const override { return m_history.get(); }
    void updateHistoryWithHistoryMove(bool historyMove) override
    {
        touch();
        historyMoves.push_back(historyMove);
    }
    // Records the tree's selected folder as the last location, as the window does.
    void updateAndSaveHistoryWithHistoryMove(bool historyMove) override
    {
        touch();
        savedHistoryMoves.push_back(historyMove);
        if (!selectedFolder)
            return;
        m_history->addSideViewItem(SidebarItem::initLocal(sidebarPath), selectedFolder());
        m_history->saveLastHistoryItem();
    }
    void updateTitleBar(const QString& title, const QString& address) override
    {
        touch();
        titles.append(title);
        addresses.append(address);
    }
    QString currentSelectedSidebarItemPath() const override { return sidebarPath; }
    QString searchString() const override { return search; }
    void clearSearchField() override { }

    void touch()
    {
        if (closed)
            ++touchesAfterClose;
    }
    QString lastStatus() const { return statusTexts.isEmpty() ? QString() : statusTexts.last(); }
    QString lastAddress() const { return addresses.isEmpty() ? QString() : addresses.last(); }

    QPointer<QObject> content;
    std::shared_ptr<ftpManager> ftpClient;
    QString sidebarPath;
    // The search field's text.
    QString search = QStringLiteral("");
    std::function<std::shared_ptr<FileSystemItem>()> selectedFolder;
    QStringList statusTexts;
    QStringList addresses;
    QStringList titles;
    std::vector<bool> historyMoves;
    std::vector<bool> savedHistoryMoves;
    int indicator = -1;
    bool closed = false;
    int touchesAfterClose = 0;

private:
    std::unique_ptr<browserHistory> m_history;
};

// The folder-tree pane: a root path and a selected folder set by the test, and a log of the calls.
class contentFakeTree : public QObject, public treeViewControllerInterface {
public:
    explicit contentFakeTree(QObject* parent)
        : QObject(parent)
        , m_view(new QWidget())
    {
        m_view->setObjectName(QStringLiteral("fakeTreeView"));
        m_view->setFocusPolicy(Qt::StrongFocus);
    }
    ~contentFakeTree() override { delete m_view.data(); }

    void processSetupRootItem(const std::shared_ptr<FileSystemItem>&, int, int, const std::shared_ptr<FileSystemItem>&,
        const std::shared_ptr<FileSystemItem>&) override
    {
    }
    void checkItem(const std::shared_ptr<FileSystemItem>&, int, int, const std::shared_ptr<FileSystemItem>&,
        const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&) override
    {
    }
    void reloadFileInfoAtItem(const std::shared_ptr<FileSystemItem>&) override { }

    QWidget* view() const override { return m_view.data(); }
    void setDelegate(contentViewControllerInterface* value) override { delegate = value; }
    void setRootItemWithItem(const std::shared_ptr<FileSystemItem>& item, int status,
        const std::shared_ptr<FileSystemItem>& subItem, const QStringList&) override
    {
        calls.append(QStringLiteral("setRoot %1 %2 %3")
                         .arg(item ? item->fullPath() : QString())
                         .arg(status)
                         .arg(subItem ? subItem->fullPath() : QStringLiteral("-")));
    }
    std::shared_ptr<FileSystemItem> currentSelectedTreeItem() const override { return selected; }
    QString rootPath() const override { return root; }
    qint64 rootNetworkType() const override { return -1; }
    void setChooseTitle(const QString& title) override { calls.append(QStringLiteral("chooseTitle ") + title); }
    void setAbortOpenFolder(bool abort) override { calls.append(QStringLiteral("abortOpen %1").arg(abort)); }
    void openFolder(const std::shared_ptr<FileListItem>& item, bool isExpand, bool withHistoryMove) override
    {
        calls.append(QStringLiteral("open %1 %2 %3")
                         .arg(item ? item->fullPath() : QStringLiteral("-"))
                         .arg(isExpand)
                         .arg(withHistoryMove));
    }
    void removeFilePresenter() override { calls.append(QStringLiteral("removePresenter")); }
    void abortMakeChildrenInItems() override { calls.append(QStringLiteral("abortChildren")); }
    void removeAllChildrenOfRootItem() override { calls.append(QStringLiteral("dropChildren")); }
    void prepareRemoveFromSuperView() override { calls.append(QStringLiteral("prepareRemove")); }
    bool isSettled() const override { return false; }
    void openItemInContextMenu(bool fromContextMenu, bool inTab) override
    {
        calls.append(QStringLiteral("openSelected %1 %2").arg(fromContextMenu).arg(inTab));
    }

    contentViewControllerInterface* delegate = nullptr;
    QString root;
    std::shared_ptr<FileSystemItem> selected;
    QStringList calls;

private:
    QPointer<QWidget> m_view;
};

// The content area over a fake window (Window, a contentFakeBrowser) and a fake tree pane: what the
// content area's test fixtures start from.
template <class Window = contentFakeBrowser>
class contentAreaFixture : public ::testing::Test {
protected:
    // Makes the area with its first item view (1 the list, 0 the grid), and through its factory the
    // fake tree pane (null when the area made none).
    void makeContentArea(int initialView = 1)
    {
        contentViewController::setTreePaneFactory([this](browserControllerInterface*, QObject* parent) {
            tree = new contentFakeTree(parent);
            return tree.data();
        });
        browser.selectedFolder = [this] { return tree ? tree->selected : nullptr; };
        content = new contentViewController(initialView, &browser);
        browser.content = content.data();
        content->view();
    }
    void dropContentArea()
    {
        delete content.data();
        contentViewController::setTreePaneFactory(nullptr);
    }

    listViewController* list() const { return content->listViewCtr(); }
    fileThumbViewController* grid() const { return content->thumbViewCtr(); }

    // The sidebar shows root (folder when none), the tree has it as its root and folder selected.
    std::shared_ptr<FileSystemItem> selectFolder(const QString& folder, const QString& root = QString())
    {
        const QString rootPath = root.isEmpty() ? folder : root;
        browser.sidebarPath = rootPath;
        tree->root = rootPath;
        tree->selected = FileSystemItem::initWithPath(folder);
        return tree->selected;
    }
    // Lists the tree's selected folder as a hand-over from the tree and waits for the listing to end
    // (and for also, when given).
    bool listSelected(const std::function<bool()>& also = {}, int timeoutMs = 20000)
    {
        browser.indicator = -1;
        content->setItemViewWithItem(tree->selected, true, false, QString(), true);
        return waitForIdle(timeoutMs, also);
    }
    bool waitForIdle(int timeoutMs = 20000, const std::function<bool()>& also = {})
    {
        const auto manager = content->itemSourceManager();
        return tavrintest::waitUntil(
            [&] { return browser.indicator == 0 && manager && !manager->isProgressMaking() && (!also || also()); },
            timeoutMs);
    }
    // The titles of the list's rows, in order.
    QStringList rowTitles() const
    {
        QStringList titles;
        for (qint64 row = 0; row < list()->numberOfItems(); ++row)
            titles.append(list()->itemAtIndex(row)->title());
        return titles;
    }

    Window browser;
    QPointer<contentViewController> content;
    QPointer<contentFakeTree> tree;
};

} // namespace contenttest
