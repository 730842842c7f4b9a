/*
 * Sets up a working sidebar for tests over made-up volumes, a temp tree and in-memory settings,
 * and records what it does. The sidebarPane constructor makes the folders and the mount table and
 * installs the volume provider and the folder chooser as shared objects; a test then stores its
 * favourites or settings, calls make(), and drives the pane. Openings become text lines in the
 * delegate, while password questions and mount failures are collected in lists on the fixture. The
 * mount table, the folders on disk and the provider describe the same volumes, so a change to one
 * usually needs the others changed too.
 */
#pragma once

#include "browser/window/sideViewController.h"
#include "browser/window/sidebarOutlineModel.h"
#include "fakeVolumeMounter.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "items/browserControllerInterface.h"
#include "locations/SidebarItem.h"
#include "locations/browserHistory.h"
#include "locations/sideViewItems.h"
#include "platform/Coalescer.h"
#include "platform/FileChooser.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeMounter.h"
#include "platform/Volumes.h"
#include "testHelpers.h"

#include <QDir>
#include <QFile>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Paths read as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace sidebartest {

// The shared recording mounter.
using sidebarFakeMounter = fakes::fakeVolumeMounter;

// Records what the sidebar hands to the content area, as "status path [sub] [content]" lines.
class sidebarRecordingDelegate : public sideViewControllerDeleagte {
public:
    // A plain opening of a folder reads "1 /tmp/A"; a reveal of a file reads "8 / sub=/tmp/B
    // content=/tmp/B/Vol 1.cbz".
    QStringList calls;
    QList<std::shared_ptr<SidebarItem>> items;
    // The sub and content parts are written only for non-null items, so a test that expects just
    // "1 /tmp/A" also proves that neither was passed. A null item leaves the path empty.
    void setRootItemWithItem(const std::shared_ptr<SidebarItem>& item, int status,
        const std::shared_ptr<FileSystemItem>& subItem, const std::shared_ptr<FileListItem>& contentItem) override
    {
        QString line = QString::number(status) + QLatin1Char(' ') + (item ? QString(item->fullPath()) : QString());
        if (subItem)
            line += QStringLiteral(" sub=") + subItem->fullPath();
        if (contentItem)
            line += QStringLiteral(" content=") + contentItem->fullPath();
        calls.append(line);
        // Appended together with the line, null or not, so items and calls share their indexes.
        items.append(item);
    }
};

// The window as the sidebar sees it: records reveals and keeps the preview panel and the popover
// state the sidebar reads and toggles.
class sidebarRecordingBrowser : public QObject, public browserControllerInterface {
public:
    QStringList reveals;
    bool quickLook = false;
    bool popover = false;
    int quickLookToggles = 0;
    int popoverToggles = 0;
    void revealInFinderWithPath(const QString& path) override { reveals.append(path); }
    bool isQuickLook() const override { return quickLook; }
    // Flips the state as well as counting, so that the next isQuickLook() gives the new answer.
    // The popover pair below works the same way.
    void toggleQuickLookPreviewPanel(const QVariant&) override
    {
        ++quickLookToggles;
        quickLook = !quickLook;
    }
    bool isSandboxPopover() const override { return popover; }
    void toggleSandboxPopover(QWidget*) override
    {
        ++popoverToggles;
        popover = !popover;
    }
};

// Volumes under the test's media folder are one vfat disk each, GVfs share folders are SMB shares,
// everything else is on "/".
class sidebarVolumeProvider : public platform::Volumes::Provider {
public:
    QString media;
    QString gvfs;
    // The mount point is the base folder plus the first component after it: media/DISK/Comics
    // leaves "DISK/Comics" after the prefix, and section 0 of that is "DISK", giving media/DISK.
    // The result is set on each branch, which fileSystemTypeName() relies on when it dereferences
    // it.
    std::optional<platform::VolumeInfo> volumeForPath(const QString& path) override
    {
        platform::VolumeInfo info;
        // With the slash in the prefix, the media folder itself and a sibling such as "media2"
        // count as lying on "/". A folder under media gets its own volume even when the mount
        // table has no line for it.
        if (path.startsWith(media + QLatin1Char('/'))) {
            info.mountPoint = media + QLatin1Char('/') + path.mid(media.size() + 1).section(QLatin1Char('/'), 0, 0);
            info.fsType = QStringLiteral("vfat");
            info.source = QStringLiteral("/dev/sdz1");
        } else if (path.startsWith(gvfs + QLatin1Char('/'))) {
            info.mountPoint = gvfs + QLatin1Char('/') + path.mid(gvfs.size() + 1).section(QLatin1Char('/'), 0, 0);
            info.fsType = QStringLiteral("fuse.gvfsd-fuse");
            // The last component of the mount point, such as
            // "smb-share:server=nas.local,share=comics".
            info.source = info.mountPoint.section(QLatin1Char('/'), -1);
        } else {
            info.mountPoint = QStringLiteral("/");
            info.fsType = QStringLiteral("ext4");
            info.source = QStringLiteral("/dev/sda2");
        }
        return info;
    }
    QString fileSystemTypeName(const QString& path) override
    {
        // Has to come first: volumeForPath() would name these folders "fuse.gvfsd-fuse", not
        // "smbfs".
        if (path.startsWith(gvfs + QLatin1Char('/')))
            return QStringLiteral("smbfs");
        return volumeForPath(path)->fsType;
    }
};

