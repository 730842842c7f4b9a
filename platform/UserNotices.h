#pragma once

#include <QString>

#include <functional>

namespace platform {

// What the program must tell the user about its own files (settings that could not be saved, a damaged
// file set aside): told in a window, each kind once a session, by whoever shows windows. Notices told
// before anyone shows them wait until someone does.
class UserNotices {
public:
    // Shows one notice on the main thread.
    using Presenter = std::function<void(const QString& text)>;

    // Tells text unless a notice of kind was told already this session; answers whether it was told.
    // Any thread; the presenter is called on the main thread.
    static bool tellOnce(const QString& kind, const QString& text);
    // Installs the presenter (an empty one removes it) and hands it the notices that waited.
    static void setPresenter(Presenter presenter);
    // Forgets the kinds told and the notices waiting (for tests).
    static void reset();
};

} // namespace platform
