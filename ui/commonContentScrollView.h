#pragma once

#include <QObject>

class QAbstractScrollArea;

// What the browser's content scroll areas carry: the mouse button of the last click, stored and
// read back by their owners, and the kind of view they hold, told from its object name.
class commonContentScrollView : public QObject {
    Q_OBJECT
public:
    enum category : int { sideViewCategory = 0, treeViewCategory = 1, listViewCategory = 2, thumbnailViewCategory = 3 };

    // The area's behaviour, attached on first use.
    static commonContentScrollView* of(QAbstractScrollArea* area);
    // "sideView" 0, "treeView" 1, "listView" 2, "thumbnailView" 3; any other name (or none) 0.
    static int detectCategory(const QString& identifier);
    int detectCategory() const;

    int clickedButton() const { return m_clickedButton; }
    void setClickedButton(int button) { m_clickedButton = button; }

private:
    explicit commonContentScrollView(QAbstractScrollArea* area);
    QAbstractScrollArea* m_area;
    int m_clickedButton = 0;
};
