#pragma once

#include "app/preferences/preferencePane.h"
#include "ui/tavoDefaultTypeWindowController.h"

#include <QList>
#include <QPointer>
#include <QSizeF>

class QAction;
class QActionGroup;
class QMainWindow;
class tavoPreferencesWindow;

namespace platform {
class UserDefaults;
}

// The preferences window's controller: eight panes under a toolbar, one shown at a time. A click
// on a toolbar item swaps panes: the old view goes, the window resizes to the new view over 0.1 s
// keeping its top edge, and just after that the new view goes in. Made once, it lives for the run.
class preferencesController : public tavoDefaultTypeWindowController {
    Q_OBJECT
public:
    // Toolbar tags: the first pane's, and one more for each pane after it.
    static constexpr qint64 firstTag = 180;
    static constexpr int paneCount = 8;
    static constexpr int moviePaneIndex = paneCount - 1;
    static constexpr double swapDuration = 0.1;
    // Just after the resize animation has ended.
    static constexpr double insertDelay = 0.120000001;

    explicit preferencesController(platform::UserDefaults& defaults, QObject* parent = nullptr);
    ~preferencesController() override;

    // The pane index of a toolbar tag: tag − 180 taken as unsigned, so a tag below 180 or past the
    // last pane gives the last (movie) pane.
    static int paneIndexForTag(qint64 tag);

    // Makes the window the first time (centred at the first pane's size), then shows and raises it.
    void showWindow();
    tavoPreferencesWindow* preferencesWindow() const;

    qint64 currentTab() const { return m_currentTab; }
    // The pane whose view is in the window; null during a swap.
    preferencePane* currentViewCtr() const { return m_currentViewCtr; }
    const QList<preferencePane*>& viewCtrs() const { return m_viewCtrs; }
    // The toolbar item of pane index.
    QAction* toolbarItem(int index) const;

    void togglePreferencesTab(QAction* sender);
    void setCurrentTab(qint64 tag);
    // Swaps in the pane of tag.
    void setViewerController(qint64 tag);
    // Hands the closing window to the application's quit-on-last-window check.
    void windowWillClose();

    void windowDidLoad() override;
    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

private:
    // Close Window and Quit at their keys on a window without a menu bar.
    static void addWindowKeys(QMainWindow* window);
    void makeToolbar();
    void insertPane(preferencePane* pane);
    void removeCurrentView();
    // The content size that shows pane's view.
    QSizeF contentSizeFor(preferencePane* pane) const;

    qint64 m_currentTab = 0;
    QPointer<preferencePane> m_currentViewCtr;
    QList<preferencePane*> m_viewCtrs;
    QList<QAction*> m_toolbarItems;
    QActionGroup* m_toolbarGroup = nullptr;
    // Numbers the swaps, so that only the last one requested inserts its pane.
    quint64 m_swapRequest = 0;
    quint64 m_closeObservation = 0;
};
