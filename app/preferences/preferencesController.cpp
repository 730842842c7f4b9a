/*
 * Runs the preferences window, which shows one pane at a time under a toolbar. showWindow creates
 * the window when there is none, and windowDidLoad fills the toolbar and inserts the first pane.
 * After that a tab change passes through togglePreferencesTab, setCurrentTab and
 * setViewerController, which detaches the old view, resizes the window and inserts the new view
 * after a delay. The panes, the toolbar items and the tags share one order: index i belongs to tag
 * firstTag + i.
 */
#include "app/preferences/preferencesController.h"

#include "app/mainMenu.h"
#include "app/preferences/appearancePreferencesController.h"
#include "app/preferences/categoryPreferencesController.h"
#include "app/preferences/generalPreferencesController.h"
#include "app/preferences/sandboxMoviePreferencesController.h"
#include "app/preferences/tavoPreferencesWindow.h"
#include "app/preferences/viewerPreferencesController.h"
#include "app/resizeWindowForContentSize.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/desktop/WindowOrder.h"
#include "ui/responderChain.h"
#include "ui/shellServices.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLayout>
#include <QMainWindow>
#include <QToolBar>
#include <QWidget>

#include <algorithm>

namespace {

// The toolbar's items, in pane order: title and theme icon.
struct preferencesToolbarItem {
    const char* title;
    const char* icon;
};
// makeToolbar reads this array and m_viewCtrs with the same index up to paneCount, so a pane that
// is added or moved must change in both places.
constexpr preferencesToolbarItem preferencesToolbarItems[] = {
    { "General", "preferences-system" },
    { "View", "view-preview" },
    { "Browser", "system-file-manager" },
    { "Network", "network-workgroup" },
    { "Appearance", "preferences-desktop-theme" },
    { "Input", "input-keyboard" },
    { "Category", "tag" },
    { "Movie", "video-x-generic" },
};

const QString togglePreferencesTabAction = QStringLiteral("togglePreferencesTab:");
const QString toggleToolbarShownAction = QStringLiteral("toggleToolbarShown:");
const QString runToolbarCustomizationAction = QStringLiteral("runToolbarCustomizationPalette:");

} // namespace

preferencesController::preferencesController(platform::UserDefaults& defaults, QObject* parent)
    : tavoDefaultTypeWindowController(parent)
{
    // The position in this list decides a pane's tag. The panes are children of the controller and
    // stay until it goes; their views are not built here but when view() is first called.
    m_viewCtrs = {
        new generalPreferencesController(defaults, platform::Clock::system(), this),
        new viewerPreferencesController(defaults, this),
        new preferencePane(QStringLiteral("Browser"), defaults, this),
        new preferencePane(QStringLiteral("Network"), defaults, this),
        new appearancePreferencesController(defaults, this),
        new preferencePane(QStringLiteral("Input"), defaults, this),
        new categoryPreferencesController(defaults, this),
        new sandboxMoviePreferencesController(defaults, this),
    };
}

// The observation ends first, so deleting the window cannot call back into a controller that is
// being destroyed. The panes go later, as child objects; a view deleted with the window has by
// then cleared its pane's pointer, and a detached view is deleted by its pane.
preferencesController::~preferencesController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_closeObservation);
    // The panes' views may sit in the window; the window goes first, with them.
    delete window();
}

// The unsigned conversion lets one comparison catch both ends: a tag below firstTag wraps to a
// huge number. So firstTag + 2 gives 2, the Browser pane, while firstTag - 1 and firstTag +
// paneCount both fall back to moviePaneIndex.
int preferencesController::paneIndexForTag(qint64 tag)
{
    const quint64 index = quint64(tag - firstTag);
    return index < quint64(paneCount) ? int(index) : moviePaneIndex;
}

tavoPreferencesWindow* preferencesController::preferencesWindow() const
{
    return qobject_cast<tavoPreferencesWindow*>(window());
}

QAction* preferencesController::toolbarItem(int index) const
{
    return index >= 0 && index < m_toolbarItems.size() ? m_toolbarItems.at(index) : nullptr;
}

void preferencesController::addWindowKeys(QMainWindow* window)
{
    // A settings window carries no menu bar; closing it and quitting keep their keys.
    auto* close = new QAction(QCoreApplication::translate("MainMenu", "Close Window"), window);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QAction::triggered, window, &QWidget::close);
    auto* quit = new QAction(QCoreApplication::translate("MainMenu", "Quit"), window);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The shell is looked up when the key is pressed, and the key does nothing if there is no
    // shell or its responder does not take the action.
    connect(quit, &QAction::triggered, window, [quit] {
        shellServices* shell = shellServices::shared();
        menuResponder* responder = shell ? shell->shellResponder() : nullptr;
        if (responder && responder->respondsToAction(QStringLiteral("terminate:")))
            responder->performAction(QStringLiteral("terminate:"), quit);
    });
    // Being the actions' parent is not enough: a shortcut works once its action has been added to
    // a widget.
    window->addAction(close);
    window->addAction(quit);
}

void preferencesController::showWindow()
{
    if (!window()) {
        auto* created = new tavoPreferencesWindow;
        addWindowKeys(created);
        setWindow(created);
        created->initialPositioning(QStringLiteral("PreferencesWindow"));
    }
    // show() alone would not bring forward a window that is already open behind others.
    window()->show();
    window()->raise();
    window()->activateWindow();
}