// Answers the first-run folder question with a set folder and remembers where it started.
class sidebarFakeChooser : public platform::FileChooser {
public:
    QString answer;
    QStringList startFolders;
    QList<platform::FileChooserRequest> requests;
    QString choose(const platform::FileChooserRequest& request) override
    {
        startFolders.append(request.startFolder);
        requests.append(request);
        // The same answer is given until a test changes it, and a null one means the question was
        // cancelled.
        return answer;
    }
};

// A sidebar over its own model: a mount table with "/" and one disk under the media folder,
// favourites made from folders of a temp tree, private settings and a fake mounter.
class sidebarPane {
public:
    // Must stay the first member: the initializers below build their paths from it, and being
    // destroyed last it keeps the tree in place while the other members go.
    tavrintest::BuildTreeTempDir dir;
    QString media = dir.filePath(QStringLiteral("media"));
    QString gvfs = dir.filePath(QStringLiteral("gvfs"));
    QString disk = media + QStringLiteral("/DISK");
    // Declared before the model, the history and the pane, which get it as a raw pointer and so
    // must be destroyed earlier.
    std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    std::shared_ptr<sidebarFakeMounter> mounter = std::make_shared<sidebarFakeMounter>();
    std::shared_ptr<sidebarVolumeProvider> provider = std::make_shared<sidebarVolumeProvider>();
    std::shared_ptr<sidebarFakeChooser> chooser = std::make_shared<sidebarFakeChooser>();
    std::unique_ptr<sideViewItems> model;
    std::unique_ptr<browserHistory> history;
    sidebarRecordingDelegate delegate;
    std::unique_ptr<sideViewController> pane;
    QStringList passwordQuestions;
    QString passwordAnswer = QStringLiteral("typed");
    QStringList failures;
    QString mountInfoPath = dir.filePath(QStringLiteral("mountinfo"));
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    // The server sheet: null leaves servers uneditable, as without a sheet.
    std::function<void(const std::shared_ptr<SidebarItem>&, std::function<void(const networkVolumeValues&)>)>
        editServer;

    // Prepares the surroundings only. The model and the pane stay null until make(), so that a
    // test can still store settings.
    sidebarPane()
    {
        // Also creates the media folder on the way.
        QDir().mkpath(disk);
        QDir().mkpath(gvfs);
        provider->media = media;
        provider->gvfs = gvfs;
        platform::Volumes::setProvider(provider);
        platform::FileChooser::setShared(chooser);
        mounter->roots = { media, gvfs };
        writeMountTable(true);
    }
    ~sidebarPane()
    {
        // The pane holds raw pointers to the model, so it goes first. The shared provider and
        // chooser are withdrawn after both, which also keeps them from leaking into the next test.
        pane.reset();
        model.reset();
        platform::Volumes::setProvider(nullptr);
        platform::FileChooser::setShared(nullptr);
    }

    // Rewrites the whole table; an existing model sees the change at its next
    // volumeMonitor().reload(). The lines have the layout of /proc/self/mountinfo: mount id,
    // parent id, device, root, mount point and options, then type and source after the dash. The
    // disk's parent id 28 is the line of "/".
    void writeMountTable(bool withDisk)
    {
        QFile file(mountInfoPath);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n");
        if (withDisk)
            file.write("37 28 8:17 / " + disk.toUtf8() + " rw,relatime shared:330 - vfat /dev/sdz1 rw\n");
    }
    QString folder(const QString& name)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    void storeFavorites(const sidebarItemList& items)
    {
        defaults->setObject(sideViewItems::archivedDataWithItems(items), favoritesListsDefaultsKey);
    }
    // Makes the model and the pane (favourites stored before).
    void make()
    {
        sideViewItems::Options o;
        o.monitor.mountInfoPath = mountInfoPath;
        o.monitor.gvfsFolder = gvfs;
        // Without watching, volumes change only when a test calls reload(), at a known point.
        o.monitor.watch = false;
        // Network paths count as reachable, so no test depends on a network.
        o.networkPathExists = [](const QString&) { return true; };
        o.browserWindowCount = [] { return 1; };
        o.defaults = defaults.get();
        model = std::make_unique<sideViewItems>(o);
        history = std::make_unique<browserHistory>(defaults.get());
        sideViewController::Options options;
        options.model = model.get();
        options.mounter = mounter;
        options.defaults = defaults.get();
        options.history = history.get();
        // Reads passwordAnswer when the question comes, so a test may change it after make(). By
        // contrast editServer is copied into the options below and must be set before.
        options.askPassword = [this](const std::shared_ptr<SidebarItem>& item) {
            passwordQuestions.append(item->titleString());
            return passwordAnswer;
        };
        options.showMountFailure = [this](const QString& message) { failures.append(message); };
        options.clock = clock;
        options.editServer = editServer;
        pane = std::make_unique<sideViewController>(options);
        pane->setDelegate(&delegate);
        // The view needs a size and must be shown for its rows to have rectangles that tests can
        // measure and click.
        pane->view()->resize(240, 600);
        pane->view()->show();
    }
    // The lookup answers 1 for an unknown path, which is also the row of "/". The found flag tells
    // the two apart, and a miss becomes -1 here.
    qint64 rowOf(const QString& fullPath)
    {
        bool here = false;
        const qint64 row = pane->indexOfItemAtPath(fullPath, &here, false);
        return here ? row : -1;
    }
    QString selectedPath() { return pane->getSelectedPath(); }
    // Waits for the delayed local open (and anything else queued) to land.
    void settle()
    {
        // The condition is never met, so the event loop runs for the full timeout. Checks after it
        // can claim that nothing more was opened.
        tavrintest::waitUntil([] { return false; }, 60);
    }
};

} // namespace sidebartest
