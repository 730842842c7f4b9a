/*
 * Wraps a ready-made widget as a toolbar action; setDefaultWidget hands its ownership to the
 * action, while m_customView only observes it.
 */
#include "ui/customViewToolbarItem.h"

customViewToolbarItem::customViewToolbarItem(const QString& itemIdentifier, QObject* parent)
    : QWidgetAction(parent)
    , m_itemIdentifier(itemIdentifier)
{
    setObjectName(itemIdentifier);
}

void customViewToolbarItem::setCustomView(QWidget* view)
{
    m_customView = view;
    setDefaultWidget(view);
}
