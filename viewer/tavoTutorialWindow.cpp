/*
 * Applies the base window's initial positioning under the name "TutorialWindow".
 */
#include "viewer/tavoTutorialWindow.h"

tavoTutorialWindow::tavoTutorialWindow(QWidget* parent)
    : tavoDefaultTypeWindow(parent)
{
    initialPositioning(QStringLiteral("TutorialWindow"));
}
