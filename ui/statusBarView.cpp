/*
 * Lays out one centred label in a strip of fixed height and paints a thin rule over its top edge.
 */
#include "ui/statusBarView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>

statusBarView::statusBarView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statusBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 3, 8, 3);
    auto* field = new QLabel(this);
    field->setObjectName(QStringLiteral("infoField"));
    field->setAlignment(Qt::AlignCenter);
    // Markup in a message, such as "<b>", is shown as typed.
    field->setTextFormat(Qt::PlainText);
    layout->addWidget(field);
    m_infoField = field;
    // The 3-pixel margins above and below leave the label 18 of these 24.
    setFixedHeight(24);
}

statusBarView::~statusBarView() = default;

void statusBarView::setInfoField(QLabel* field)
{
    // Only the tracked pointer changes; the layout and both labels' parents stay as they are.
    m_infoField = field;
}

void statusBarView::hide()
{
    QWidget::hide();
}

void statusBarView::restore()
{
    QWidget::show();
}

void statusBarView::paintEvent(QPaintEvent*)
{
    // The rule along the top side, in the palette's dark grey, one pixel wide.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Dark), 1));
    painter.drawLine(0, 0, width(), 0);
}
