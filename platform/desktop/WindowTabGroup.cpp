/*
 * Makes separate top-level windows act as the tabs of one window by hiding all but the selected
 * one and copying its frame and state to the others. The static functions find a window's group
 * through a property set on the window, then pass the work to that group. Selecting, stepping,
 * clicking a tab and removing a member all change m_selected and finish in updateBars(), which
 * rewrites every member's bar from m_members. Members leave through removeMember(), reached from
 * the close notification, from destruction or from a move to another group. An emptied group
 * deletes itself.
 */
#include "platform/desktop/WindowTabGroup.h"

#include "platform/NotificationCenter.h"
#include "platform/desktop/WindowOrder.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QTabBar>
#include <QToolBar>
#include <QVariant>
#include <QWidget>

namespace platform {

namespace {

constexpr char tabbingIdentifierProperty[] = "tabbingIdentifier";
// Holds the group as a QObject*; set on joining and cleared on leaving, so groupOf() needs no
// separate table.
constexpr char groupProperty[] = "tavoWindowTabGroup";

QString titleOf(const QWidget* window)
{
    QString title = window->windowTitle();
    // Qt's placeholder for the modified mark is replaced only in window titles; a tab would show
    // it literally.
    title.remove(QStringLiteral("[*]"));
    return title;
}

} // namespace

QString WindowTabGroup::tabbingIdentifier(const QWidget* window)
{
    return window ? window->property(tabbingIdentifierProperty).toString() : QString();
}

void WindowTabGroup::setTabbingIdentifier(QWidget* window, const QString& identifier)
{
    if (window)
        window->setProperty(tabbingIdentifierProperty, identifier);
}

WindowTabGroup* WindowTabGroup::groupOf(const QWidget* window)
{
    if (!window)
        return nullptr;
    // An unset property gives a null pointer, which qobject_cast passes through as null.
    return qobject_cast<WindowTabGroup*>(window->property(groupProperty).value<QObject*>());
}

bool WindowTabGroup::addTabbedWindow(QWidget* existing, QWidget* added)
{
    if (!existing || !added || existing == added || !existing->isWindow() || !added->isWindow())
        return false;
    if (tabbingIdentifier(existing) != tabbingIdentifier(added))
        return false;
    WindowTabGroup* addedGroup = groupOf(added);
    if (addedGroup && addedGroup->m_members.size() > 1)
        return false;
    WindowTabGroup* group = groupOf(existing);
    if (addedGroup == group && group)
        return false;
    // A group of one is given up before joining the other. Removal clears the group property, so
    // doing it after insertAfter() would wipe the new group's entry.
    if (addedGroup)
        addedGroup->removeMember(added, false);
    if (!group)
        group = new WindowTabGroup(existing);
    group->insertAfter(existing, added);
    return true;
}

void WindowTabGroup::selectWindow(QWidget* window)
{
    if (WindowTabGroup* group = groupOf(window))
        group->select(window);
}

void WindowTabGroup::selectNextTab(QWidget* window)
{
    if (WindowTabGroup* group = groupOf(window))
        group->step(1);
}

void WindowTabGroup::selectPreviousTab(QWidget* window)
{
    if (WindowTabGroup* group = groupOf(window))
        group->step(-1);
}

bool WindowTabGroup::isVisibleOrTabbedBehindVisible(const QWidget* window)
{
    if (!window)
        return false;
    if (window->isVisible())
        return true;
    const WindowTabGroup* group = groupOf(window);
    const QWidget* selected = group ? group->selectedWindow() : nullptr;
    return selected && selected != window && selected->isVisible();
}

WindowTabGroup::WindowTabGroup(QWidget* first)
    : QObject(QCoreApplication::instance())
    , m_identifier(tabbingIdentifier(first))
{
    // identity repeats the window pointer as a plain address, so the member can still be found
    // once the QPointer has gone null.
    m_members.append(Member { first, first, nullptr, nullptr });
    m_selected = first;
    first->setProperty(groupProperty, QVariant::fromValue<QObject*>(this));
    first->installEventFilter(this);
    connect(first, &QObject::destroyed, this, [this](QObject* gone) { removeMember(gone, true); });
    connect(first, &QWidget::windowTitleChanged, this, &WindowTabGroup::updateBars);
    attachBar(m_members.last());
    QPointer<WindowTabGroup> self(this);
    // This one observer serves later members too: the handler looks the window up in the current
    // list and ignores windows outside it. The QPointer keeps the callback from using a deleted
    // group.
    m_closeObservation = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(windowWillCloseNotification), nullptr, [self](const Notification& note) {
            auto* window = static_cast<const QWidget*>(note.object());
            if (self && window && self->indexOf(window) >= 0)
                self->removeMember(const_cast<QWidget*>(window), false);
        });
}

