/*
 * Declares a shellServices implementation for tests that need a shared shell but no real windows.
 * Requests end up in calls, openedFiles and revealedInBrowser, while plain flags back the getters
 * for tabs and panels. A test creates one before the code that looks up the shared shell, drives
 * that code, then reads the lists.
 */
#pragma once

#include "ui/shellServices.h"

#include <QList>
#include <QString>
#include <QStringList>

// A shell that records what windows ask of it and opens nothing: the panels' visibility is a flag the
// toggles flip (announcing the effects panel's change as the real shell does). It installs itself
// while it lives.
class fakeShell : public shellServices {
    Q_OBJECT
public:
    fakeShell();
    ~fakeShell() override;

    // Every call by name, in order ("checkExit", "toggleEffectsController", …).
    QStringList calls;
    // One entry per call of newViewerWindowWithItems or openFilesWithOpenEventInTab, in call
    // order, so two calls with three files each give two entries.
    QList<QVariantList> openedFiles;
    bool effectsVisible = false;
    bool animationVisible = false;

    void installMenuInto(QMainWindow*) override { calls.append(QStringLiteral("installMenuInto")); }
    void installMenuTitlesInto(QMainWindow*) override { calls.append(QStringLiteral("installMenuTitlesInto")); }
    void fillMenusOf(QMainWindow*) override { calls.append(QStringLiteral("fillMenusOf")); }
    // Code under test gets no responder from this shell and has to cope with null.
    menuResponder* shellResponder() const override { return nullptr; }

    viewerControllerInterface* getNewViewerWindowForTab() override;
    void releaseViewerController(viewerControllerInterface*) override;
    browserControllerInterface* getNewBrowserWindowForTab() override;
    void releaseBrowserController(browserControllerInterface*) override;
    // The two in-tab flags are independent and start false; reading or setting them adds nothing
    // to calls.
    bool willOpenViewerInTab() const override { return m_viewerInTab; }
    void setWillOpenViewerInTab(bool value) override { m_viewerInTab = value; }
    bool willOpenBrowserInTab() const override { return m_browserInTab; }
    void setWillOpenBrowserInTab(bool value) override { m_browserInTab = value; }
    void checkOpenInFullscreenOfViewer(viewerControllerInterface*) override;
    void checkExit(QWidget*) override;

    viewerControllerInterface* newViewerWindowWithItems(const QVariantList& files) override;
    void openFilesWithOpenEventInTab(const QVariantList& files, int openEvent, int tabMode) override;
    void openDocument(const QVariant& sender = {}) override;
    void openFilesInOpenWindowinTab(int tabMode) override;
    // Reveal requests are kept here with their paths and do not appear in calls.
    QStringList revealedInBrowser;
    bool revealPathInBrowser(const QString& path) override
    {
        revealedInBrowser.append(path);
        return true;
    }

    // Flips animationVisible without emitting a signal, unlike the effects toggle.
    void toggleAnimationGifController(const QVariant& sender = {}) override;
    bool isAnimationGifHudIsVisible() const override { return animationVisible; }
    void toggleEffectsController(const QVariant& sender = {}) override;
    bool isEffectsHudIsVisible() const override { return effectsVisible; }
    void updateHudWithResetViewer(viewerControllerInterface*) override;
    void updateThumbnailShortcut() override;
    void updateDockBadge() override { calls.append(QStringLiteral("updateDockBadge")); }

private:
    bool m_viewerInTab = false;
    bool m_browserInTab = false;
    // The instance that was shared at construction, possibly null; it is not owned, and must
    // outlive this object to be restored.
    shellServices* m_previous = nullptr;
};
