/*
 * Shows the item a controller picks as an HTML page, paged pictures, one picture or an icon. A
 * request goes from reloadData through the coalescer to startReload, which reads the item and
 * gives it a new generation, then to startNextRender, which runs the renderer on the thread pool
 * and queues the result back to showContent. The worker gets copies, and the panel's fields change
 * on the main thread. Raising m_generation makes a running render's result stale, and m_hasPending
 * marks the single request that waits behind it.
 */
#include "platform/desktop/PreviewPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTextBrowser>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

// Becomes null by itself when the panel is deleted, so the next sharedPreviewPanel call makes a
// new one.
QPointer<PreviewPanel>& sharedPreviewPanelSlot()
{
    static QPointer<PreviewPanel> panel;
    return panel;
}

std::mutex& previewRendererMutex()
{
    static std::mutex mutex;
    return mutex;
}

PreviewPanel::Renderer& previewRendererSlot()
{
    static PreviewPanel::Renderer renderer;
    return renderer;
}

// Returns a copy, so the lock is not held while a render runs and a new renderer only affects
// renders started later.
PreviewPanel::Renderer currentPreviewRenderer()
{
    std::lock_guard lock(previewRendererMutex());
    return previewRendererSlot();
}

// The HTML page's "cid:" resources (pictures, the style sheet) come from the files the previewer wrote
// beside it.
class previewHtmlView : public QTextBrowser {
public:
    static constexpr qint64 largestResourceBytes = 16 * 1024 * 1024;
    using QTextBrowser::QTextBrowser;
    QMap<QString, QString> resources;

    QVariant loadResource(int type, const QUrl& name) override
    {
        // For cid:logo the path is logo, the key into resources; an unknown name gives an empty
        // file name and is refused below.
        if (name.scheme() == QLatin1String("cid")) {
            // The page's pictures and its style sheet alike: the document reads either from bytes.
            QFile file(resources.value(name.path()));
            if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > largestResourceBytes)
                return QVariant();
            return QVariant(file.readAll());
        }
        // Nothing outside the page's own resources is loaded.
        if (name.isLocalFile() || name.isRelative())
            return QTextBrowser::loadResource(type, name);
        return QVariant();
    }
};

} // namespace

PreviewPanel* PreviewPanel::sharedPreviewPanel()
{
    QPointer<PreviewPanel>& slot = sharedPreviewPanelSlot();
    if (!slot) {
        slot = new PreviewPanel();
        // A widget has to be gone before the application object is.
        if (qApp)
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, slot.data(), &QObject::deleteLater);
    }
    return slot;
}

bool PreviewPanel::sharedPreviewPanelExists()
{
    return !sharedPreviewPanelSlot().isNull();
}

void PreviewPanel::setRenderer(Renderer renderer)
{
    std::lock_guard lock(previewRendererMutex());
    previewRendererSlot() = std::move(renderer);
}

