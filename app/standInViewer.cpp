/*
 * Stands in for a viewer: it takes a list of files, keeps their paths as a document and shows the
 * first one's name as the title, without reading the files. openFile replaces the document, which
 * readGroup then hands out, null when nothing was opened. newTabViewer has the owner make a
 * further viewer and tries to join its window to this one's tabs. Closing the window leads through
 * windowWillClose to the owner, which is asked to release this controller.
 */
#include "app/standInViewer.h"

#include "app/AppDelegate.h"
#include "app/mainMenu.h"
#include "app/standInWindow.h"
#include "document/openElements.h"
#include "document/readItemSourceGroupInterface.h"
#include "kindra.h"
#include "platform/desktop/WindowTabGroup.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// The document of the stand-in: the opened paths, nothing read from them.
class standInDocument : public readItemSourceGroupInterface {
public:
    explicit standInDocument(QStringList paths)
        : m_paths(std::move(paths))
    { }

    // Both sides are reduced to a folder or archive path before an exact comparison. With
    // /a/b/1.jpg opened, /a/b/2.jpg and /a/b/ both match if kindra::isImage accepts the two files,
    // since each comes down to /a/b.
    bool sourceGroupHasPath(const QString& path) const override
    {
        // An image stands for its folder, as the real document's sources are folders and archives.
        const QString wanted = kindra::isImage(path) ? QFileInfo(path).absolutePath() : QDir::cleanPath(path);
        for (const QString& own : m_paths) {
            const QString source = kindra::isImage(own) ? QFileInfo(own).absolutePath() : QDir::cleanPath(own);
            if (source == wanted)
                return true;
        }
        return false;
    }
    bool isProgressLoading() const override { return false; }
    qint64 numberOfItems() const override { return 0; }
    qint64 currentIndex() const override { return 0; }
    std::shared_ptr<readItemSourceInterface> itemSourceAtIndex(qint64) const override { return nullptr; }

private:
    QStringList m_paths;
};

} // namespace

standInViewer::standInViewer(AppDelegate* owner, const QVariantList* files, int openEvent)
    : QObject(owner)
    , m_owner(owner)
{
    m_window = new standInWindow([this] { windowWillClose(); });
    m_window->setObjectName(QStringLiteral("tavoViewerWindow"));
    platform::WindowTabGroup::setTabbingIdentifier(m_window, QStringLiteral("tavoViewerWindow"));
    m_window->setWindowTitle(QStringLiteral("Tavrin"));
    static_cast<standInWindow*>(m_window.data())->initialPositioning(QStringLiteral("tavoViewerWindow"));
    if (owner) {
        owner->setWillOpenViewerInTab(false);
        if (mainMenu* menu = owner->menu())
            menu->installInto(m_window);
    }
    // Comes after the window is built, because openFile sets its title.
    if (files)
        openFile(*files, openEvent);
}

standInViewer::~standInViewer()
{
    if (m_window) {
        static_cast<standInWindow*>(m_window.data())->detach();
        delete m_window;
    }
}

QWidget* standInViewer::window() const
{
    return m_window;
}

void standInViewer::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void standInViewer::openFile(const QVariantList& files, int openEvent)
{
    // Dropped before any check, so a call that opens nothing leaves no document, though the title
    // stays as it was.
    m_document.reset();
    if (openEvent != openEventLocalFiles && openEvent != openEventFtpItems)
        return;
    QStringList paths;
    for (const QVariant& element : files) {
        const QString path = pathOfElement(element);
        // Elements without a path are skipped, so the title comes from the first that has one.
        if (!path.isEmpty())
            paths.append(path);
    }
    if (paths.isEmpty())
        return;
    m_document = std::make_shared<standInDocument>(paths);
    if (m_window)
        m_window->setWindowTitle(QFileInfo(paths.first()).fileName());
}

// Returns null when the owner is gone or supplies no viewer. If the tab cannot be joined, the new
// viewer is shown as a window of its own and still returned.
viewerControllerInterface* standInViewer::newTabViewer()
{
    if (!m_owner)
        return nullptr;
    viewerControllerInterface* tab = m_owner->getNewViewerWindowForTab();
    if (!tab)
        return nullptr;
    if (platform::WindowTabGroup::addTabbedWindow(m_window, tab->window()))
        platform::WindowTabGroup::selectNextTab(m_window);
    else
        tab->showWindow();
    return tab;
}

void standInViewer::newWindowForTab(const QVariant&)
{
    newTabViewer();
}

std::shared_ptr<readItemSourceGroupInterface> standInViewer::readGroup() const
{
    return m_document;
}

QWidget* standInViewer::mainView() const
{
    return m_window ? m_window->centralWidget() : nullptr;
}

void standInViewer::windowWillClose()
{
    // Keep this call last, as the release may end this viewer.
    if (m_owner)
        m_owner->releaseViewerController(this);
}
