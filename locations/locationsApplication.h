#pragma once

#include <QList>
#include <QUrl>

// What the sidebar model and the reading history ask of the running application: how many browser
// windows are open, and opening books in a viewer. The application installs itself at launch; with
// nothing installed (tests, tools) no window is counted or opened.
class locationsApplication {
public:
    virtual ~locationsApplication() = default;

    virtual int browserWindowCount() const = 0;
    virtual void openInViewer(const QList<QUrl>& urls) = 0;

    // The installed application, or null. Main thread.
    static locationsApplication* shared();
    static void setShared(locationsApplication* application);
};
