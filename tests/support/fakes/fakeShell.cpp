/*
 * Implements the shell's requests by appending each one's name to calls and returning null where a
 * controller is expected. The constructor and destructor swap this object in and out as the shared
 * shellServices instance. The two panel toggles also change state that the visibility getters
 * report.
 */
#include "fakeShell.h"

// The initializer reads the shared instance before the body replaces it; the other order would
// save this object as its own predecessor.
fakeShell::fakeShell()
    : m_previous(shellServices::shared())
{
    shellServices::setShared(this);
}

fakeShell::~fakeShell()
{
    // Restores only while this object is still the shared one, so an instance set later by someone
    // else is kept.
    if (shellServices::shared() == this)
        shellServices::setShared(m_previous);
}

viewerControllerInterface* fakeShell::getNewViewerWindowForTab()
{
    calls.append(QStringLiteral("getNewViewerWindowForTab"));
    return nullptr;
}

void fakeShell::releaseViewerController(viewerControllerInterface*)
{
    calls.append(QStringLiteral("releaseViewerController"));
}

browserControllerInterface* fakeShell::getNewBrowserWindowForTab()
{
    calls.append(QStringLiteral("getNewBrowserWindowForTab"));
    return nullptr;
}

void fakeShell::releaseBrowserController(browserControllerInterface*)
{
    calls.append(QStringLiteral("releaseBrowserController"));
}

void fakeShell::checkOpenInFullscreenOfViewer(viewerControllerInterface*)
{
    calls.append(QStringLiteral("checkOpenInFullscreenOfViewer"));
}

void fakeShell::checkExit(QWidget*)
{
    calls.append(QStringLiteral("checkExit"));
}

viewerControllerInterface* fakeShell::newViewerWindowWithItems(const QVariantList& files)
{
    calls.append(QStringLiteral("newViewerWindowWithItems"));
    openedFiles.append(files);
    return nullptr;
}

// Only the file list is kept; the event and tab mode are dropped.
void fakeShell::openFilesWithOpenEventInTab(const QVariantList& files, int, int)
{
    calls.append(QStringLiteral("openFilesWithOpenEventInTab"));
    openedFiles.append(files);
}

void fakeShell::openDocument(const QVariant&)
{
    calls.append(QStringLiteral("openDocument"));
}

void fakeShell::openFilesInOpenWindowinTab(int)
{
    calls.append(QStringLiteral("openFilesInOpenWindowinTab"));
}

void fakeShell::toggleAnimationGifController(const QVariant&)
{
    calls.append(QStringLiteral("toggleAnimationGifController"));
    animationVisible = !animationVisible;
}

void fakeShell::toggleEffectsController(const QVariant&)
{
    calls.append(QStringLiteral("toggleEffectsController"));
    effectsVisible = !effectsVisible;
    // Emitted after the flip, so a slot that reads isEffectsHudIsVisible sees the new value.
    Q_EMIT effectsHudVisibilityChanged();
}

void fakeShell::updateHudWithResetViewer(viewerControllerInterface*)
{
    calls.append(QStringLiteral("updateHudWithResetViewer"));
}

void fakeShell::updateThumbnailShortcut()
{
    calls.append(QStringLiteral("updateThumbnailShortcut"));
}
