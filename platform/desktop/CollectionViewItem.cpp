/*
 * Ties a widget's life to its cell; the guarded pointer turns null if something else deletes the
 * widget first.
 */
#include "platform/desktop/CollectionViewItem.h"

namespace platform {

CollectionViewItem::CollectionViewItem(QObject* parent)
    : QObject(parent)
{ }

CollectionViewItem::~CollectionViewItem()
{
    delete m_view.data();
}

void CollectionViewItem::setView(QWidget* view)
{
    if (m_view == view)
        return;
    delete m_view.data();
    m_view = view;
}

} // namespace platform
