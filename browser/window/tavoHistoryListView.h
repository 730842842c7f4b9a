#pragma once

#include <QTableView>

// The history pane's list. A right click makes the row under the pointer the only selected row (no
// row: nothing selected) before the context menu shows, so the menu acts on what was clicked. With
// nothing selected, Down selects the first row and Up the last. The list refuses "print:" and takes
// every other action.
class tavoHistoryListView : public QTableView {
    Q_OBJECT
public:
    explicit tavoHistoryListView(QWidget* parent = nullptr);

    // The row the last right click hit (-1: none), until the next click.
    int clickedRow() const { return m_clickedRow; }
    bool validateAction(const QString& actionName) const;
    // The menu shown on a right click; set by the pane.
    void setContextMenu(QMenu* menu) { m_menu = menu; }

Q_SIGNALS:
    // Return (or Enter) was pressed.
    void returnPressed();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_clickedRow = -1;
    QMenu* m_menu = nullptr;
};
