#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <memory>

class QObject;
class QWidget;
class ftpManager;

// A browser window's controller, as the application shell and the item model see it. The real
// controller and the stand-in are QObjects owned by the application delegate.
class browserControllerInterface {
public:
    virtual ~browserControllerInterface() = default;

    virtual QWidget* window() const = 0;
    virtual void showWindow() = 0;

    // YES when the path exists and its volume has a sidebar entry: that entry becomes the root, the
    // parent folder is shown and the path selected. NO otherwise, without change.
    virtual bool revealPath(const QString& path) = 0;

    virtual void displayStringToStatusBar(const QString& text) = 0;
    virtual void displayAddress(const QString& path) = 0;
    // 1 starts, 0 stops the address-box indicator.
    virtual void toggleIndicator(int state) = 0;
    virtual void changeSortOrder(const QVariant& sender) = 0;
    virtual void paste(const QVariant& sender) = 0;
    virtual void setSearchMethodAndKeyword(const QVariant& sender) = 0;
    // The window's content-area controller.
    virtual QObject* contentViewCtr() const = 0;
    // The FTP client of the content area (its controller's), which an FTP folder tree shares; none
    // off FTP and until a content area provides one.
    virtual std::shared_ptr<ftpManager> contentFtpManager() const { return nullptr; }

    // Sort order 0 to 13 ("browserFileSortOrder"); setting it stores the setting and re-sorts the tree.
    virtual qint64 fileSortOrder() const = 0;
    virtual void setFileSortOrder(qint64 order) = 0;
    // Folders first ("folderIsAlwaysTop").
    virtual bool folderIsTop() const = 0;
    virtual void setFolderIsTop(bool value) = 0;
    virtual bool showFolderSize() const = 0;
    virtual bool displayOnlyMediaFile() const = 0;
    virtual bool displayThumbnailIcon() const = 0;
    // Icon side lengths in points: the grid's (a setting) and the list's (16).
    virtual int thumbnailIconSize() const = 0;
    virtual int listViewIconSize() const = 0;
};
