/*
 * Keeps the user from scrolling an area by wheel or scroll bar, through an event filter that lives
 * as the area's child. install() can be repeated: a second call returns the existing filter and
 * installs nothing more.
 */
#include "ui/disabledScrollView.h"

#include <QAbstractScrollArea>
#include <QEvent>

disabledScrollView::disabledScrollView(QAbstractScrollArea* area)
    : QObject(area)
    , m_area(area)
{
    setObjectName(QStringLiteral("disabledScrollView"));
}

disabledScrollView* disabledScrollView::install(QAbstractScrollArea* area)
{
    if (!area)
        return nullptr;
    if (auto* existing = area->findChild<disabledScrollView*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto* behaviour = new disabledScrollView(area);
    behaviour->hideScrollers();
    area->installEventFilter(behaviour);
    // The viewport is a widget of its own and gets the wheel events over the content, so it needs
    // the filter too.
    area->viewport()->installEventFilter(behaviour);
    return behaviour;
}

void disabledScrollView::hideScrollers()
{
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

bool disabledScrollView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        // Accepted and filtered: Qt neither scrolls nor passes it to the parent widgets.
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
