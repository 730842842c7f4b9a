#pragma once

#include <QTreeView>

// The list's document view (identifier "listView"): rows of equal height, whole-row selection,
// several rows at a time. Return on the selection and a double click on a row are reported; the
// controller decides what opening means.
class browserListView : public QTreeView {
    Q_OBJECT
public:
    explicit browserListView(QWidget* parent = nullptr);
    ~browserListView() override;

    // The first and one-past-last rows that can be seen (rangeOfDisplayedItems).
    std::pair<qint64, qint64> rangeOfDisplayedItems() const;

Q_SIGNALS:
    // Return or Enter with a selection.
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
