// The application delegate's window lists and the routing of documents to viewers.
#include "app/AppDelegate.h"

#include "app/openPanel.h"
#include "document/openElements.h"
#include "document/readItemSourceGroupInterface.h"
#include "document/viewerControllerInterface.h"
#include "items/browserControllerInterface.h"
#include "kindra.h"
#include "platform/KeyedCoding.h"
#include "platform/UserDefaults.h"
#include "platform/desktop/WindowOrder.h"
#include "ui/tavoDefaultTypeWindow.h"

#include <QApplication>
#include <QUrl>
#include <QWidget>

namespace {

// Viewers share one saved position and browsers another; these names are the keys for looking them
// up.
const QString viewerWindowName = QStringLiteral("tavoViewerWindow");
const QString browserWindowName = QStringLiteral("tavoBrowserWindow");

// Moves a new window to the origin the saved-position check answered, when it answered YES.
void applyReposition(QWidget* window, const QVariantList& check)
{
    // The size test comes first because at() must not be given an index past the end. toPoint
    // rounds to whole pixels, so an answer of {true, (100.6, 50.2)} moves the window to (101, 50).
    if (window && check.size() == 2 && check.at(0).toBool())
        window->move(check.at(1).toPointF().toPoint());
}

} // namespace

// Makes the delegate the QObject parent, so the controller is deleted with it unless discard takes
// it earlier. Callers pass the result of a dynamic_cast, which is null for a controller that is
// not a QObject; such a controller gets no parent here.
void AppDelegate::adopt(QObject* controller)
{
    if (controller && controller->parent() != this)
        controller->setParent(this);
}

// Deletion waits for the event loop, so a controller may ask for its own release and still return
// through its own code.
void AppDelegate::discard(QObject* controller)
{
    if (controller)
        controller->deleteLater();
}

void AppDelegate::bringForward(QWidget* window)
{
    if (!window)
        return;
    // Qt activates visible windows, so a hidden one has to be shown before the other two calls can
    // bring it forward.
    window->show();
    window->raise();
    window->activateWindow();
}

// A set m_windowOrder replaces the platform's order. The top viewer, the top browser and the
// launcher badge all take their idea of the front window from this list, so it has to run from
// front to back.
QList<QWidget*> AppDelegate::windowsFrontToBack() const
{
    if (m_windowOrder)
        return m_windowOrder();
    return platform::WindowOrder::shared().windowsFrontToBack();
}

// --- Window lists ---

void AppDelegate::newViewer()
{
    const QVariantList check = tavoDefaultTypeWindow::checkReposition(viewerWindowName);
    // The null list marks a viewer made without files; newViewerWithFiles passes the address of
    // its list instead.
    viewerControllerInterface* viewer = m_viewerFactory(*this, nullptr, openEventLocalFiles);
    if (!viewer)
        return;
    adopt(dynamic_cast<QObject*>(viewer));
    m_viewerCtrs.append(viewer);
    viewer->showWindow();
    // The move follows showWindow, so the saved origin has the last word over the place the window
    // got when shown.
    applyReposition(viewer->window(), check);
}

void AppDelegate::newViewerWindow(const QVariant&)
{
    newViewer();
}

// Runs the same steps as newViewer, but hands the factory a file list and the kind of its
// elements. The list belongs to the caller, so its address is good for this call only.
viewerControllerInterface* AppDelegate::newViewerWithFiles(const QVariantList& files, int openEvent)
{
    const QVariantList check = tavoDefaultTypeWindow::checkReposition(viewerWindowName);
    viewerControllerInterface* viewer = m_viewerFactory(*this, &files, openEvent);
    if (!viewer)
        return nullptr;
    adopt(dynamic_cast<QObject*>(viewer));
    m_viewerCtrs.append(viewer);
    viewer->showWindow();
    applyReposition(viewer->window(), check);
    return viewer;
}

