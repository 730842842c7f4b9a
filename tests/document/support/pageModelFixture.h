#pragma once

#include "document/readItemSourceGroup.h"
#include "pageGate.h"
#include "recordingDocumentViewer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

// A read group opened on real files with a recording viewer in the page area, for the page-model
// tests: it opens, holds pages behind gates, and checks which pages hold decoded images.
struct pageModelFixture {
    recordingDocumentViewer viewer;
    std::shared_ptr<readItemSourceGroup> group;
    QList<std::shared_ptr<pageGate>> gates;

    pageModelFixture();
    ~pageModelFixture();
    pageModelFixture(const pageModelFixture&) = delete;
    pageModelFixture& operator=(const pageModelFixture&) = delete;

    // Opens paths and waits for the loading result; true when the group is ready with pages.
    bool open(const QStringList& paths);
    // Holds the pages at indexes behind one new closed gate that passes to their own source.
    std::shared_ptr<pageGate> hold(const QList<qint64>& indexes);
    void openAllGates();
    // Waits until the scheduler has no work left.
    bool waitForIdle(int timeoutMs = 20000);
    // The page indexes that hold a decoded image now.
    QList<qint64> pagesHoldingImages() const;
    // The pages the release rule lets hold an image: the preload window around the current page,
    // the pages on screen, current ± 1, working ± 1 and cached pages.
    QList<qint64> pagesAllowedToHoldImages(int preloadCount) const;
};
