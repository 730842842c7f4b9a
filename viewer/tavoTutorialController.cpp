/*
 * Sets up the tutorial window with an empty page stack and, once that window announces its
 * closing, hands over to the default window. The constructor supplies the window, windowDidLoad
 * fills it and subscribes to its close notification, and windowWillClose runs the given callback
 * or else asks the shared shell.
 */
#include "viewer/tavoTutorialController.h"

#include "platform/desktop/WindowOrder.h"
#include "ui/shellServices.h"
#include "viewer/tavoTutorialWindow.h"

#include <QMetaObject>
#include <QStackedWidget>

tavoTutorialController::tavoTutorialController(std::function<void()> launchDefaultWindow, QObject* parent)
    : tavoDefaultTypeWindowController(parent)
    , m_launchDefaultWindow(std::move(launchDefaultWindow))
{
    setWindow(new tavoTutorialWindow);
}

tavoTutorialController::~tavoTutorialController()
{
    // The observer's lambda captures this, so it must not outlast the controller.
    platform::NotificationCenter::defaultCenter().removeObserver(m_closeObserver);
}

void tavoTutorialController::windowDidLoad()
{
    tavoDefaultTypeWindowController::windowDidLoad();
    tavoDefaultTypeWindow* own = window();
    if (!own)
        return;
    // The title is hidden: the pages say what they show.
    own->setWindowTitle(QString());
    auto* pages = new QStackedWidget(own);
    pages->setObjectName(QStringLiteral("pageCtr"));
    own->setCentralWidget(pages);
    m_pageCtr = pages;
    // Dropping the earlier observer first keeps a repeated load from launching the default window
    // twice on one close.
    platform::NotificationCenter::defaultCenter().removeObserver(m_closeObserver);
    m_closeObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(platform::windowWillCloseNotification), static_cast<QWidget*>(own),
        [this](const platform::Notification&) { windowWillClose(); });
}

void tavoTutorialController::windowWillClose()
{
    if (m_launchDefaultWindow) {
        m_launchDefaultWindow();
        return;
    }
    if (shellServices* shell = shellServices::shared())
        QMetaObject::invokeMethod(shell, "launchDefaultWindow", Qt::DirectConnection);
}
