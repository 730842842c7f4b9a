#pragma once

#include "document/viewerControllerInterface.h"

// A viewer that shows no document: every display query answers "nothing shown" and every
// display command does nothing. Stand-in viewers and test viewers derive from it and override
// only what they really do.
class inertViewerController : public viewerControllerInterface {
public:
    void moveToPath(const QString&) override { }
    int currentDisplayViewCategory() const override { return 0; }
    int thumbnailsStyle() const override { return 0; }
    bool isRtl() const override { return false; }
    void printPageView(const QVariant&) override { }
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const override { return nullptr; }
    bool isSlideshow() const override { return false; }
    QString getDisplayCurrentPageNumberString(bool) const override { return QStringLiteral("1"); }
    void changeSortOrder(const QVariant&) override { }
    void validateToolbar() override { }
    void updateTitleBarAndAddressBoxAndDock() override { }
    void toggleIndicator(int) override { }
    bool isDisplayProgressBar() const override { return false; }
    QRectF progressBarFrame() const override { return {}; }
    bool hasThumbnails() const override { return false; }
    QRectF thumbnailsRect() const override { return {}; }
    int progressBarPosition() const override { return 1; }
    QWidget* mainView() const override { return nullptr; }
};