viewerControllerInterface* AppDelegate::getNewViewerWindowForTab()
{
    // Set before the factory runs, so that code building the viewer can already read it through
    // willOpenViewerInTab. This method leaves it set; setWillOpenViewerInTab changes it back.
    m_willOpenViewerInTab = true;
    viewerControllerInterface* viewer = m_viewerFactory(*this, nullptr, openEventLocalFiles);
    if (!viewer)
        return nullptr;
    adopt(dynamic_cast<QObject*>(viewer));
    m_viewerCtrs.append(viewer);
    // The viewer is owned and listed but neither shown nor moved; the caller places it as a tab.
    return viewer;
}

void AppDelegate::releaseViewerController(viewerControllerInterface* viewer)
{
    // A viewer that is not listed is left alone, so a second release of the same viewer does
    // nothing.
    const qsizetype index = m_viewerCtrs.indexOf(viewer);
    if (index < 0)
        return;
    // The viewer leaves the list before the panels and checkExit are called, so both see the lists
    // without it. It is discarded last because those calls still use the viewer and its window.
    m_viewerCtrs.removeAt(index);
    updateHudWithResetViewer(viewer);
    checkExit(viewer->window());
    discard(dynamic_cast<QObject*>(viewer));
}

const QList<viewerControllerInterface*>& AppDelegate::viewerCtrs() const
{
    return m_viewerCtrs;
}

void AppDelegate::newBrowser()
{
    browserControllerInterface* browser = m_browserFactory(*this);
    if (!browser)
        return;
    adopt(dynamic_cast<QObject*>(browser));
    m_browserCtrs.append(browser);
    // The position is looked up after the factory here, so a failed factory returns without asking
    // for it.
    const QVariantList check = tavoDefaultTypeWindow::checkReposition(browserWindowName);
    browser->showWindow();
    applyReposition(browser->window(), check);
}

void AppDelegate::newBrowserWindow(const QVariant&)
{
    newBrowser();
}

browserControllerInterface* AppDelegate::getNewBrowserWindowForTab()
{
    m_willOpenBrowserInTab = true;
    browserControllerInterface* browser = m_browserFactory(*this);
    if (!browser)
        return nullptr;
    adopt(dynamic_cast<QObject*>(browser));
    m_browserCtrs.append(browser);
    return browser;
}

void AppDelegate::releaseBrowserController(browserControllerInterface* browser)
{
    // Works as releaseViewerController does, with the same guard and order, but the floating
    // panels are not told because they follow viewers.
    const qsizetype index = m_browserCtrs.indexOf(browser);
    if (index < 0)
        return;
    m_browserCtrs.removeAt(index);
    checkExit(browser->window());
    discard(dynamic_cast<QObject*>(browser));
}

const QList<browserControllerInterface*>& AppDelegate::browserCtrs() const
{
    return m_browserCtrs;
}

bool AppDelegate::willOpenViewerInTab() const
{
    return m_willOpenViewerInTab;
}

void AppDelegate::setWillOpenViewerInTab(bool value)
{
    m_willOpenViewerInTab = value;
}

bool AppDelegate::willOpenBrowserInTab() const
{
    return m_willOpenBrowserInTab;
}

void AppDelegate::setWillOpenBrowserInTab(bool value)
{
    m_willOpenBrowserInTab = value;
}

// Walks the windows from the front and returns the viewer owning the first match, so stacking
// decides and not the order of creation. A viewer whose window is missing from the window order is
// not found, and the answer can be null even while viewers exist.
viewerControllerInterface* AppDelegate::topViewer() const
{
    for (QWidget* window : windowsFrontToBack()) {
        for (viewerControllerInterface* viewer : m_viewerCtrs) {
            if (viewer->window() == window)
                return viewer;
        }
    }
    return nullptr;
}

// Same walk as topViewer, but passes over viewers that have a document. With a loaded viewer in
// front of two empty ones, the nearer empty one is returned.
viewerControllerInterface* AppDelegate::topEmptyViewer() const
{
    for (QWidget* window : windowsFrontToBack()) {
        for (viewerControllerInterface* viewer : m_viewerCtrs) {
            if (viewer->window() == window && !viewer->readGroup())
                return viewer;
        }
    }
    return nullptr;
}

browserControllerInterface* AppDelegate::topBrowser() const
{
    for (QWidget* window : windowsFrontToBack()) {
        for (browserControllerInterface* browser : m_browserCtrs) {
            if (browser->window() == window)
                return browser;
        }
    }
    return nullptr;
}

