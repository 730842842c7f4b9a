/*
 * Fills the browser interface with fixed answers and requests that do nothing, so callers can use
 * it without a file list. Just the sort order and the folder placement reach stored settings.
 */
#pragma once

#include "items/browserControllerInterface.h"

#include <QObject>
#include <QPointer>

class AppDelegate;
class QMainWindow;

// The browser until the real one lands: an empty window that reveals nothing.
class standInBrowser : public QObject, public browserControllerInterface {
    Q_OBJECT
public:
    explicit standInBrowser(AppDelegate* owner);
    ~standInBrowser() override;

    QWidget* window() const override;
    void showWindow() override;
    bool revealPath(const QString&) override { return false; }
    void displayStringToStatusBar(const QString&) override { }
    void displayAddress(const QString&) override { }
    void toggleIndicator(int) override { }
    void changeSortOrder(const QVariant&) override { }
    void paste(const QVariant&) override { }
    void setSearchMethodAndKeyword(const QVariant&) override { }
    // Null here, so a caller must check before using it.
    QObject* contentViewCtr() const override { return nullptr; }
    qint64 fileSortOrder() const override;
    void setFileSortOrder(qint64 order) override;
    bool folderIsTop() const override;
    void setFolderIsTop(bool value) override;
    bool showFolderSize() const override { return false; }
    bool displayOnlyMediaFile() const override { return true; }
    bool displayThumbnailIcon() const override { return true; }
    int thumbnailIconSize() const override { return 128; }
    int listViewIconSize() const override { return 16; }

private:
    // Becomes null if the owner is destroyed first, which the close callback checks.
    QPointer<AppDelegate> m_owner;
    // Owned, though held in a QPointer: the window has no parent, and the destructor skips a
    // window that is already gone.
    QPointer<QMainWindow> m_window;
};
