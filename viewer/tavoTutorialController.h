#pragma once

#include "platform/NotificationCenter.h"
#include "ui/tavoDefaultTypeWindowController.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QStackedWidget>

#include <functional>

// The tutorial window's controller: a window with an empty page controller, whose pages nothing
// fills yet. Nothing in the program opens it. When its window closes the application opens its
// default window (a viewer or a browser, by the setting "defaultWindow"). Main thread.
class tavoTutorialController : public tavoDefaultTypeWindowController {
    Q_OBJECT
public:
    // launchDefaultWindow: what closing does; null asks the installed shell to launchDefaultWindow.
    explicit tavoTutorialController(std::function<void()> launchDefaultWindow = nullptr, QObject* parent = nullptr);
    ~tavoTutorialController() override;

    void windowDidLoad() override;
    void windowWillClose();

    QStackedWidget* pageCtr() const { return m_pageCtr; }
    const QList<QImage>& tutorialImages() const { return m_tutorialImages; }

private:
    std::function<void()> m_launchDefaultWindow;
    QPointer<QStackedWidget> m_pageCtr;
    QList<QImage> m_tutorialImages;
    platform::NotificationCenter::Token m_closeObserver = 0;
};