viewerControllerInterface* AppDelegate::viewerAtPath(const QString& path) const
{
    viewerControllerInterface* found = nullptr;
    // The loop runs to the end on purpose of its result: the last match wins, so when two viewers
    // hold the path the one added later is returned.
    for (viewerControllerInterface* viewer : m_viewerCtrs) {
        const auto group = viewer->readGroup();
        if (group && group->sourceGroupHasPath(path))
            found = viewer;
    }
    return found;
}

void AppDelegate::newWindowForTab(const QVariant& sender)
{
    // Uses the viewer added last, which need not be the one in front.
    if (m_viewerCtrs.isEmpty())
        newViewer();
    else
        m_viewerCtrs.last()->newWindowForTab(sender);
}

void AppDelegate::checkOpenInFullscreenOfViewer(viewerControllerInterface* viewer)
{
    if (!viewer || !viewer->window()
        || !platform::UserDefaults::standard().boolForKey(QStringLiteral("isAlwaysOpenInFullscreen")))
        return;
    QWidget* window = viewer->window();
    if (window->isFullScreen())
        window->showNormal();
    else
        window->showFullScreen();
}

// --- Opening ---

QVariantList AppDelegate::getUnopenedFileUrlsWithBringFrontOpenedFiles(const QVariantList& files)
{
    // Returns the files that still need a viewer and, as a side effect, shows the viewers that
    // already hold the others. When several windows per folder are allowed, the list comes back
    // whole and no viewer is touched.
    QVariantList result = files;
    if (platform::UserDefaults::standard().boolForKey(QStringLiteral("allowMultipleWindowOfFileInSameFolder"))
        || m_viewerCtrs.isEmpty())
        return result;
    // Runs backwards so that removeAt does not shift entries still to be visited. For [a, b, c]
    // with b already open, c stays, b is shown and removed, a stays, and [a, c] is returned.
    for (qsizetype i = result.size() - 1; i >= 0; --i) {
        const QString path = pathOfElement(result.at(i));
        // An element without a path cannot be matched to a viewer, so it stays in the list.
        if (path.isNull())
            continue;
        viewerControllerInterface* viewer = viewerAtPath(path);
        if (!viewer)
            continue;
        // An image is one page among others in its source, so the viewer has to turn to it; for
        // other paths showing the window is enough.
        if (kindra::isImage(path))
            viewer->moveToPath(path);
        viewer->showWindow();
        result.removeAt(i);
    }
    return result;
}

int AppDelegate::browserWindowCount() const
{
    return int(m_browserCtrs.size());
}

void AppDelegate::openInViewer(const QList<QUrl>& urls)
{
    QVariantList files;
    files.reserve(urls.size());
    for (const QUrl& url : urls)
        files.append(url);
    newViewerWindowWithItems(files);
}

viewerControllerInterface* AppDelegate::newViewerWindowWithItems(const QVariantList& files)
{
    // Null from here does not have to mean failure: it is also the answer when every file was
    // already open and its viewer was shown.
    const QVariantList remaining = getUnopenedFileUrlsWithBringFrontOpenedFiles(files);
    if (remaining.isEmpty())
        return nullptr;
    // The first remaining element decides the kind for the whole list, so a mixed list is opened
    // as the kind of its first entry.
    const int kind = kindOfElement(remaining.first());
    if (kind != openEventLocalFiles && kind != openEventFtpItems)
        return nullptr;
    return newViewerWithFiles(remaining, kind);
}

