#include "ui/browserScrollView.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

void browserScrollView::install(QAbstractScrollArea* area)
{
    if (!area)
        return;
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without a range nothing can move sideways, not even by a trackpad's horizontal wheel.
    area->horizontalScrollBar()->setRange(0, 0);
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::rangeChanged, area->horizontalScrollBar(),
        [bar = area->horizontalScrollBar()](int, int max) {
            if (max != 0)
                bar->setRange(0, 0);
        });
}
