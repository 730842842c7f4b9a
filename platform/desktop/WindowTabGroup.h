#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QEvent;
class QMainWindow;
class QTabBar;
class QToolBar;
class QWidget;

namespace platform {

// Window tabs: separate top-level windows of one kind grouped so that one of them shows at a time.
//
// Members keep their order; one is selected and only it is visible. All members share one frame and
// window state (full screen included): a member takes the group's when it joins or is selected, and
// moving, resizing or changing the state of the selected member carries the others along. A member
// that is a QMainWindow shows a tab bar (closable, movable, the members' titles) under its toolbars
// while the group has two members or more: a click selects, a tab's close button closes that member
// through its own close path, and dragging a tab reorders the group. A member leaves the group when
// it closes ("NSWindowWillCloseNotification" with the window as object) or is destroyed; when that
// member was selected its right neighbour (else its left one) is selected. There is no dragging of
// tabs out of a group and no merging of groups. Main thread only.
class WindowTabGroup : public QObject {
    Q_OBJECT
public:
    // The kind a window may be grouped with; windows group only with windows of the same kind
    // ("tavoViewerWindow", "tavoBrowserWindow"). Kept as the window's property "tabbingIdentifier".
    static QString tabbingIdentifier(const QWidget* window);
    static void setTabbingIdentifier(QWidget* window, const QString& identifier);

    // The group of window, or null when it belongs to none.
    static WindowTabGroup* groupOf(const QWidget* window);

    // Adds `added` to the group of `existing` (making one when needed) right after `existing`; it
    // takes the group's frame and state and stays hidden until selected. NO, changing nothing, when
    // either is null, they are the same, the kinds differ or `added` already belongs to a group of
    // two members or more.
    static bool addTabbedWindow(QWidget* existing, QWidget* added);

    // Shows, raises and activates window's tab, then hides the tab that was selected.
    static void selectWindow(QWidget* window);
    // The tab after (before) the selected one of window's group, round the ends.
    static void selectNextTab(QWidget* window);
    static void selectPreviousTab(QWidget* window);

    // YES when window is visible or a tab of a group whose selected member is visible (a window
    // behind a visible tab counts as shown).
    static bool isVisibleOrTabbedBehindVisible(const QWidget* window);

    QList<QWidget*> windows() const;
    QWidget* selectedWindow() const;
    QString identifier() const;
    // The tab bar shown in member (null when member is not a QMainWindow of this group).
    QTabBar* tabBarOf(const QWidget* member) const;

    ~WindowTabGroup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Member {
        QObject* identity = nullptr;
        QPointer<QWidget> window;
        QPointer<QToolBar> bar;
        QPointer<QTabBar> tabs;
    };

    explicit WindowTabGroup(QWidget* first);
    void insertAfter(QWidget* existing, QWidget* added);
    void select(QWidget* window);
    void step(int delta);
    void removeMember(QObject* identity, bool dying);
    void giveGroupState(QWidget* from, QWidget* to);
    void attachBar(Member& member);
    void updateBars();
    int indexOf(const QObject* identity) const;
    static QRect groupFrameOf(const QWidget* window);

    QList<Member> m_members;
    QObject* m_selected = nullptr;
    QString m_identifier;
    bool m_switching = false;
    quint64 m_closeObservation = 0;
};

} // namespace platform
