#pragma once

#include <QTableView>

// The category pane's table: one column of names, rows reordered by dragging them between rows,
// Delete or Backspace (when no name is being edited) and a row's context menu remove rows.
class categoryTableView : public QTableView {
    Q_OBJECT
public:
    explicit categoryTableView(QWidget* parent = nullptr);

Q_SIGNALS:
    // clickedRow is the row the context menu was opened on, or -1 for the selected rows.
    void removeRequested(int clickedRow);

protected:
    // The model stores the moved list itself when the drop is taken, so the drag never removes the
    // dragged rows afterwards (as a move started by the base view would).
    void startDrag(Qt::DropActions supportedActions) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
