/*
 * Attaches one helper object to a scroll area as its direct child, so repeated calls to of()
 * return the same object and its state lasts as long as the area.
 */
#include "ui/commonContentScrollView.h"

#include <QAbstractScrollArea>

commonContentScrollView::commonContentScrollView(QAbstractScrollArea* area)
    : QObject(area)
    , m_area(area)
{ }

commonContentScrollView* commonContentScrollView::of(QAbstractScrollArea* area)
{
    if (!area)
        return nullptr;
    if (auto* existing = area->findChild<commonContentScrollView*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new commonContentScrollView(area);
}

int commonContentScrollView::detectCategory(const QString& identifier)
{
    if (identifier == QLatin1String("treeView"))
        return treeViewCategory;
    if (identifier == QLatin1String("listView"))
        return listViewCategory;
    if (identifier == QLatin1String("thumbnailView"))
        return thumbnailViewCategory;
    return sideViewCategory;
}

int commonContentScrollView::detectCategory() const
{
    // The name is read at each call, so renaming the area changes the answer.
    return detectCategory(m_area->objectName());
}