WindowTabGroup::~WindowTabGroup()
{
    NotificationCenter::defaultCenter().removeObserver(m_closeObservation);
    for (Member& member : m_members) {
        if (member.window) {
            member.window->removeEventFilter(this);
            member.window->setProperty(groupProperty, QVariant());
        }
        // The bar is a child of its window, so if the window went first this pointer is already
        // null and the delete does nothing.
        delete member.bar;
    }
}

QList<QWidget*> WindowTabGroup::windows() const
{
    QList<QWidget*> windows;
    for (const Member& member : m_members) {
        if (member.window)
            windows.append(member.window);
    }
    return windows;
}

QWidget* WindowTabGroup::selectedWindow() const
{
    const int at = indexOf(m_selected);
    return at >= 0 ? m_members.at(at).window.data() : nullptr;
}

QString WindowTabGroup::identifier() const
{
    return m_identifier;
}

QTabBar* WindowTabGroup::tabBarOf(const QWidget* member) const
{
    const int at = indexOf(member);
    return at >= 0 ? m_members.at(at).tabs.data() : nullptr;
}

// Compares addresses without dereferencing them, so it also works for an object in the middle of
// its destruction. Returns -1 for null or a stranger.
int WindowTabGroup::indexOf(const QObject* identity) const
{
    for (int i = 0; i < m_members.size(); ++i) {
        if (m_members.at(i).identity == identity)
            return i;
    }
    return -1;
}

QRect WindowTabGroup::groupFrameOf(const QWidget* window)
{
    // The frame to come back to when full screen or maximised ends.
    const QRect normal = window->normalGeometry();
    return normal.isValid() ? normal : window->geometry();
}

// Copies frame and state, doing nothing when either window is null. The active flag is masked out
// because activation belongs to one window: if from is maximised and active and to is normal, the
// states differ, so the frame is set first and then the maximised state without the flag. If only
// the active flag differs, just the frame is set.
void WindowTabGroup::giveGroupState(QWidget* from, QWidget* to)
{
    if (!from || !to || from == to)
        return;
    const Qt::WindowStates state = from->windowState() & ~Qt::WindowActive;
    const bool stateDiffers = (to->windowState() & ~Qt::WindowActive) != state;
    // A platform may put back its own normal frame when the state changes: the frame goes last
    // when returning to normal, first when leaving it.
    if (stateDiffers && state == Qt::WindowNoState)
        to->setWindowState(state);
    to->setGeometry(groupFrameOf(from));
    if (stateDiffers && state != Qt::WindowNoState)
        to->setWindowState(state);
}

void WindowTabGroup::insertAfter(QWidget* existing, QWidget* added)
{
    const int at = indexOf(existing);
    if (at < 0)
        return;
    // With members A, B, C and existing A, the order becomes A, added, B, C. Entry and property
    // are in place before hide(), so code reacting to the hide already finds the window in its
    // group.
    m_members.insert(at + 1, Member { added, added, nullptr, nullptr });
    added->setProperty(groupProperty, QVariant::fromValue<QObject*>(this));
    if (added->isVisible())
        added->hide();
    giveGroupState(selectedWindow(), added);
    added->installEventFilter(this);
    connect(added, &QObject::destroyed, this, [this](QObject* gone) { removeMember(gone, true); });
    connect(added, &QWidget::windowTitleChanged, this, &WindowTabGroup::updateBars);
    attachBar(m_members[at + 1]);
    updateBars();
}

void WindowTabGroup::select(QWidget* window)
{
    const int at = indexOf(window);
    QWidget* previous = selectedWindow();
    if (at < 0 || window == previous)
        return;
    // While this is set, eventFilter() ignores the moves and resizes that showing the new tab
    // causes; otherwise they would be copied to the other members, including the previous tab
    // still on screen.
    m_switching = true;
    giveGroupState(previous, window);
    m_selected = window;
    updateBars();
    // The new tab shows before the old one hides, so the group never disappears from the screen.
    if (!previous || previous->isVisible()) {
        // Skipped when the previous tab is hidden: a hidden group stays hidden and only its
        // selection moves.
        window->show();
        window->raise();
        window->activateWindow();
    }
    if (previous)
        previous->hide();
    m_switching = false;
}

void WindowTabGroup::step(int delta)
{
    const int count = int(m_members.size());
    const int at = indexOf(m_selected);
    if (count < 2 || at < 0)
        return;
    // Adding count before the second remainder keeps the index from going negative: with three
    // tabs, stepping back from 0 gives -1, then 2, and stepping on from 2 gives 0.
    select(m_members.at(((at + delta) % count + count) % count).window);
}

