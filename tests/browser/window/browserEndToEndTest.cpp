// The browser from start to book, on real panes under offscreen Qt: a new user is asked for a
// favourite, the window opens on it, a click in the folder tree lists a folder, a double click on a
// book reaches the application's open routine, and a second window reopens the same folder. The
// same against the local FTP server ends in an FTP item opened with event 1.
#include "access/CanAccessAtSourcePaths.h"
#include "app/AppDelegate.h"
#include "browser/content/browserListModel.h"
#include "browser/content/browserListView.h"
#include "browser/content/contentViewController.h"
#include "browser/content/listViewController.h"
#include "browser/window/browserController.h"
#include "browser/window/browserTreeView.h"
#include "browser/window/sideViewController.h"
#include "browser/window/treeOutlineModel.h"
#include "browser/window/treeViewController.h"
#include "document/openElements.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "locations/SidebarItem.h"
#include "locations/sideViewItems.h"
#include "platform/FileChooser.h"
#include "platform/KeyedCoding.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "ui/settingsTable.h"
#include "ui/statusBarView.h"
#include "viewer/inertViewerController.h"

#include "ftpTestServer.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// What the application delegate was asked to open, by the viewer it made.
struct endToEndOpening {
    QVariantList files;
    int openEvent = -1;
};

// A viewer that only records how it was made.
class endToEndViewer : public QObject, public inertViewerController {
public:
    endToEndViewer(AppDelegate* owner, QList<endToEndOpening>* log, const QVariantList* files, int openEvent)
        : QObject(owner)
    {
        m_window = new QMainWindow();
        if (owner)
            owner->setWillOpenViewerInTab(false);
        if (files)
            log->append({ *files, openEvent });
    }
    ~endToEndViewer() override { delete m_window.data(); }
    QWidget* window() const override { return m_window; }
    void showWindow() override { }
    void openFile(const QVariantList&, int) override { }
    viewerControllerInterface* newTabViewer() override { return nullptr; }
    void newWindowForTab(const QVariant&) override { }

private:
    QPointer<QMainWindow> m_window;
};

// The folder chooser of the first run: answers with one folder and remembers what it was shown.
class endToEndChooser : public platform::FileChooser {
public:
    explicit endToEndChooser(QString answer)
        : m_answer(std::move(answer))
    { }
    QString choose(const platform::FileChooserRequest& request) override
    {
        requests.append(request);
        return m_answer;
    }
    QList<platform::FileChooserRequest> requests;

private:
    QString m_answer;
};

// An empty zip archive: enough to be a book by its name and its first bytes.
const QByteArray endToEndEmptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');

class browserEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        for (const char* key : { "NSWindow Frame tavoBrowserWindow", "NSSplitView Subview Frames mainSplitView",
                 "lastSelectedItem", "browserLastOrigin", "browserLastScreenFrame" })
            platform::UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
        // A new user: no favourites at all.
        sideViewItems& model = sideViewItems::sharedInstance();
        const auto favorites = model.favorites();
        for (const auto& favorite : favorites)
            model.deleteFavoriteItem(favorite);
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->setTerminateHandler([] {});
        m_delegate->setViewerFactory([this](AppDelegate& owner, const QVariantList* files, int openEvent) {
            return static_cast<viewerControllerInterface*>(new endToEndViewer(&owner, &m_opened, files, openEvent));
        });
    }
    void TearDown() override
    {
        for (browserControllerInterface* browser : QList<browserControllerInterface*>(m_delegate->browserCtrs()))
            browser->window()->close();
        m_delegate.reset();
        platform::FileChooser::setShared(nullptr);
        sideViewItems& model = sideViewItems::sharedInstance();
        const auto favorites = model.favorites();
        for (const auto& favorite : favorites)
            model.deleteFavoriteItem(favorite);
        tavrintest::processEvents();
    }

    browserController* browserAt(qsizetype index) const
    {
        return dynamic_cast<browserController*>(m_delegate->browserCtrs().value(index));
    }
    static treeViewController* treeOf(browserController* browser)
    {
        contentViewController* content = browser ? browser->contentViewCtrl() : nullptr;
        return content ? dynamic_cast<treeViewController*>(content->treeViewCtr()) : nullptr;
    }
    static listViewController* listOf(browserController* browser)
    {
        contentViewController* content = browser ? browser->contentViewCtrl() : nullptr;
        return content ? content->listViewCtr() : nullptr;
    }
    static QString treeSelectedPath(browserController* browser)
    {
        const auto item = browser ? browser->currentSelectedItemInTreeView() : nullptr;
        return item ? item->fullPath() : QString();
    }
    // The tree row showing title, anywhere in the listed levels; invalid while none does.
    static QModelIndex treeRowTitled(treeViewController* tree, const QString& title)
    {
        if (!tree || !tree->outlineModel())
            return {};
        const QModelIndexList found = tree->outlineModel()->match(tree->outlineModel()->index(0, 0),
            Qt::DisplayRole, title, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return found.value(0);
    }
    // The list row showing title in the first column; -1 while none does.
    static int listRowTitled(listViewController* list, const QString& title)
    {
        if (!list || !list->listModel())
            return -1;
        QAbstractItemModel* model = list->listModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(Qt::DisplayRole).toString() == title)
                return row;
        }
        return -1;
    }
    static void doubleClickListRow(listViewController* list, int row)
    {
        browserListView* view = list->listView();
        const QModelIndex index = list->listModel()->index(row, 0);
        view->scrollTo(index);
        const QPoint centre = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        // The view's double-click handler, as a double click on the row runs it.
        list->doDoubleClick(index);
    }

    std::unique_ptr<AppDelegate> m_delegate;
    QList<endToEndOpening> m_opened;
};

} // namespace

