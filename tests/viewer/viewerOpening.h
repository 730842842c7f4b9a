#pragma once
// Opening a book in a test's viewer on the manual clock.

#include "viewerFakes.h"

#include "platform/Coalescer.h"
#include "testHelpers.h"
#include "viewer/viewerController.h"

#include <QString>
#include <QUrl>

#include <functional>

// Opens the book at path in v and steps the clock until its loading has ended and ready, when
// given, holds too.
inline bool openAndLoad(
    viewerController& v, const QString& path, platform::ManualClock& clock, const std::function<bool()>& ready = {})
{
    v.openFile({ QUrl::fromLocalFile(path) }, openEventLocalFiles);
    return tavrintest::waitUntil([&] {
        clock.advance(10);
        return v.isCompleteLoading() && !v.isUpdateProgress() && (!ready || ready());
    });
}
