#pragma once

#include "viewer/inertViewerController.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class AppDelegate;
class QMainWindow;

// The viewer until the real one lands: an empty window titled with its first file's name, whose
// document answers only sourceGroupHasPath.
class standInViewer : public QObject, public inertViewerController {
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
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const override;
    QWidget* mainView() const override;

private:
    void windowWillClose();

    QPointer<AppDelegate> m_owner;
    QPointer<QMainWindow> m_window;
    std::shared_ptr<readItemSourceGroupInterface> m_document;
};