// A second call for the same window finds no entry and returns, so closing and later destruction
// can both report it. With dying set, identity serves only as an address.
void WindowTabGroup::removeMember(QObject* identity, bool dying)
{
    const int at = indexOf(identity);
    if (at < 0)
        return;
    Member member = m_members.takeAt(at);
    // A window being destroyed is not touched: its bar goes with it.
    QWidget* leaving = dying ? nullptr : member.window.data();
    if (leaving) {
        leaving->removeEventFilter(this);
        leaving->setProperty(groupProperty, QVariant());
        disconnect(leaving, nullptr, this, nullptr);
        delete member.bar;
    }
    if (m_members.isEmpty()) {
        // Deferred because this can run inside the group's own signal handler or close callback,
        // which must return before the object goes.
        deleteLater();
        return;
    }
    if (m_selected == identity) {
        // The right neighbour takes the leaving tab's place, else the left one.
        const Member& next = m_members.at(qMin(at, int(m_members.size()) - 1));
        m_selected = next.identity;
        // A dying window can't be asked whether it was visible, so its successor is shown unless
        // the application is shutting down.
        const bool show = leaving ? leaving->isVisible() : !QCoreApplication::closingDown();
        if (next.window) {
            m_switching = true;
            // Does nothing when leaving is null; the successor then keeps the frame and state
            // eventFilter() last gave it.
            giveGroupState(leaving, next.window);
            if (show) {
                next.window->show();
                next.window->raise();
                next.window->activateWindow();
            }
            m_switching = false;
        }
    }
    updateBars();
}

// Each main window gets its own bar listing the whole group. Other windows keep null pointers here
// and are skipped by updateBars().
void WindowTabGroup::attachBar(Member& member)
{
    auto* mainWindow = qobject_cast<QMainWindow*>(member.window.data());
    if (!mainWindow)
        return;
    auto* bar = new QToolBar(mainWindow);
    bar->setObjectName(QStringLiteral("tavoWindowTabBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    // Keeps the bar out of the main window's toolbar menu, since updateBars() decides when it
    // shows.
    bar->toggleViewAction()->setVisible(false);
    auto* tabs = new QTabBar(bar);
    tabs->setDocumentMode(true);
    tabs->setExpanding(true);
    tabs->setTabsClosable(true);
    tabs->setMovable(true);
    tabs->setElideMode(Qt::ElideMiddle);
    tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->addWidget(tabs);
    // Under the window's own toolbars, above its content.
    mainWindow->addToolBarBreak(Qt::TopToolBarArea);
    mainWindow->addToolBar(Qt::TopToolBarArea, bar);
    member.bar = bar;
    member.tabs = tabs;
    connect(tabs, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0 && index < m_members.size())
            select(m_members.at(index).window);
    });
    // Covers changes made without a click, such as by wheel or keyboard. The identity test drops
    // the signal when that member is already selected.
    connect(tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < m_members.size() && m_members.at(index).identity != m_selected)
            select(m_members.at(index).window);
    });
    // The tab is not removed here, as a window may refuse to close; its entry goes when
    // removeMember() hears of the close.
    connect(tabs, &QTabBar::tabCloseRequested, this, [this](int index) {
        if (index >= 0 && index < m_members.size() && m_members.at(index).window)
            m_members.at(index).window->close();
    });
    connect(tabs, &QTabBar::tabMoved, this, [this](int from, int to) {
        if (from >= 0 && to >= 0 && from < m_members.size() && to < m_members.size()) {
            // The dragged bar has already moved its own tab, so the list follows and the other
            // bars are then retitled to match. Moving 0 to 2 turns A, B, C into B, C, A; the
            // selection is held by address and survives.
            m_members.move(from, to);
            updateBars();
        }
    });
}

void WindowTabGroup::updateBars()
{
    const int selected = indexOf(m_selected);
    for (Member& member : m_members) {
        if (!member.tabs)
            continue;
        // Without the blocker, adding the first tab to an empty bar would emit currentChanged(0)
        // and select the first member.
        const QSignalBlocker blocker(member.tabs);
        while (member.tabs->count() > m_members.size())
            member.tabs->removeTab(member.tabs->count() - 1);
        for (int i = 0; i < m_members.size(); ++i) {
            // A member whose window is gone still takes a blank tab, so tab indexes and m_members
            // indexes stay equal.
            const QString title = m_members.at(i).window ? titleOf(m_members.at(i).window) : QString();
            if (i < member.tabs->count())
                member.tabs->setTabText(i, title);
            else
                member.tabs->addTab(title);
        }
        member.tabs->setCurrentIndex(selected);
        member.bar->setVisible(m_members.size() > 1);
    }
}

bool WindowTabGroup::eventFilter(QObject* watched, QEvent* event)
{
    // Hidden members get move and resize events from giveGroupState() itself; reacting only to the
    // selected one stops those from being copied round again.
    if (m_switching || watched != m_selected)
        return QObject::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowStateChange) {
        // The selected tab carries the hidden ones along.
        auto* selected = static_cast<QWidget*>(watched);
        for (Member& member : m_members) {
            if (member.window && member.identity != m_selected)
                giveGroupState(selected, member.window);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform
