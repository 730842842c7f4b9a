#pragma once

#include "locations/historyItemOpener.h"
#include "locations/historyRecordIcons.h"
#include "platform/NotificationCenter.h"
#include "ui/progressIndicator.h"
#include "ui/tavoEffectView.h"
#include "viewer/tavoOverlayViewController.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTableView>

#include <memory>

class QStandardItemModel;
class defaultHistory;
class defaultHistoryItem;
class viewerController;

namespace platform {
class VolumeMounter;
} // namespace platform

// The intro panel over the page area of a viewer that shows no book: a line that tells how to open
// one (or why the last opening failed), a heading, and the last ten books read, taken from the
// reading history. Double-click or Return reopens a book in this viewer through the shared opener
// (resolved in the background, a share mounted first); a spinner and "Now Loading..." show while it
// waits. The panel follows every change of the history and every resize of the main view: it is
// max(450, 0.4 x width) wide, centred, 30 px under the top. Main thread.
class introController : public tavoOverlayViewController {
    Q_OBJECT
public:
    static constexpr float minimumWidth = 450;
    static constexpr double widthRatio = 0.4;
    static constexpr int topMargin = 30;
    static constexpr int rowHeight = 21;
    static constexpr int maxRows = 10;
    static constexpr int listTopGap = 8;
    static constexpr int listBottomGap = 20;
    static constexpr int spinnerSide = 24;
    static constexpr double redrawDelaySeconds = 0.2;

    // What the panel is made with; nulls take the shared history, the installed mounter, the file
    // system's probe and the history's resolver.
    struct Options {
        defaultHistory* history = nullptr;
        std::shared_ptr<platform::VolumeMounter> mounter;
        historyRecordIcons::Probe probe;
        historyItemOpener::Resolver resolver;
    };
    // The options panels made without any get (tests install theirs).
    static void setDefaultOptions(Options options);
    static Options defaultOptions();

    explicit introController(viewerController* viewer);
    introController(viewerController* viewer, Options options);
    ~introController() override;

    // Places the panel in mainView and keeps its width and place as mainView is resized.
    void getConstraintsForMainView(QWidget* mainView);
    // A non-empty text becomes the instruction line, shown as typed (never as markup); an empty one
    // is ignored.
    void displayString(const QString& text);
    QString string() const;

    // The panel's width: never below minimumWidth; the same width again changes nothing.
    float width() const { return m_width; }
    void setWidth(float width);
    void changeWidth();
    void redrawIntroView();

    // The history changed: heading, list height and rows made again.
    void updateHistory();
    void checkHistoryOfImages();
    // The books listed, at most maxRows.
    int numberOfRows() const { return int(m_items.size()); }
    int historyListHeight() const;
    std::shared_ptr<defaultHistoryItem> itemAtRow(int row) const;

    // Opens the record of row when it is one of the rows listed; nothing for -1 or past the end.
    void doDoubleClick(int row);
    void openHistoryItem(const std::shared_ptr<defaultHistoryItem>& item);
    // The spinner and "Now Loading..." are shown.
    bool isLoading() const;

    QLabel* messageField() const { return m_messageField; }
    QLabel* historyMessageField() const { return m_historyMessageField; }
    QTableView* historyListView() const { return m_historyListView; }
    QStandardItemModel* historyModel() const { return m_model; }
    progressIndicator* spinner() const { return m_spinner; }
    QLabel* loadingField() const { return m_loadingField; }
    historyItemOpener* opener() const { return m_opener; }
    historyRecordIcons* icons() const { return m_icons; }

protected:
    void mainViewDidResize() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoadPanel();
    void reloadRows();
    void refreshIcons();
    void layoutPanel();
    void setLoading(bool loading);

    QPointer<viewerController> m_viewerCtr;
    Options m_options;
    defaultHistory* m_history = nullptr;
    QPointer<tavoEffectView> m_panel;
    QPointer<QLabel> m_messageField;
    QPointer<QLabel> m_historyMessageField;
    QPointer<QTableView> m_historyListView;
    QPointer<progressIndicator> m_spinner;
    QPointer<QLabel> m_loadingField;
    QWidget* m_loadingRow = nullptr;
    // The list, as the key filter's target.
    QObject* m_keyTarget = nullptr;
    QStandardItemModel* m_model = nullptr;
    historyRecordIcons* m_icons = nullptr;
    historyItemOpener* m_opener = nullptr;
    QList<std::shared_ptr<defaultHistoryItem>> m_items;
    float m_width = 0;
    platform::NotificationCenter::Token m_historyObserver = 0;
};
