#pragma once

// Recording fakes of the viewer, browser, document, file-operation service and reading history.
#include "document/defaultHistoryInterface.h"
#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "document/viewerControllerInterface.h"
#include "items/browserControllerInterface.h"
#include "tasks/FBFileManagerInterface.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoDefaultTypeWindowController.h"
#include "viewer/effectsControllerInterface.h"
#include "viewer/inertViewerController.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

class AppDelegate;

namespace fakes {

// A source that only has a title.
class fakeSource : public readItemSourceInterface {
public:
    explicit fakeSource(QString title)
        : m_title(std::move(title))
    { }
    QString title() const override { return m_title; }

private:
    QString m_title;
};

// A document that holds exactly the given paths (an image stands for its folder), or a titled
// book of a number of pages standing at one of them.
class fakeDocument : public readItemSourceGroupInterface {
public:
    explicit fakeDocument(QStringList paths);
    // pageCount pages in one source titled title (no source at all for a null title).
    fakeDocument(const QString& title, qint64 pageCount, qint64 currentIndex);
    bool sourceGroupHasPath(const QString& path) const override;
    bool isProgressLoading() const override { return false; }
    qint64 numberOfItems() const override { return m_pageCount >= 0 ? m_pageCount : m_paths.size(); }
    qint64 currentIndex() const override { return m_currentIndex; }
    std::shared_ptr<readItemSourceInterface> itemSourceAtIndex(qint64 index) const override
    {
        return index >= 0 && index < numberOfItems() ? m_source : nullptr;
    }
    QStringList paths() const { return m_paths; }
    void setCurrentIndex(qint64 index) { m_currentIndex = index; }

private:
    QStringList m_paths;
    qint64 m_pageCount = -1;
    qint64 m_currentIndex = 0;
    std::shared_ptr<fakeSource> m_source;
};

// A viewer with a real base window and controller, showing a set document: what the window's
// widgets (the address box) find as their window's viewer.
class fakeWindowViewer : public tavoDefaultTypeWindowController, public inertViewerController {
    Q_OBJECT
public:
    fakeWindowViewer();
    tavoDefaultTypeWindow* window() const override { return tavoDefaultTypeWindowController::window(); }
    void showWindow() override { }
    void openFile(const QVariantList&, int) override { }
    viewerControllerInterface* newTabViewer() override { return nullptr; }
    void newWindowForTab(const QVariant&) override { }
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const override { return document; }
    bool isSlideshow() const override { return slideshow; }
    QString getDisplayCurrentPageNumberString(bool) const override { return pageNumbers; }

    std::shared_ptr<fakeDocument> document;
    bool slideshow = false;
    QString pageNumbers = QStringLiteral("1");
};

// The calls a viewer received, in order, as text ("openFile 0 /a.cbz|/b.cbz", "showWindow", …).
class fakeViewer : public QObject, public inertViewerController {
    Q_OBJECT
public:
    fakeViewer(AppDelegate* owner, const QVariantList* files, int openEvent);
    ~fakeViewer() override;

    QStringList calls;
    // The files opened at creation and by openFile, and the event.
    QStringList openedPaths;
    int lastOpenEvent = -1;
    QList<fakeViewer*> tabs;

    QWidget* window() const override;
    void showWindow() override;
    void openFile(const QVariantList& files, int openEvent) override;
    viewerControllerInterface* newTabViewer() override;
    void newWindowForTab(const QVariant&) override;
    void moveToPath(const QString& path) override;
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const override { return m_document; }
    void cancelPendingPassword() override { calls.append(QStringLiteral("cancelPendingPassword")); }
    int currentDisplayViewCategory() const override { return displayViewCategory; }
    int thumbnailsStyle() const override { return thumbnailStyle; }

    int displayViewCategory = 0;
    int thumbnailStyle = 0;

private:
    QPointer<AppDelegate> m_owner;
    QPointer<QMainWindow> m_window;
    std::shared_ptr<fakeDocument> m_document;
};

class fakeBrowser : public QObject, public browserControllerInterface {
    Q_OBJECT
public:
    explicit fakeBrowser(AppDelegate* owner);
    ~fakeBrowser() override;

    QStringList calls;
    bool revealAnswer = true;

    QWidget* window() const override;
    void showWindow() override;
    bool revealPath(const QString& path) override;
    bool displayOnlyMediaFile() const override { return true; }
    bool displayThumbnailIcon() const override { return true; }

private:
    QPointer<AppDelegate> m_owner;
    QPointer<QMainWindow> m_window;
};

// A file-operation service with a set number of tasks and a set answer to the quit question.
class fakeFileManager : public FBFileManagerInterface {
public:
    qint64 operations = 0;
    bool stopAnswer = true;
    int questionsAsked = 0;
    bool renameAnswer = false;
    QStringList calls;

    void addCopyFileFrom(const QStringList& sources, const QString& target) override
    {
        calls.append(QStringLiteral("addCopyFileFrom %1 %2").arg(sources.join(QLatin1Char(',')), target));
    }
    void addMoveFileFrom(const QStringList& sources, const QString& target) override
    {
        calls.append(QStringLiteral("addMoveFileFrom %1 %2").arg(sources.join(QLatin1Char(',')), target));
    }
    qint64 numberOfFBOperations() const override { return operations; }
    bool willStopFBOperations() override
    {
        ++questionsAsked;
        return stopAnswer;
    }
    bool removeFiles(const QStringList& paths) override
    {
        calls.append(QStringLiteral("removeFiles %1").arg(paths.join(QLatin1Char(','))));
        return false;
    }
    bool renameFrom(const QString& oldPath, const QString& newPath) override
    {
        calls.append(QStringLiteral("renameFrom %1 %2").arg(oldPath, newPath));
        return renameAnswer;
    }
    void changeRatesAtItem(const std::shared_ptr<FileListItem>&, int rates) override
    {
        calls.append(QStringLiteral("changeRatesAtItem %1").arg(rates));
    }
    void changeRatesAtPath(const QString& path, int originalRates, int rates) override
    {
        calls.append(QStringLiteral("changeRatesAtPath %1 %2 %3").arg(path).arg(originalRates).arg(rates));
    }
};

class fakeHistory : public defaultHistoryInterface {
public:
    QStringList calls;
    void updateSaveLimitNumber() override { calls.append(QStringLiteral("updateSaveLimitNumber")); }
    std::unique_ptr<QMessageBox> removeAlert() override;
    bool removeHistoryFile() override
    {
        calls.append(QStringLiteral("removeHistoryFile"));
        return false;
    }
    void renewHistory() override { calls.append(QStringLiteral("renewHistory")); }
};

// Installs a shared instance for one scope and removes it after.
template <class Interface> class scopedShared {
public:
    explicit scopedShared(Interface* instance) { Interface::setSharedInstance(instance); }
    ~scopedShared() { Interface::setSharedInstance(nullptr); }
};

// Viewer and browser factories for an AppDelegate that make these fakes.
void installFakeFactories(AppDelegate& delegate);

} // namespace fakes
