/*
 * Builds a dialog with a version label above a credits browser. The constructor fills both, and
 * the panel hides itself when its window is deactivated.
 */
#include "app/aboutInfoPanelController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

aboutInfoPanelController::aboutInfoPanelController(QWidget* parent)
    : QWidget(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("aboutInfoPanelController"));
    setWindowTitle(tr("About Tavrin"));
    auto* layout = new QVBoxLayout(this);
    m_versionField = new QLabel(this);
    m_versionField->setObjectName(QStringLiteral("versionField"));
    m_versionField->setAlignment(Qt::AlignCenter);
    m_versionField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_creditsView = new QTextBrowser(this);
    m_creditsView->setObjectName(QStringLiteral("creditsView"));
    m_creditsView->setReadOnly(true);
    // With this off the browser only signals a clicked link and does not leave the credits page.
    m_creditsView->setOpenLinks(false);
    layout->addWidget(m_versionField);
    layout->addWidget(m_creditsView, 1);
    resize(360, 320);
    updateCreditsView();
    updateVersionField();
}

QString aboutInfoPanelController::versionText()
{
    // QStringLiteral works at compile time, so the build must define the macro as a quoted string;
    // the same holds for the home page.
    return tr("Version %1").arg(QStringLiteral(TAVRIN_PROJECT_VERSION));
}

QString aboutInfoPanelController::homePageUrl()
{
    return QStringLiteral(TAVRIN_HOMEPAGE_URL);
}

void aboutInfoPanelController::updateVersionField()
{
    if (m_versionField)
        m_versionField->setText(versionText() + QLatin1Char('\n') + tr("Copyright © the Tavrin authors"));
}

void aboutInfoPanelController::updateCreditsView()
{
    QFile credits(QStringLiteral(":/credits.html"));
    // If the resource cannot be opened the view keeps what it had, which is nothing on the first
    // call.
    if (credits.open(QIODevice::ReadOnly))
        m_creditsView->setHtml(QString::fromUtf8(credits.readAll()));
}

bool aboutInfoPanelController::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate)
        hide();
    // The event goes on to QWidget after hiding too, so the normal handling still takes place.
    return QWidget::event(event);
}
