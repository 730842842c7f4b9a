/*
 * Passes each notice through two gates: under the mutex its kind is looked up and marked as told,
 * then the text either joins the waiting list or is posted to the main thread. Installing a
 * presenter empties that list through the same posting step. Posting happens after the mutex is
 * released, so a presenter that tells a further notice does not deadlock.
 */
#include "UserNotices.h"

#include "MainThread.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>

#include <mutex>

namespace platform {

namespace {

struct noticeState {
    std::mutex mutex;
    QSet<QString> told;
    QStringList waiting;
    UserNotices::Presenter presenter;
};

noticeState& state()
{
    // Allocated once and not deleted, so notices told while static objects are being destroyed
    // still find it.
    static noticeState* shared = new noticeState;
    return *shared;
}

void present(UserNotices::Presenter presenter, QStringList texts)
{
    if (!presenter || texts.isEmpty())
        return;
    postToMainThread([presenter = std::move(presenter), texts = std::move(texts)] {
        for (const QString& text : texts)
            presenter(text);
    });
}

} // namespace

bool UserNotices::tellOnce(const QString& kind, const QString& text)
{
    Presenter presenter;
    {
        noticeState& s = state();
        std::lock_guard lock(s.mutex);
        if (s.told.contains(kind))
            return false;
        s.told.insert(kind);
        // Without an application object there is no window and no event loop to show it in yet.
        if (!s.presenter || !QCoreApplication::instance()) {
            // The kind already counts as told, so a second text of that kind is dropped even while
            // this one waits.
            s.waiting.append(text);
            return true;
        }
        presenter = s.presenter;
    }
    present(std::move(presenter), { text });
    return true;
}

void UserNotices::setPresenter(Presenter presenter)
{
    QStringList waiting;
    {
        noticeState& s = state();
        std::lock_guard lock(s.mutex);
        s.presenter = presenter;
        if (presenter)
            waiting.swap(s.waiting);
    }
    present(std::move(presenter), std::move(waiting));
}

void UserNotices::reset()
{
    noticeState& s = state();
    std::lock_guard lock(s.mutex);
    s.told.clear();
    s.waiting.clear();
}

} // namespace platform
