#include "viewerFakes.h"

#include "platform/MainThread.h"

void fakeReadGroup::makeSourceGroupWithEvent(int)
{
    ++makeCalls;
    loading = true;
    QPointer<viewerController> target = viewer;
    // Held weakly: a document that was dropped before its turn reports nothing.
    std::weak_ptr<fakeReadGroup> self = weak_from_this();
    platform::postToMainThread([this, target, self] {
        if (self.expired())
            return;
        loading = false;
        if (target && !released)
            target->completeMakeSourceGroup(status);
    });
}

void fakeReadGroup::prepareViewer(qint64 index, int event, int transition, int)
{
    QPointer<viewerController> target = viewer;
    std::weak_ptr<fakeReadGroup> self = weak_from_this();
    platform::postToMainThread([this, target, self, index, event, transition] {
        if (self.expired() || !target || released)
            return;
        current = index;
        target->setLoopPosition(0, 0);
        target->setViewerWithIndex(index, false, event, transition, true, false);
        shownIndexes.append(index);
        if (reportsFirstImage && !firstImageReported) {
            firstImageReported = true;
            target->completeLoadingProcessWithDelay();
        }
    });
}

fakePageView::fakePageView()
    : m_view(new QWidget)
{
    m_view->setObjectName(QStringLiteral("fakePageView"));
}

fakePageView::~fakePageView()
{
    delete m_view.data();
}