void AppDelegate::openFilesWithOpenEventInTab(const QVariantList& files, int openEvent, int tabMode)
{
    if (openEvent == openEventDecideFromFirst && !files.isEmpty())
        openEvent = kindOfElement(files.first());
    // Called in every mode, even where the result goes unused, because it also brings forward
    // viewers that already show some of the files. It runs before topViewer is asked, so the front
    // viewer is chosen afterwards.
    QVariantList remaining = getUnopenedFileUrlsWithBringFrontOpenedFiles(files);
    switch (tabMode) {
    case openTabReuseEmptyViewer:
        if (viewerControllerInterface* empty = topEmptyViewer()) {
            // The empty viewer takes the whole list, shown documents included.
            empty->openFile(files, openEvent);
            empty->showWindow();
        } else {
            newViewerWindowWithItems(files);
        }
        break;
    case openTabAllInOneTab:
        if (remaining.isEmpty())
            break;
        if (viewerControllerInterface* top = topViewer()) {
            if (viewerControllerInterface* tab = top->newTabViewer())
                tab->openFile(remaining, openEvent);
        } else {
            newViewerWindowWithItems(remaining);
        }
        break;
    case openTabEachInOwnTab:
        if (remaining.isEmpty())
            break;
        if (viewerControllerInterface* top = topViewer()) {
            // The front viewer takes one new tab for each remaining file.
            openFilesInSeparatedTabWithOpenEvent(remaining, top, openEvent);
        } else if (files.size() >= 2) {
            // With no viewer in front, the first file gets a window and the rest become its tabs:
            // [a, b, c] gives a window for a, then tabs for b and c. Nothing more opens if that
            // window could not be made.
            const QVariant first = remaining.takeFirst();
            if (viewerControllerInterface* window = newViewerWindowWithItems({ first }))
                openFilesInSeparatedTabWithOpenEvent(remaining, window, openEvent);
        } else {
            newViewerWindowWithItems(files);
        }
        break;
    default:
        break;
    }
}

void AppDelegate::openFilesInSeparatedTabWithOpenEvent(
    const QVariantList& files, viewerControllerInterface* viewer, int openEvent)
{
    if (!viewer)
        return;
    for (const QVariant& element : files) {
        if (viewerControllerInterface* tab = viewer->newTabViewer())
            tab->openFile({ element }, openEvent);
    }
}

void AppDelegate::openDocument(const QVariant&)
{
    openFilesInOpenWindowinTab(openTabReuseEmptyViewer);
}

void AppDelegate::openFilesInOpenWindowinTab(int tabMode)
{
    if (!m_openPanel)
        return;
    // The chooser starts in the folder the front browser lists, where the user was looking.
    browserControllerInterface* browser = topBrowser();
    // Without a browser the folder is a null string.
    const QString folder = browser ? browser->listedFolderPath() : QString();
    const QList<QUrl> urls
        = m_openPanel->runModal(kindra::supportedImageArray(), QApplication::activeWindow(), folder);
    if (urls.isEmpty())
        return;
    QVariantList files;
    for (const QUrl& url : urls)
        files.append(url);
    openFilesWithOpenEventInTab(files, openEventLocalFiles, tabMode);
}

bool AppDelegate::revealPathInBrowser(const QString& path)
{
    browserControllerInterface* browser = topBrowser();
    if (!browser) {
        newBrowser();
        if (m_browserCtrs.isEmpty())
            return false;
        // When there was no browser before, the first entry is the one just made. The list is
        // still empty if the factory gave none.
        browser = m_browserCtrs.first();
    }
    const bool revealed = browser->revealPath(path);
    // The browser is shown only after it found the path, so a failed reveal does not raise an
    // existing window.
    if (revealed)
        browser->showWindow();
    return revealed;
}

bool AppDelegate::applicationOpenFile(const QString& path)
{
    m_newTime = m_clock();
    // Drops a repeat of the same path that comes too soon. Only the latest path is remembered: in
    // a quick a, b, a the third request is not a repeat, because b came between.
    if (path == m_previousOpenPath && m_newTime < m_previousTime + duplicateOpenIntervalNs)
        return false;
    // The reference time moves only once the burst interval has passed, so requests in a quick
    // series are all measured from its start.
    if (m_newTime > m_previousTime + burstOpenIntervalNs)
        m_previousTime = m_newTime;
    if (path != m_previousOpenPath)
        m_previousOpenPath = path;
    const QVariantList files { QUrl::fromLocalFile(path) };
    if (viewerControllerInterface* empty = topEmptyViewer()) {
        empty->openFile(files, openEventLocalFiles);
        empty->showWindow();
    } else {
        newViewerWindowWithItems(files);
    }
    m_isOpenByDragAndDrop = true;
    return true;
}

bool AppDelegate::isOpenByDragAndDrop() const
{
    return m_isOpenByDragAndDrop;
}