TEST_F(browserEndToEndTest, aNewUserFavouriteOpensAndABookReachesTheViewer)
{
    tavrintest::ListedTempDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Series/Extras")));
    QFile book(home.filePath(QStringLiteral("Series/Vol 1.cbz")));
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    book.write(endToEndEmptyZip);
    book.close();
    QFile inside(home.filePath(QStringLiteral("Series/Extras/Inside.cbz")));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write(endToEndEmptyZip);
    inside.close();
    const QString series = home.filePath(QStringLiteral("Series"));
    auto chooser = std::make_shared<endToEndChooser>(home.path());
    platform::FileChooser::setShared(chooser);

    // Start as "tavrin" does with the default settings: "defaultWindow" 1 opens a browser.
    platform::UserDefaults::standard().setInteger(1, QStringLiteral("defaultWindow"));
    m_delegate->launchDefaultWindow();
    ASSERT_EQ(m_delegate->browserCtrs().size(), 1);
    browserController* browser = browserAt(0);
    ASSERT_NE(browser, nullptr);

    // Asked once, starting in the home folder; OK makes the answer the first favourite and opens it.
    ASSERT_EQ(chooser->requests.size(), 1);
    EXPECT_EQ(chooser->requests.first().startFolder, QDir::homePath());
    ASSERT_FALSE(sideViewItems::sharedInstance().favorites().isEmpty());
    EXPECT_EQ(QString(sideViewItems::sharedInstance().favorites().first()->fullPath()), home.path());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return browser->currentSelectedSidebarItemPath() == home.path(); }));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return treeSelectedPath(browser) == home.path(); }, 10000));

    // A click on the folder in the tree lists it: a spinner, then the count in the status bar.
    treeViewController* tree = treeOf(browser);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return treeRowTitled(tree, QStringLiteral("Series")).isValid(); }, 10000));
    const QModelIndex seriesRow = treeRowTitled(tree, QStringLiteral("Series"));
    QAbstractItemView* treeItems = tree->treeView();
    ASSERT_NE(treeItems, nullptr);
    treeItems->scrollTo(seriesRow);
    QTest::mouseClick(treeItems->viewport(), Qt::LeftButton, Qt::NoModifier, treeItems->visualRect(seriesRow).center());
    ASSERT_TRUE(tavrintest::waitUntil([&] { return treeSelectedPath(browser) == series; }, 10000));
    listViewController* list = listOf(browser);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return listRowTitled(list, QStringLiteral("Vol 1.cbz")) >= 0; }, 10000));
    EXPECT_TRUE(tavrintest::waitUntil([&] {
        return browser->statusBar()->infoField()->text().contains(QStringLiteral("items"));
    }));

    // A double click on the book opens it: [its file URL], event 0, in a new viewer window.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !browser->isProgressLoading(); }, 10000));
    tavrintest::processEvents();
    doubleClickListRow(list, listRowTitled(list, QStringLiteral("Vol 1.cbz")));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !m_opened.isEmpty(); }));
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.first().openEvent, 0);
    ASSERT_EQ(m_opened.first().files.size(), 1);
    EXPECT_EQ(m_opened.first().files.first().toUrl(), QUrl::fromLocalFile(home.filePath(QStringLiteral("Series/Vol 1.cbz"))));
    EXPECT_EQ(m_delegate->viewerCtrs().size(), 1);

    // A double click on a folder enters it instead of opening anything.
    const int extras = listRowTitled(list, QStringLiteral("Extras"));
    ASSERT_GE(extras, 0);
    doubleClickListRow(list, extras);
    EXPECT_TRUE(tavrintest::waitUntil(
        [&] { return treeSelectedPath(browser) == home.filePath(QStringLiteral("Series/Extras")); }, 10000));
    EXPECT_EQ(m_opened.size(), 1);
    // A second window opens on the same folder ("lastSelectedItem"), and nobody is asked again.
    ASSERT_TRUE(tavrintest::waitUntil([&] { return listRowTitled(listOf(browser), QStringLiteral("Inside.cbz")) >= 0; }, 10000));
    m_delegate->newBrowser();
    ASSERT_EQ(m_delegate->browserCtrs().size(), 2);
    browserController* second = browserAt(1);
    EXPECT_TRUE(tavrintest::waitUntil(
        [&] { return treeSelectedPath(second) == home.filePath(QStringLiteral("Series/Extras")); }, 10000));
    EXPECT_TRUE(tavrintest::waitUntil(
        [&] { return listRowTitled(listOf(second), QStringLiteral("Inside.cbz")) >= 0; }, 10000));
    EXPECT_EQ(chooser->requests.size(), 1);
}

