#pragma once

#include "platform/UserNotices.h"

#include <QStringList>

#include <memory>

namespace tavrintest {

// Records the notices the program tells the user while it lives (starting with none told), in place of
// the window that shows them.
class NoticeRecorder {
public:
    NoticeRecorder()
    {
        platform::UserNotices::reset();
        platform::UserNotices::setPresenter([told = m_told](const QString& text) { told->append(text); });
    }
    ~NoticeRecorder() { platform::UserNotices::setPresenter({}); }
    NoticeRecorder(const NoticeRecorder&) = delete;
    NoticeRecorder& operator=(const NoticeRecorder&) = delete;

    // What was shown so far (notices reach the presenter through the event loop).
    QStringList told() const { return *m_told; }

private:
    std::shared_ptr<QStringList> m_told = std::make_shared<QStringList>();
};

} // namespace tavrintest
