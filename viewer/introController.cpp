#include "viewer/introController.h"

#include "viewer/viewerController.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

introController::introController(viewerController* viewer)
    : tavoDefaultTypeViewController(viewer)
    , m_viewerCtr(viewer)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("introView"));
    // The main view paints the background and takes the input under the panel.
    view->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(20, 20, 20, 20);
    auto* message = new QLabel(view);
    message->setObjectName(QStringLiteral("introMessageField"));
    // Names of files reach this label: they are shown as typed, never as markup.
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("color: white;"));
    column->addWidget(message);
    m_messageField = message;
    setView(view);
}

introController::~introController()
{
    if (m_mainView)
        m_mainView->removeEventFilter(this);
    m_viewerCtr = nullptr;
    // The view goes with the panel, wherever it was placed.
    delete view();
}

void introController::getConstraintsForMainView(QWidget* mainView)
{
    if (!mainView)
        return;
    if (mainView != m_mainView) {
        if (m_mainView)
            m_mainView->removeEventFilter(this);
        m_mainView = mainView;
        m_mainView->installEventFilter(this);
    }
    if (QWidget* own = view())
        own->setGeometry(mainView->rect());
}

void introController::displayString(const QString& text)
{
    if (m_messageField)
        m_messageField->setText(text);
}

QString introController::string() const
{
    return m_messageField ? m_messageField->text() : QString();
}

bool introController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_mainView && event->type() == QEvent::Resize) {
        if (QWidget* own = view())
            own->setGeometry(m_mainView->rect());
    }
    return tavoDefaultTypeViewController::eventFilter(watched, event);
}