// The favourite keeps the server's port apart from its address: the listing must reach the server
// on that port, not on the standard one.
TEST_F(browserEndToEndTest, anFtpFavouriteListsThroughTheServerAndOpensAnFtpItem)
{
    tavrintest::ftpTestServer server;
    ASSERT_TRUE(server.writeFile(QStringLiteral("comics/Vol 2.cbz"), endToEndEmptyZip));
    ASSERT_TRUE(server.makeFolder(QStringLiteral("comics/More")));
    ASSERT_TRUE(server.start({ QStringLiteral("--user"), QStringLiteral("tester"), QStringLiteral("--password"),
        QStringLiteral("pw") }));
    tavrintest::ListedTempDir home;
    platform::FileChooser::setShared(std::make_shared<endToEndChooser>(home.path()));
    const auto favourite = SidebarItem::initNetDrive(2, QStringLiteral("127.0.0.1"), QStringLiteral("comics"),
        QStringLiteral("Test server"), QStringLiteral("tester"), QStringLiteral("pw"), server.port(), true, 4);
    ASSERT_NE(favourite, nullptr);
    sideViewItems::sharedInstance().addFavoriteItem(favourite, -1);

    m_delegate->newBrowser();
    browserController* browser = browserAt(0);
    ASSERT_NE(browser, nullptr);
    sideViewController* side = browser->sideViewCtr();
    const qint64 row = side->indexOfItemAtPath(favourite->fullPath(), nullptr, false);
    ASSERT_GE(row, 0);
    side->selectRow(row);
    ASSERT_TRUE(tavrintest::waitUntil(
        [&] { return browser->currentSelectedSidebarItemPath() == QString(favourite->fullPath()); }));
    ASSERT_TRUE(
        tavrintest::waitUntil([&] { return listRowTitled(listOf(browser), QStringLiteral("Vol 2.cbz")) >= 0; }, 15000))
        << "tree: " << treeSelectedPath(browser).toStdString() << " status: "
        << browser->statusBar()->infoField()->text().toStdString() << " title: " << browser->titleString().toStdString()
        << " entry: " << QString(favourite->fullPath()).toStdString();

    listViewController* list = listOf(browser);
    doubleClickListRow(list, listRowTitled(list, QStringLiteral("Vol 2.cbz")));
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !m_opened.isEmpty(); }));
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.first().openEvent, 1);
    ASSERT_EQ(m_opened.first().files.size(), 1);
    const QVariant element = m_opened.first().files.first();
    ASSERT_EQ(kindOfElement(element), 1);
    const auto item = std::dynamic_pointer_cast<FileListItem>(element.value<platform::KeyedObject>());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->networkType(), 2);
    EXPECT_TRUE(item->fullPath().endsWith(QStringLiteral("comics/Vol 2.cbz"))) << item->fullPath().toStdString();
}

TEST_F(browserEndToEndTest, closingAWindowWhileItListsLeavesNoLateCallback)
{
    tavrintest::ListedTempDir home;
    const QString big = home.filePath(QStringLiteral("Big"));
    ASSERT_TRUE(QDir().mkpath(big));
    for (int i = 0; i < 20000; ++i) {
        QFile file(big + QStringLiteral("/page %1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    platform::FileChooser::setShared(std::make_shared<endToEndChooser>(big));
    m_delegate->newBrowser();
    QPointer<QObject> browser = dynamic_cast<QObject*>(m_delegate->browserCtrs().value(0));
    ASSERT_TRUE(browser);
    // Close as soon as the listing has started, then let every queue run out.
    tavrintest::waitUntil([&] { return browserAt(0) && browserAt(0)->isProgressLoading(); }, 5000);
    m_delegate->browserCtrs().value(0)->window()->close();
    EXPECT_TRUE(tavrintest::waitUntil([&] { return browser.isNull(); }));
    // Until the listing's work has run out and what it handed to the main thread has been delivered.
    EXPECT_TRUE(tavrintest::waitUntil(
        [] {
            tavrintest::processEvents();
            return platform::sharedThreadPool()->activeThreadCount() == 0;
        },
        30000));
    tavrintest::processEvents();
    EXPECT_TRUE(m_delegate->browserCtrs().isEmpty());
}
