// Dragging a page out of the viewer: the page view and the strip start it when a press is held.
#include "viewer/viewerController.h"

#include "display/tavoPageView.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/Pasteboard.h"
#include "viewer/viewerPageDrag.h"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

void viewerController::startDraggingAtView(QWidget* view, const QPointF&, qint64 index)
{
    if (!view || !m_readGroup || index < 0 || index >= m_readGroup->numberOfItems())
        return;
    viewerPageDrag page = viewerPageDrag::make(m_readGroup->itemAtIndex(index));
    if (!page)
        return;
    if (page.isPromise) {
        // Kept in-process too, so that a drop inside the program reads the page itself; the page
        // view empties the pasteboard when the drag ends.
        platform::Pasteboard::named().setMimeData(page.newMimeData());
        // Without an extension the file would have no type a reader could go by.
        if (page.page->extension().isEmpty())
            return;
    }

    QPointer<QWidget> source(view);
    QPointer<viewerController> self(this);
    auto* drag = new QDrag(view);
    drag->setMimeData(page.newMimeData().release());
    if (!page.picture.isNull()) {
        const QPoint hotSpot(page.picture.width() / 2, page.picture.height() / 2);
        // Handed over whole: the picture is not needed again, so no copy is made of it.
        drag->setPixmap(QPixmap::fromImage(std::move(page.picture)));
        drag->setHotSpot(hotSpot);
    }
    // Runs until the drop or the cancel; the view or this viewer may be gone afterwards.
    const Qt::DropAction action = viewerPageDrag::run(*drag);
    if (auto* pageView = qobject_cast<tavoPageView*>(source.data()))
        pageView->draggingSessionEnded(QPointF(), action);
    else
        platform::Pasteboard::named().clearContents();
    if (self)
        self->shouldShowCursor();
}
