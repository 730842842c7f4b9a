#pragma once
// Opening and closing documents in benchmarks: a viewer that notes the end of loading, an opening that
// waits for it, and a closing that waits until the sources are gone.

#include "document/documentViewerInterface.h"
#include "document/readItemSourceGroup.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

// A viewer that only notes the end of loading.
class benchOpeningViewer : public QObject, public documentViewerInterface {
public:
    int status = -99;
    void completeMakeSourceGroup(int loadingStatus) override { status = loadingStatus; }
};

// Opens paths and spins the event loop until the viewer hears the result.
inline std::shared_ptr<readItemSourceGroup> openBenchGroup(const QStringList& paths, benchOpeningViewer& viewer)
{
    viewer.status = -99;
    std::shared_ptr<readItemSourceGroup> group = readItemSourceGroup::initWithPaths(paths, &viewer);
    group->makeSourceGroupWithEvent(0);
    // The main thread sleeps until an event arrives, as the application's own loop does; spinning would
    // take a core from the workers being measured.
    while (viewer.status == -99)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return group;
}

// Drops an opened group and waits, untimed, until its sources are gone: a worker may hold the last
// reference, and its teardown must not run into the next timed opening.
inline void closeBenchGroup(std::shared_ptr<readItemSourceGroup>& group)
{
    std::vector<std::weak_ptr<readItemSource>> sources;
    for (const std::shared_ptr<readItemSource>& source : group->readSources())
        sources.push_back(source);
    group.reset();
    for (const std::weak_ptr<readItemSource>& source : sources) {
        while (!source.expired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}
