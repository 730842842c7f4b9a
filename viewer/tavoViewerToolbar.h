#pragma once

#include <QList>
#include <QToolBar>

class QToolButton;

// The viewer window's toolbar: each item is a pair of buttons standing for the two segments of a
// segmented control, each button carrying its segment's tag (property "tag"). Pressing one reports
// the button and its item's tag.
class tavoViewerToolbar : public QToolBar {
    Q_OBJECT
public:
    // Item tags.
    static constexpr int prevNextItemTag = 102;
    static constexpr int skipItemTag = 103;
    static constexpr int shiftItemTag = 104;
    static constexpr int subFileItemTag = 105;
    static constexpr int fileItemTag = 106;

    explicit tavoViewerToolbar(QWidget* parent = nullptr);

    // The button of a segment tag (110 … 119), or null.
    QToolButton* segmentButton(int segmentTag) const;
    // The label of an item, shown under its pair.
    QString itemLabel(int itemTag) const;

Q_SIGNALS:
    void segmentPushed(QObject* button, int itemTag);

private:
    QList<QToolButton*> m_buttons;
    QList<QPair<int, QString>> m_labels;
};
