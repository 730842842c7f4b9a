#include "viewer/introController.h"

#include "viewer/viewerController.h"

#include <QVBoxLayout>
#include <QWidget>

introController::introController(viewerController* viewer)
    : tavoOverlayViewController(viewer)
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

introController::~introController() = default;

void introController::getConstraintsForMainView(QWidget* mainView)
{
    if (!mainView)
        return;
    followMainView(mainView);
    mainViewDidResize();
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

void introController::mainViewDidResize()
{
    QWidget* own = view();
    if (own && followedMainView())
        own->setGeometry(followedMainView()->rect());
}
