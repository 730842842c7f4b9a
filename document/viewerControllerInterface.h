#pragma once

#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

class QWidget;
class ReadItem;
class readItemSourceGroupInterface;
class viewerItemSettings;

// Open events of a viewer's file list, stored as these integers.
enum openEvent : int {
    openEventLocalFiles = 0, // the list holds local file URLs
    openEventFtpItems = 1, // the list holds FTP items
    openEventDecideFromFirst = 2, // routing only: decided from the list's first element
};

// A viewer window's controller, as the application shell and its other neighbours see it. The
// real controller and the stand-ins are QObjects owned by the application delegate.
class viewerControllerInterface {
public:
    virtual ~viewerControllerInterface() = default;

    // The viewer's top-level window.
    virtual QWidget* window() const = 0;
    // Shows the window and brings it forward (the platform's showWindow:).
    virtual void showWindow() = 0;

    // Releases the current document and opens files (URLs for event 0, FTP items for event 1; any
    // other event leaves the viewer empty). The result arrives later on the main thread.
    virtual void openFile(const QVariantList& files, int openEvent) = 0;
    // A new empty viewer added as a tab after this viewer's window and selected.
    virtual viewerControllerInterface* newTabViewer() = 0;
    virtual void newWindowForTab(const QVariant& sender) = 0;
    // Goes to the page of that path when the viewer can move between pages.
    virtual void moveToPath(const QString& path) = 0;
    // 1 in continuous scroll, 0 for the page modes, -1 otherwise.
    virtual int currentDisplayViewCategory() const = 0;
    // 0 thumbnail bar, 1 thumbnails over the whole page area.
    virtual int thumbnailsStyle() const = 0;
    virtual bool isRtl() const = 0;
    virtual void printPageView(const QVariant& sender) = 0;
    // The document shown, or null for an empty viewer.
    virtual std::shared_ptr<readItemSourceGroupInterface> readGroup() const = 0;
    virtual bool isSlideshow() const = 0;
    // "%li|%li" for a shown spread, else "%li": one-based page numbers; never empty.
    virtual QString getDisplayCurrentPageNumberString(bool spread) const = 0;
    virtual void changeSortOrder(const QVariant& sender) = 0;
    virtual void validateToolbar() = 0;
    virtual void updateTitleBarAndAddressBoxAndDock() = 0;
    // 1 starts, 0 stops the address-box indicator.
    virtual void toggleIndicator(int state) = 0;

    // The bars, for the hit test of the page area.
    virtual bool isDisplayProgressBar() const = 0;
    virtual QRectF progressBarFrame() const = 0;
    virtual bool hasThumbnails() const = 0;
    virtual QRectF thumbnailsRect() const = 0;
    virtual int progressBarPosition() const = 0;
    virtual QWidget* mainView() const = 0;
    // What this viewer's pages read on worker threads (effects, trimming mode and tolerance): an
    // object the viewer keeps current and replaces whole; none for a viewer without pages.
    virtual std::shared_ptr<viewerItemSettings> itemSettings() const { return nullptr; }
    // Runs a delayed reading-history save that is still waiting and hands every save of this viewer
    // to the history before it returns (the application calls it when it quits).
    virtual void flushPendingHistorySave() { }
    // Answers an open archive-password sheet with Cancel at once, so that the document worker
    // waiting for the answer goes on and can end (the application calls it when it quits).
    virtual void cancelPendingPassword() { }
    // The animated page the animation panel controls (the shown one), or none.
    virtual std::shared_ptr<ReadItem> gifKeyItem() const { return nullptr; }
};
