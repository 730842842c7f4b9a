#pragma once

#include "ui/tavoDefaultTypeWindow.h"

// The tutorial's window: the base window, placed the first time like the preferences window.
class tavoTutorialWindow : public tavoDefaultTypeWindow {
    Q_OBJECT
public:
    explicit tavoTutorialWindow(QWidget* parent = nullptr);
};