void preferencesController::windowDidLoad()
{
    tavoDefaultTypeWindowController::windowDidLoad();
    tavoPreferencesWindow* preferences = preferencesWindow();
    if (!preferences)
        return;
    makeToolbar();
    QPointer<preferencesController> self(this);
    m_closeObservation = platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(platform::windowWillCloseNotification), static_cast<QWidget*>(preferences),
        [self](const platform::Notification&) {
            if (self)
                self->windowWillClose();
        });

    // The first pane goes in at once, with the window sized to it.
    m_currentTab = firstTag;
    preferencePane* first = m_viewCtrs.first();
    if (QLayout* layout = preferences->layout())
        layout->activate();
    resizeWindowForContentSize(this, contentSizeFor(first), 0);
    insertPane(first);
    // setChecked does not emit triggered, so marking the first item starts no pane swap.
    if (QAction* item = toolbarItem(0))
        item->setChecked(true);
}

void preferencesController::makeToolbar()
{
    QToolBar* toolbar = preferencesWindow()->toolbar();
    // The exclusive group unchecks the previous item when another is clicked, so no code here has
    // to clear it.
    m_toolbarGroup = new QActionGroup(this);
    m_toolbarGroup->setExclusive(true);
    for (int i = 0; i < paneCount; ++i) {
        const preferencesToolbarItem& item = preferencesToolbarItems[i];
        auto* action = new QAction(QIcon::fromTheme(QString::fromLatin1(item.icon)),
            QCoreApplication::translate("Preferences", item.title), m_toolbarGroup);
        action->setObjectName(m_viewCtrs.at(i)->identifier());
        action->setCheckable(true);
        action->setProperty(responderChain::tagProperty, int(firstTag + i));
        action->setProperty(responderChain::actionNameProperty, togglePreferencesTabAction);
        connect(action, &QAction::triggered, this, [this, action] { togglePreferencesTab(action); });
        toolbar->addAction(action);
        m_toolbarItems.append(action);
    }
}

void preferencesController::togglePreferencesTab(QAction* sender)
{
    if (sender)
        setCurrentTab(sender->property(responderChain::tagProperty).toLongLong());
}

void preferencesController::setCurrentTab(qint64 tag)
{
    if (tag == m_currentTab)
        return;
    m_currentTab = tag;
    setViewerController(tag);
}

// Swaps panes in two steps, with the insertion delayed while the window resizes. Each swap takes a
// new request number, and a delayed insertion runs only if its number is still the latest: going
// quickly from General to View to Browser, View holds 1 and Browser 2, so View's insertion is
// dropped. removeCurrentView has cleared m_currentViewCtr meanwhile, so returning to General
// before the delay ends passes the check above and inserts it again.
void preferencesController::setViewerController(qint64 tag)
{
    preferencePane* pane = m_viewCtrs.at(paneIndexForTag(tag));
    if (pane == m_currentViewCtr)
        return;
    removeCurrentView();
    resizeWindowForContentSize(this, contentSizeFor(pane), swapDuration);
    const quint64 request = ++m_swapRequest;
    QPointer<preferencesController> self(this);
    QPointer<preferencePane> target(pane);
    platform::after(insertDelay, platform::mainQueue(), [self, target, request] {
        if (self && target && request == self->m_swapRequest)
            self->insertPane(target);
    });
}

// Asking for the size builds the pane's view if it is not loaded yet. A view 400 wide under a
// toolbar that wants 520 gives a width of 520; the height is the view's own.
QSizeF preferencesController::contentSizeFor(preferencePane* pane) const
{
    // Never narrower than the toolbar, which would otherwise hide its last items behind a menu.
    const QSize view = pane->view()->size();
    const tavoPreferencesWindow* preferences = preferencesWindow();
    const int toolbar = preferences ? preferences->toolbar()->sizeHint().width() : 0;
    return QSizeF(std::max(view.width(), toolbar), view.height());
}

// Detaches the view without deleting it, so its controls and bindings are there when the tab
// returns. A widget without a parent counts as a window of its own, hence it stays hidden until
// insertPane.
void preferencesController::removeCurrentView()
{
    if (m_currentViewCtr && m_currentViewCtr->isViewLoaded()) {
        QWidget* view = m_currentViewCtr->view();
        view->hide();
        view->setParent(nullptr);
    }
    m_currentViewCtr = nullptr;
}

// setParent hides a widget, so show() has to follow it. The view sits at the corner without a
// layout and keeps the size its pane gave it. The movie pane's player popup is made anew at each
// insertion.
void preferencesController::insertPane(preferencePane* pane)
{
    tavoDefaultTypeWindow* preferences = window();
    if (!preferences || !preferences->centralWidget())
        return;
    QWidget* view = pane->view();
    view->setParent(preferences->centralWidget());
    view->move(0, 0);
    view->show();
    m_currentViewCtr = pane;
    if (auto* movie = qobject_cast<sandboxMoviePreferencesController*>(pane))
        movie->makePlayerPopupMenu();
}

void preferencesController::windowWillClose()
{
    if (shellServices* shell = shellServices::shared())
        shell->checkExit(window());
}

bool preferencesController::respondsToAction(const QString& name) const
{
    return name == togglePreferencesTabAction || name == toggleToolbarShownAction
        || name == runToolbarCustomizationAction || tavoDefaultTypeWindowController::respondsToAction(name);
}

// The two toolbar commands are accepted by respondsToAction but do nothing here, and they are kept
// from the base class; other names go on to it.
void preferencesController::performAction(const QString& name, QAction* sender)
{
    if (name == togglePreferencesTabAction)
        togglePreferencesTab(sender);
    else if (name != toggleToolbarShownAction && name != runToolbarCustomizationAction)
        tavoDefaultTypeWindowController::performAction(name, sender);
}

bool preferencesController::validateMenuItem(QAction* item)
{
    return tavoPreferencesWindow::validateMenuItem(item);
}
