/*
 * Sets up an empty, resizable tool window with a title and a starting size.
 */
#include "app/standInPanel.h"

standInPanel::standInPanel(const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setWindowTitle(title);
    resize(260, 180);
}
