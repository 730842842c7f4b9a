#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantList>

class QMainWindow;
class QWidget;
class browserControllerInterface;
class menuResponder;
class viewerControllerInterface;

// The tags of the main menu's rows that windows read or retitle.
struct menuTags {
    // The Go menu's previous and next items, which the view controllers retitle.
    static constexpr int movePreviousTag = 120;
    static constexpr int moveNextTag = 121;
    // The View menu's item-view entries: the category shown is the tag less 600.
    static constexpr int asIconsTag = 600;
    static constexpr int asListTag = 601;
    // The View menu's thumbnail-bar entries.
    static constexpr int showThumbnailsTag = 1208;
    static constexpr int hideThumbnailsTag = 1209;
};

// What windows, views and their controllers ask of the application shell: the shared main menu, the
// window lists, opening documents, the shared panels and quitting when the last window closes. The
// shell implements it and installs itself at launch; windows made with no shell (tests, tools) have
// no menu bar and open nothing elsewhere. Main thread only.
class shellServices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The installed shell, or null.
    static shellServices* shared();
    static void setShared(shellServices* shell);

    // ---- The main menu, one set of actions placed in every top-level window's menu bar
    virtual void installMenuInto(QMainWindow* window) = 0;
    // The same in two steps, for a window whose layout is wanted before its menus are filled: the menu
    // bar's titles, which alone decide its height, then the rows and submenus of each title.
    virtual void installMenuTitlesInto(QMainWindow* window) = 0;
    virtual void fillMenusOf(QMainWindow* window) = 0;
    // The shell's own part of the responder chain, last in every chain; null before the menu exists.
    virtual menuResponder* shellResponder() const = 0;

    // ---- Window lists
    virtual viewerControllerInterface* getNewViewerWindowForTab() = 0;
    virtual void releaseViewerController(viewerControllerInterface* viewer) = 0;
    virtual browserControllerInterface* getNewBrowserWindowForTab() = 0;
    virtual void releaseBrowserController(browserControllerInterface* browser) = 0;
    virtual bool willOpenViewerInTab() const = 0;
    virtual void setWillOpenViewerInTab(bool value) = 0;
    virtual bool willOpenBrowserInTab() const = 0;
    virtual void setWillOpenBrowserInTab(bool value) = 0;
    virtual void checkOpenInFullscreenOfViewer(viewerControllerInterface* viewer) = 0;
    // Quits when "quitWhenAllWindowsClosed" is on and no window but closingWindow is visible.
    virtual void checkExit(QWidget* closingWindow) = 0;

    // ---- Opening
    virtual viewerControllerInterface* newViewerWindowWithItems(const QVariantList& files) = 0;
    virtual void openFilesWithOpenEventInTab(const QVariantList& files, int openEvent, int tabMode) = 0;
    virtual void openDocument(const QVariant& sender = {}) = 0;
    virtual void openFilesInOpenWindowinTab(int tabMode) = 0;
    // Shows path in the top browser window or a new one; false when it could not be shown.
    virtual bool revealPathInBrowser(const QString& path)
    {
        Q_UNUSED(path);
        return false;
    }

    // ---- The shared panels
    virtual void toggleAnimationGifController(const QVariant& sender = {}) = 0;
    virtual bool isAnimationGifHudIsVisible() const = 0;
    virtual void toggleEffectsController(const QVariant& sender = {}) = 0;
    virtual bool isEffectsHudIsVisible() const = 0;
    // Hands a closing viewer to each panel that exists, so none keeps following it.
    virtual void updateHudWithResetViewer(viewerControllerInterface* viewer) = 0;
    // The thumbnail-bar items' keys follow the front viewer's display.
    virtual void updateThumbnailShortcut() = 0;
    // The launcher badge follows the front viewer's page.
    virtual void updateDockBadge() = 0;

Q_SIGNALS:
    // The effects panel was shown or hidden, whatever did it (a menu, a key, a toolbar button, the
    // panel's own close or Escape).
    void effectsHudVisibilityChanged();
};
