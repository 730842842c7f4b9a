#pragma once

#include "platform/Coalescer.h"
#include "platform/IndexSet.h"
#include "platform/NotificationCenter.h"
#include "ui/responderChain.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QMenu;
class QMessageBox;
class QModelIndex;
class QPushButton;
class QWidget;
class browserControllerInterface;
class defaultHistory;
class defaultHistoryItem;
class historyButtonBar;
class historyCellView;
class historyItemOpener;
class historySnapshotModel;
class tavoHistoryListView;

namespace platform {
class VolumeMounter;
} // namespace platform

// The history pane of a browser window: the reading history, newest first, filtered by the window's
// search text. The user reopens a record in a viewer (here or in a tab) at the page where reading
// stopped, reveals a local book, removes records or clears the history. The pane follows the
// history's change notices while it is shown, gathering them for 0.01 s and applying them to its
// snapshot of rows (see historySnapshotModel). Made by the window controller when the pane is first
// shown and deleted when the content area comes back. Main thread only.
class historyViewController : public QObject, public menuResponder {
    Q_OBJECT
public:
    // Tab flags handed to the application delegate.
    static constexpr int openHere = 0;
    static constexpr int openInTab = 1;
    // Remove category of a removal the user asked for.
    static constexpr int removeCategoryRecord = 1;
    // Changes gathered before a batch is applied, and the delay before a moved row is redrawn.
    static constexpr double batchDelaySeconds = 0.01;
    static constexpr qint64 movedRowRedrawMs = 100;

    struct Options {
        defaultHistory* history = nullptr; // null: the shared history
        std::shared_ptr<platform::VolumeMounter> mounter; // null: an installed one, else its own
        std::shared_ptr<platform::Clock> clock; // null: the system clock
        // Opens files in a viewer (files, open event, tab flag); null: the application delegate.
        std::function<void(const QVariantList& files, int openEvent, int tab)> openFiles;
        // Empties the application's recent-documents list; null: the application's.
        std::function<void()> clearRecentDocuments;
    };

    historyViewController(browserControllerInterface* browser, Options options, QObject* parent = nullptr);
    ~historyViewController() override;

    // ---- Views
    // The pane ("historyView"): the list over the button bar.
    QWidget* view() const;
    tavoHistoryListView* historyListView() const;
    QPushButton* clearHistoryButton() const;
    historyButtonBar* buttonBar() const;
    historySnapshotModel* model() const;
    QMenu* contextMenu() const;
    // The alert the pane shows (clear confirmation, missing volume) while it is up, else null.
    QMessageBox* shownAlert() const;
    std::shared_ptr<defaultHistoryItem> lastSelectedItem() const { return m_lastSelectedItem; }
    bool isMounting() const;

    // ---- Opening (through the shared opener: resolved in the background, shares mounted first)
    historyItemOpener* opener() const { return m_opener; }
    void doDoubleClick(const QModelIndex& index);
    void openHistoryItem(const std::shared_ptr<defaultHistoryItem>& item, int tab);
    void openDocument();
    void openDocumentInTab();
    void revealInFinder();

    // ---- Changes of the history
    void updateHistory(const platform::Notification& notification);
    void startUpdateProcess();
    // Full reload: the snapshot is made again and lastSelectedItem selected again when it is listed.
    void updateHistoryListView();

    // ---- Selection and removal
    std::shared_ptr<defaultHistoryItem> getSelectedHistoryItem() const;
    // The right-clicked row alone when it is not part of the selection, else the selected rows.
    platform::IndexSet getSelectedIndexes() const;
    // The records of those rows; empty when there are none.
    QList<std::shared_ptr<defaultHistoryItem>> getSelectedItems() const;
    void deleteSelection();
    void removeHistoryAtSelectedIndexes();
    // Asks, then clears the history.
    void clearHistory();

    // ---- Window texts
    void updateTitleBarAndAddressBox();
    void updateStatusBar();

    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;
    // The same check by action name (the context menu and tests).
    bool validateAction(const QString& name) const;

private:
    void setUpView();
    void tableViewSelectionDidChange();
    QString searchText() const;
    // Applies one notice to the snapshot; NO when one of its row numbers does not fit the rows shown.
    bool doUpdateProcessWithInfo(const QVariantMap& info);
    bool updateHistoryAtIndex(qint64 index, bool moveToFirst);
    void reloadIndexNumber(qint64 index);
    bool snapshotMatchesHistory() const;
    void selectItem(const std::shared_ptr<defaultHistoryItem>& item);
    // Opening (historyViewControllerOpening.cpp).
    void makeOpener();
    void showAlert(QMessageBox* alert, std::function<void(bool accepted)> done);
    void openFiles(const QVariantList& files, int openEvent, int tab);
    bool browserIsHere() const;

    browserControllerInterface* m_browser = nullptr;
    QPointer<QObject> m_browserObject;
    bool m_browserIsObject = false;
    Options m_options;
    defaultHistory* m_history = nullptr;
    std::shared_ptr<platform::VolumeMounter> m_mounter;
    std::shared_ptr<platform::Clock> m_clock;
    QPointer<QWidget> m_view;
    tavoHistoryListView* m_list = nullptr;
    historySnapshotModel* m_model = nullptr;
    historyCellView* m_cellView = nullptr;
    historyButtonBar* m_buttonBar = nullptr;
    QPushButton* m_clearButton = nullptr;
    QMenu* m_menu = nullptr;
    QPointer<QMessageBox> m_alert;
    std::shared_ptr<defaultHistoryItem> m_lastSelectedItem;
    QList<QVariantMap> m_processItems;
    platform::Coalescer m_batch;
    platform::NotificationCenter::Token m_observer = 0;
    QList<platform::Clock::TimerId> m_redraws;
    historyItemOpener* m_opener = nullptr;
    // Where the request in progress opens: here or in a tab.
    int m_openTab = openHere;
};