PreviewPanel::PreviewPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool)
    , m_reload([this] { startReload(); }, reloadDelay)
{
    setObjectName(QStringLiteral("previewPanel"));
    setWindowTitle(tr("Quick Look"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("previewPicture"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumSize(previewSide, previewSide);
    layout->addWidget(m_picture, 1);
    auto* html = new previewHtmlView(this);
    html->setObjectName(QStringLiteral("previewList"));
    html->setOpenLinks(false);
    // Neither this view nor the page buttons take the focus, so keys keep reaching the panel's own
    // handlers.
    html->setFocusPolicy(Qt::NoFocus);
    html->hide();
    m_html = html;
    layout->addWidget(m_html, 1);
    auto* pages = new QHBoxLayout();
    m_previous = new QToolButton(this);
    m_previous->setArrowType(Qt::LeftArrow);
    m_previous->setFocusPolicy(Qt::NoFocus);
    m_next = new QToolButton(this);
    m_next->setArrowType(Qt::RightArrow);
    m_next->setFocusPolicy(Qt::NoFocus);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    pages->addWidget(m_previous);
    pages->addWidget(m_title, 1);
    pages->addWidget(m_next);
    layout->addLayout(pages);
    m_details = new QLabel(this);
    m_details->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_details);
    connect(m_previous, &QToolButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { showPage(m_page + 1); });
    m_previous->hide();
    m_next->hide();
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &PreviewPanel::focusWindowChanged);
}

// Cancels the delayed reload before letting the controller go; a render that finishes later finds
// its guard null and drops the result.
PreviewPanel::~PreviewPanel()
{
    m_reload.cancel();
    setController(nullptr);
}

// The controller interface is no QObject and cannot be tracked itself, so m_controllerObject,
// which turns null when the object dies, tells whether m_controller may still be used.
PreviewPanelController* PreviewPanel::currentController() const
{
    return m_controllerObject ? m_controller : nullptr;
}

// An object that does not implement the interface counts as null, which releases control. The
// previous controller hears of the end while it is still current; the fields change before the new
// one hears of the beginning, so currentController() already answers with it there.
void PreviewPanel::setController(QObject* object)
{
    PreviewPanelController* next = object ? dynamic_cast<PreviewPanelController*>(object) : nullptr;
    if (next && next == currentController())
        return;
    if (PreviewPanelController* previous = currentController())
        previous->endPreviewPanelControl(this);
    m_controllerObject = next ? object : nullptr;
    m_controller = next;
    if (next)
        next->beginPreviewPanelControl(this);
}

// Any widget will do, since the property is read from its top-level window. A window without a
// willing controller leaves the present one in charge, and a window whose controller is already
// current causes no reload.
void PreviewPanel::updateControllerForWindow(QWidget* window)
{
    if (!window || window == this)
        return;
    QObject* object = window->window()->property(controllerProperty).value<QObject*>();
    auto* candidate = object ? dynamic_cast<PreviewPanelController*>(object) : nullptr;
    if (!candidate || !candidate->acceptsPreviewPanelControl(this))
        return;
    if (candidate != currentController()) {
        setController(object);
        m_currentIndex = 0;
        reloadData();
    }
}

// Finds the widget behind the focused native window. Focus on the panel itself, or on no window of
// the program, leaves control where it is.
void PreviewPanel::focusWindowChanged(QWindow* window)
{
    if (!window || !isVisible())
        return;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != this && top->windowHandle() == window) {
            updateControllerForWindow(top);
            return;
        }
    }
}

void PreviewPanel::makeKeyAndOrderFront(QWidget* from)
{
    if (from)
        updateControllerForWindow(from->window());
    if (!isVisible()) {
        // Beside the window it previews for, kept on that window's screen: a window as wide as the
        // screen would otherwise push the panel past its edge, out of sight.
        if (from && from->window()) {
            const QWidget* owner = from->window();
            QPoint place = owner->frameGeometry().topRight() + QPoint(8, 0);
            if (const QScreen* screen = owner->screen()) {
                const QRect area = screen->availableGeometry();
                const QSize size = frameGeometry().size().expandedTo(sizeHint());
                // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to
                // 1919, a panel 500 wide wanted at 1927 goes to 1420. The outer max wins for a
                // panel larger than the screen, keeping its top left corner in view.
                place.setX(std::max(area.left(), std::min(place.x(), area.right() + 1 - size.width())));
                place.setY(std::max(area.top(), std::min(place.y(), area.bottom() + 1 - size.height())));
            }
            move(place);
        }
        show();
    }
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    reloadData();
}

void PreviewPanel::orderOut()
{
    m_reload.cancel();
    // Makes the result of a running or waiting render stale, so it cannot change the panel after
    // it is hidden.
    ++m_generation;
    hide();
}

void PreviewPanel::closeEvent(QCloseEvent* event)
{
    m_reload.cancel();
    ++m_generation;
    QWidget::closeEvent(event);
}

void PreviewPanel::reloadData()
{
    m_reload.restart();
}

// The upper bound is not checked here: startReload turns an index at or past the item count into
// 0.
void PreviewPanel::setCurrentPreviewItemIndex(int index)
{
    if (index == m_currentIndex)
        return;
    m_currentIndex = index;
    reloadData();
}

// The item is read when the delay ends, not when the reload was asked for, so the last index set
// wins. A controller with no items is still asked for index 0 and has to answer with an invalid
// item.
void PreviewPanel::startReload()
{
    PreviewPanelController* controller = currentController();
    PreviewItem item;
    if (controller) {
        const int count = controller->numberOfPreviewItems(this);
        if (m_currentIndex >= count)
            m_currentIndex = 0;
        item = controller->previewItemAtIndex(this, m_currentIndex);
    }
    m_pendingItem = item;
    // Overwrites a request that is still waiting: if 5 and 6 arrive while 4 renders, the result of
    // 4 is dropped, 5 is never rendered and 6 starts next.
    m_pendingGeneration = ++m_generation;
    m_hasPending = true;
    if (!m_renderInFlight)
        startNextRender();
}

