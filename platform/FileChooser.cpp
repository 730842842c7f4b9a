/*
 * Keeps the process-wide file chooser behind a mutex and runs a chooser on the main thread for
 * callers on any thread, passing the answer back through a promise.
 */
#include "platform/FileChooser.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#include <future>

namespace platform {
namespace {

QMutex& chooserMutex()
{
    static QMutex m;
    return m;
}

std::shared_ptr<FileChooser>& chooserSlot()
{
    static std::shared_ptr<FileChooser> c;
    return c;
}

} // namespace

std::shared_ptr<FileChooser> FileChooser::shared()
{
    // The mutex covers only the copying of the pointer. A chooser replaced while a caller uses it
    // lives on through that caller's reference.
    QMutexLocker lock(&chooserMutex());
    return chooserSlot();
}

void FileChooser::setShared(std::shared_ptr<FileChooser> chooser)
{
    QMutexLocker lock(&chooserMutex());
    chooserSlot() = std::move(chooser);
}

QString FileChooser::chooseOnMainThread(const std::shared_ptr<FileChooser>& chooser, const FileChooserRequest& request)
{
    if (!chooser || !QCoreApplication::instance())
        return QString();
    // Posting and then waiting here would block the very loop that has to run the call.
    if (isMainThread())
        return chooser->choose(request);
    auto answer = std::make_shared<std::promise<QString>>();
    std::future<QString> future = answer->get_future();
    postToMainThread([chooser, request, answer] {
        try {
            answer->set_value(chooser->choose(request));
        } catch (...) {
            // A chooser that throws gives the same null answer as a cancelled one.
            answer->set_value(QString());
        }
    });
    try {
        return future.get();
    } catch (const std::future_error&) {
        // The main loop went away before it ran the chooser.
        return QString();
    }
}

} // namespace platform
