/*
 * Shows a colour on a button and edits it through a colour dialog that stays open beside the
 * running event loop. Picks and cancellation both pass through setColor, so listeners hear of each
 * real change, including the return to the old colour.
 */
#include "app/preferences/colorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QPointer>

colorWell::colorWell(QWidget* parent)
    : QPushButton(parent)
{
    setFixedSize(44, 24);
    connect(this, &QPushButton::clicked, this, &colorWell::chooseColor);
}

void colorWell::setColor(const QColor& color)
{
    // An equal colour stops here, so a listener that sets the same colour again causes no signal
    // loop.
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged(color);
}

void colorWell::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(m_color);
    painter.drawRect(rect().adjusted(6, 5, -7, -6));
}

void colorWell::chooseColor()
{
    // Every colour picked while the chooser is open applies at once, as a well does.
    auto* dialog = new QColorDialog(m_color, window());
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<colorWell> self(this);
    connect(dialog, &QColorDialog::currentColorChanged, this, [self](const QColor& color) {
        if (self)
            self->setColor(color);
    });
    // Cancel puts back the colour the well had.
    connect(dialog, &QColorDialog::rejected, this, [self, original = m_color] {
        if (self)
            self->setColor(original);
    });
    // open returns at once, so the dialog lives on the heap and deletes itself when closed.
    dialog->open();
}
