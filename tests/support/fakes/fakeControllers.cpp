/*
 * Provides viewer, browser and document fakes that give an AppDelegate real but small windows and
 * note the calls they get as text. installFakeFactories puts them behind the delegate's two
 * factories. When a window closes, its callback hands the controller back to the delegate through
 * releaseViewerController or releaseBrowserController. A controller's destructor goes the other
 * way: it detaches the callback first and then deletes the window.
 */
#include "fakeControllers.h"

#include "app/AppDelegate.h"
#include "document/openElements.h"
#include "kindra.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace fakes {
namespace {

// Maps an image to its folder and cleans other paths, so an image /a/1.png and the folder path /a/
// both give /a and compare equal.
QString sourceOf(const QString& path)
{
    return kindra::isImage(path) ? QFileInfo(path).absolutePath() : QDir::cleanPath(path);
}

// A window that reports its closing to its controller.
class fakeWindow : public QMainWindow {
public:
    explicit fakeWindow(std::function<void()> willClose)
        : m_willClose(std::move(willClose))
    { }
    // After this, a close event runs the base handler alone and the captured controller pointer is
    // no longer used.
    void detach() { m_willClose = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        QMainWindow::closeEvent(event);
        // Moving the callback out before calling it limits it to one run, even if the window gets
        // a second close event, and the local copy stays alive while it runs.
        if (auto willClose = std::exchange(m_willClose, nullptr))
            willClose();
    }

private:
    std::function<void()> m_willClose;
};

} // namespace

fakeDocument::fakeDocument(QStringList paths)
    : m_paths(std::move(paths))
{ }

// A null title leaves m_source null, so itemSourceAtIndex gives null for every index; an empty but
// non-null title still makes a source.
fakeDocument::fakeDocument(const QString& title, qint64 pageCount, qint64 currentIndex)
    : m_pageCount(pageCount)
    , m_currentIndex(currentIndex)
    , m_source(title.isNull() ? nullptr : std::make_shared<fakeSource>(title))
{ }

fakeWindowViewer::fakeWindowViewer()
{
    setWindow(new tavoDefaultTypeWindow);
}

bool fakeDocument::sourceGroupHasPath(const QString& path) const
{
    // Compares sources, not paths: holding /a/1.png also answers true for the image /a/2.png.
    for (const QString& own : m_paths) {
        if (sourceOf(own) == sourceOf(path))
            return true;
    }
    return false;
}

fakeViewer::fakeViewer(AppDelegate* owner, const QVariantList* files, int openEvent)
    : QObject(owner)
    , m_owner(owner)
{
    m_window = new fakeWindow([this] {
        if (m_owner)
            m_owner->releaseViewerController(this);
    });
    m_window->resize(320, 240);
    if (owner)
        owner->setWillOpenViewerInTab(false);
    // A non-null but empty list still counts as opening, and leaves two entries:
    // "initWithOpenFile", then the one from openFile.
    if (files) {
        calls.append(QStringLiteral("initWithOpenFile"));
        openFile(*files, openEvent);
    } else {
        calls.append(QStringLiteral("init"));
    }
}

fakeViewer::~fakeViewer()
{
    if (m_window) {
        static_cast<fakeWindow*>(m_window.data())->detach();
        delete m_window;
    }
}

QWidget* fakeViewer::window() const
{
    return m_window;
}

void fakeViewer::showWindow()
{
    calls.append(QStringLiteral("showWindow"));
    if (m_window)
        m_window->show();
}

void fakeViewer::openFile(const QVariantList& files, int openEvent)
{
    QStringList paths;
    for (const QVariant& element : files)
        paths.append(pathOfElement(element));
    // The paths are filled in last, so a "%1" inside a file name stays as it is.
    calls.append(QStringLiteral("openFile %1 %2").arg(openEvent).arg(paths.join(QLatin1Char('|'))));
    lastOpenEvent = openEvent;
    openedPaths = paths;
    // Events other than 0 and 1 drop any earlier document, so readGroup gives null although
    // openedPaths and lastOpenEvent are updated.
    m_document = (openEvent == 0 || openEvent == 1) ? std::make_shared<fakeDocument>(paths) : nullptr;
}

viewerControllerInterface* fakeViewer::newTabViewer()
{
    calls.append(QStringLiteral("newTabViewer"));
    if (!m_owner)
        return nullptr;
    // The cast gives null if the delegate returns null or another kind of viewer; tabs then stays
    // unchanged.
    auto* tab = dynamic_cast<fakeViewer*>(m_owner->getNewViewerWindowForTab());
    if (tab)
        tabs.append(tab);
    return tab;
}

void fakeViewer::newWindowForTab(const QVariant&)
{
    calls.append(QStringLiteral("newWindowForTab"));
    newTabViewer();
}

void fakeViewer::moveToPath(const QString& path)
{
    calls.append(QStringLiteral("moveToPath ") + path);
}

fakeBrowser::fakeBrowser(AppDelegate* owner)
    : QObject(owner)
    , m_owner(owner)
{
    m_window = new fakeWindow([this] {
        if (m_owner)
            m_owner->releaseBrowserController(this);
    });
    m_window->resize(320, 240);
    if (owner)
        owner->setWillOpenBrowserInTab(false);
}

fakeBrowser::~fakeBrowser()
{
    if (m_window) {
        static_cast<fakeWindow*>(m_window.data())->detach();
        delete m_window;
    }
}

QWidget* fakeBrowser::window() const
{
    return m_window;
}

void fakeBrowser::showWindow()
{
    calls.append(QStringLiteral("showWindow"));
    if (m_window)
        m_window->show();
}

bool fakeBrowser::revealPath(const QString& path)
{
    calls.append(QStringLiteral("revealPath ") + path);
    return revealAnswer;
}

std::unique_ptr<QMessageBox> fakeHistory::removeAlert()
{
    calls.append(QStringLiteral("removeAlert"));
    return std::make_unique<QMessageBox>();
}

void installFakeFactories(AppDelegate& delegate)
{
    delegate.setViewerFactory([](AppDelegate& owner, const QVariantList* files, int openEvent) {
        return static_cast<viewerControllerInterface*>(new fakeViewer(&owner, files, openEvent));
    });
    delegate.setBrowserFactory(
        [](AppDelegate& owner) { return static_cast<browserControllerInterface*>(new fakeBrowser(&owner)); });
}

} // namespace fakes
