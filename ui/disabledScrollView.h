#pragma once

#include <QObject>

class QAbstractScrollArea;

// Makes a scroll area that never scrolls: both scroll bars off and every wheel event swallowed,
// so it neither scrolls the area nor travels on to the area's parents. Owned by the area.
class disabledScrollView : public QObject {
    Q_OBJECT
public:
    static disabledScrollView* install(QAbstractScrollArea* area);
    void hideScrollers();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit disabledScrollView(QAbstractScrollArea* area);
    QAbstractScrollArea* m_area;
};
