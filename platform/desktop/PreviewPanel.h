#pragma once

#include "platform/Coalescer.h"

#include <QImage>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QLabel;
class QTextBrowser;
class QToolButton;
class QWindow;

namespace platform {

class PreviewPanel;

// One file or folder the panel previews.
struct PreviewItem {
    QString path;
    QString title;
    bool isFolder = false;
    bool isValid() const { return !path.isEmpty(); }
};

// What the panel shows for an item, made off the main thread by the renderer: a picture, the pages
// (image files) a previewer wrote, or an HTML page with its resources; with the item's name and a
// line or two of facts. With none of the three, the panel shows the item's icon.
struct PreviewContent {
    QImage image;
    QStringList pages;
    QString htmlPath;
    // "cid:" names of the HTML page and the files that hold them.
    QMap<QString, QString> resources;
    QString title;
    QStringList details;
};

// The window that controls the panel: it provides the items (data source) and sees the keys first
// (delegate). A top-level window names its controller with the dynamic property
// PreviewPanel::controllerProperty (a QObject that implements this).
class PreviewPanelController {
public:
    virtual ~PreviewPanelController() = default;
    virtual bool acceptsPreviewPanelControl(PreviewPanel* panel) = 0;
    virtual void beginPreviewPanelControl(PreviewPanel* panel) = 0;
    virtual void endPreviewPanelControl(PreviewPanel* panel) = 0;
    virtual int numberOfPreviewItems(PreviewPanel* panel) = 0;
    virtual PreviewItem previewItemAtIndex(PreviewPanel* panel, int index) = 0;
    // true when the controller handled the key; the panel then does nothing more with it.
    virtual bool handleEvent(PreviewPanel* panel, QKeyEvent* event) = 0;
};

// The application's one preview panel: a tool window beside the windows that show files. It shows
// the current item of its controller, rendered off the main thread at panel size; each reload bumps
// a generation, so a result for an older selection is dropped. Reloads are coalesced (a held arrow
// key asks for one per row), and at most one render runs while the newest request waits.
// Escape and Space close it, after the controller had its say.
class PreviewPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* controllerProperty = "previewPanelController";
    // The side of the rendered picture, in pixels.
    static constexpr int previewSide = 480;
    // Requests closer together than this make one render.
    static constexpr double reloadDelay = 0.05;

    using Renderer = std::function<PreviewContent(const PreviewItem& item, int side)>;

    // The shared panel, made on first use; sharedPreviewPanelExists answers without making it.
    static PreviewPanel* sharedPreviewPanel();
    static bool sharedPreviewPanelExists();
    // How items become content; the default shows every item's icon and name.
    static void setRenderer(Renderer renderer);

    // Shows the panel and makes it the key window; the window of from is asked for a controller.
    void makeKeyAndOrderFront(QWidget* from);
    // Hides the panel; the controller stays until another window takes it.
    void orderOut();
    // Renders the controller's current item again (coalesced).
    void reloadData();

    PreviewPanelController* currentController() const;
    // The shown item's position among the controller's items.
    int currentPreviewItemIndex() const { return m_currentIndex; }
    void setCurrentPreviewItemIndex(int index);

    // What is on screen, for tests: the item, its picture (null for the icon) and the shown page.
    PreviewItem shownItem() const { return m_shownItem; }
    QImage shownImage() const { return m_shownImage; }
    int shownPage() const { return m_page; }
    QStringList shownPages() const { return m_shownPages; }
    bool isShowingHtml() const;
    bool isShowingIcon() const { return m_showingIcon; }
    // Renders started so far (a held arrow must not start one per row).
    int renderCount() const { return m_renderCount; }
    // The request waiting behind the running render, if any.
    bool hasWaitingRequest() const { return m_hasPending; }
    PreviewItem waitingItem() const { return m_pendingItem; }

    // Moves control to the controller of window when it accepts.
    void updateControllerForWindow(QWidget* window);

Q_SIGNALS:
    // The content of the current request is on screen.
    void previewShown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    explicit PreviewPanel(QWidget* parent = nullptr);
    ~PreviewPanel() override;
    void setController(QObject* object);
    void startReload();
    void startNextRender();
    void showContent(quint64 generation, const PreviewItem& item, const PreviewContent& content);
    void showPage(int page);
    void focusWindowChanged(QWindow* window);

    QPointer<QObject> m_controllerObject;
    PreviewPanelController* m_controller = nullptr;
    Coalescer m_reload;
    quint64 m_generation = 0;
    bool m_renderInFlight = false;
    bool m_hasPending = false;
    PreviewItem m_pendingItem;
    quint64 m_pendingGeneration = 0;
    int m_currentIndex = 0;
    int m_renderCount = 0;

    PreviewItem m_shownItem;
    QImage m_shownImage;
    QStringList m_shownPages;
    int m_page = 0;
    bool m_showingIcon = false;

    QLabel* m_picture = nullptr;
    QTextBrowser* m_html = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_details = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
};

} // namespace platform