void PreviewPanel::startNextRender()
{
    if (!m_hasPending)
        return;
    m_hasPending = false;
    const PreviewItem item = m_pendingItem;
    const quint64 generation = m_pendingGeneration;
    // An empty item needs no renderer and clears the panel at once.
    if (!item.isValid()) {
        showContent(generation, item, PreviewContent());
        return;
    }
    m_renderInFlight = true;
    ++m_renderCount;
    QPointer<PreviewPanel> guard(this);
    const Renderer renderer = currentPreviewRenderer();
    QThreadPool::globalInstance()->start([guard, renderer, item, generation] {
        PreviewContent content;
        if (renderer)
            content = renderer(item, previewSide);
        if (content.title.isEmpty())
            content.title = item.title;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, item, generation, content] {
                if (!guard)
                    return;
                // Cleared for stale results too, or no later request would start; it comes before
                // startNextRender, which may set it again.
                guard->m_renderInFlight = false;
                guard->showContent(generation, item, content);
                guard->startNextRender();
            },
            Qt::QueuedConnection);
    });
}

void PreviewPanel::showContent(quint64 generation, const PreviewItem& item, const PreviewContent& content)
{
    // A result for an older request is dropped; the newest is on its way.
    if (generation != m_generation)
        return;
    m_shownItem = item;
    m_shownImage = QImage();
    m_shownPages = content.pages;
    m_page = 0;
    m_showingIcon = false;
    m_title->setText(content.title);
    m_details->setText(content.details.join(QLatin1Char('\n')));
    m_html->hide();
    m_picture->show();
    m_previous->hide();
    m_next->hide();
    if (!content.htmlPath.isEmpty()) {
        auto* html = static_cast<previewHtmlView*>(m_html);
        // Has to precede setSource, which loads the page and asks loadResource for these names.
        html->resources = content.resources;
        html->setSource(QUrl::fromLocalFile(content.htmlPath));
        m_picture->hide();
        m_html->show();
    } else if (!content.pages.isEmpty()) {
        showPage(0);
    } else if (!content.image.isNull()) {
        m_shownImage = content.image;
        m_picture->setPixmap(QPixmap::fromImage(content.image));
    } else if (item.isValid()) {
        m_showingIcon = true;
        static QFileIconProvider icons;
        const QIcon icon = icons.icon(QFileInfo(item.path));
        m_picture->setPixmap(icon.pixmap(128, 128));
    } else {
        m_picture->clear();
    }
    Q_EMIT previewShown();
}

void PreviewPanel::showPage(int page)
{
    // The page buttons pass m_page - 1 or + 1 unchecked and rely on this.
    if (page < 0 || page >= m_shownPages.size())
        return;
    m_page = page;
    // Each page is read from its file when turned to; an unreadable one leaves the picture empty.
    QImage image(m_shownPages.at(page));
    // Only shrinks: 960 by 1200 becomes 384 by 480, while smaller pages keep their size.
    if (!image.isNull() && (image.width() > previewSide || image.height() > previewSide))
        image = image.scaled(previewSide, previewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_shownImage = image;
    m_picture->setPixmap(QPixmap::fromImage(image));
    const bool several = m_shownPages.size() > 1;
    m_previous->setVisible(several);
    m_next->setVisible(several);
    m_previous->setEnabled(page > 0);
    m_next->setEnabled(page + 1 < m_shownPages.size());
}

// Asks for the view's own hidden flag, not its visibility, so the answer holds while the whole
// panel is hidden.
bool PreviewPanel::isShowingHtml() const
{
    return m_html && !m_html->isHidden();
}

void PreviewPanel::keyPressEvent(QKeyEvent* event)
{
    if (PreviewPanelController* controller = currentController()) {
        if (controller->handleEvent(this, event)) {
            event->accept();
            return;
        }
    }
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) && event->modifiers() == Qt::NoModifier) {
        orderOut();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The controller sees releases as well, but the panel's own closing keys act on the press alone.
void PreviewPanel::keyReleaseEvent(QKeyEvent* event)
{
    if (PreviewPanelController* controller = currentController()) {
        if (controller->handleEvent(this, event)) {
            event->accept();
            return;
        }
    }
    QWidget::keyReleaseEvent(event);
}

} // namespace platform
