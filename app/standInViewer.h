#pragma once

#include "viewer/viewerControllerInterface.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class AppDelegate;
class QMainWindow;

// The viewer until the real one lands: an empty window titled with its first file's name, whose
// document answers only sourceGroupHasPath.
class standInViewer : public QObject, public viewerControllerInterface {
    Q_OBJECT
public:
    // files: null for an empty viewer.
    standInViewer(AppDelegate* owner, const QVariantList* files, int openEvent);
    ~standInViewer() override;

    QWidget* window() const override;
    void showWindow() override;
    void openFile(const QVariantList& files, int openEvent) override;
    viewerControllerInterface* newTabViewer() override;
    void newWindowForTab(const QVariant& sender) override;
    void moveToPath(const QString&) override { }
    int currentDisplayViewCategory() const override { return 0; }
    int thumbnailsStyle() const override { return 0; }
    bool isRtl() const override { return false; }
    void printPageView(const QVariant&) override { }
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const override;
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
    QWidget* mainView() const override;

private:
    void windowWillClose();

    QPointer<AppDelegate> m_owner;
    QPointer<QMainWindow> m_window;
    std::shared_ptr<readItemSourceGroupInterface> m_document;
};
