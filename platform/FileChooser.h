#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace platform {

// What a chooser of one existing file or folder shows.
struct FileChooserRequest {
    QString message; // shown above the list
    QString prompt; // the confirm button's title
    QString startFolder; // the folder the list opens in
};

// A modal chooser of one file or folder, always run on the main thread. The widget form lives with
// the application (this library links no widget module); tests install a fake.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // Runs on the main thread; the chosen path, or a null string when the user cancelled.
    virtual QString choose(const FileChooserRequest& request) = 0;

    // The installed chooser, or null when none is installed.
    static std::shared_ptr<FileChooser> shared();
    static void setShared(std::shared_ptr<FileChooser> chooser);

    // Runs chooser on the main thread: directly there, otherwise posted to the main loop while this
    // thread waits for the answer. The caller must hold no lock the main thread may want meanwhile.
    // Null when there is no application to run it.
    static QString chooseOnMainThread(const std::shared_ptr<FileChooser>& chooser, const FileChooserRequest& request);
};

} // namespace platform
