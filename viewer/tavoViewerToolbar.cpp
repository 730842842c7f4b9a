#include "viewer/tavoViewerToolbar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

struct segmentEntry {
    int tag;
    const char* iconName;
    const char* text; // shown when the theme has no icon
    const char* toolTip;
};

struct itemEntry {
    int tag;
    const char* label;
    segmentEntry segments[2];
};

// The page-moving items, labelled and tooltipped for left-to-right reading.
const itemEntry items[] = {
    { tavoViewerToolbar::prevNextItemTag, "Prev/Next",
        { { 110, "go-previous", "<", "Move to previous page" }, { 111, "go-next", ">", "Move to next page" } } },
    { tavoViewerToolbar::skipItemTag, "Skip Prev/Next",
        { { 112, "media-seek-backward", "<<", "Skipping back pages" },
            { 113, "media-seek-forward", ">>", "Skipping next pages" } } },
    { tavoViewerToolbar::shiftItemTag, "Shift Prev/Next",
        { { 114, "go-previous", "-1", "Shift 1 page to back" }, { 115, "go-next", "+1", "Shift 1 page to next" } } },
    { tavoViewerToolbar::subFileItemTag, "Prev/Next Sub-File",
        { { 118, "go-up", "|<", "" }, { 119, "go-down", ">|", "" } } },
    { tavoViewerToolbar::fileItemTag, "Prev/Next File",
        { { 116, "go-first", "[<", "" }, { 117, "go-last", ">]", "" } } },
};

} // namespace

tavoViewerToolbar::tavoViewerToolbar(QWidget* parent)
    : QToolBar(parent)
{
    setObjectName(QStringLiteral("tavoViewerToolbar"));
    setMovable(false);
    for (const itemEntry& item : items) {
        auto* holder = new QWidget(this);
        holder->setProperty("tag", item.tag);
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(2, 0, 2, 0);
        column->setSpacing(0);
        auto* row = new QHBoxLayout();
        row->setSpacing(0);
        for (const segmentEntry& segment : item.segments) {
            auto* button = new QToolButton(holder);
            button->setObjectName(QStringLiteral("segment%1").arg(segment.tag));
            button->setProperty("tag", segment.tag);
            const QIcon icon = QIcon::fromTheme(QString::fromLatin1(segment.iconName));
            if (icon.isNull()) {
                button->setText(QString::fromLatin1(segment.text));
                button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            } else {
                button->setIcon(icon);
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            }
            if (*segment.toolTip)
                button->setToolTip(tr(segment.toolTip));
            const int itemTag = item.tag;
            connect(button, &QToolButton::clicked, this,
                [this, button, itemTag] { Q_EMIT segmentPushed(button, itemTag); });
            row->addWidget(button);
            m_buttons.append(button);
        }
        column->addLayout(row);
        auto* label = new QLabel(tr(item.label), holder);
        label->setAlignment(Qt::AlignCenter);
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        label->setFont(small);
        column->addWidget(label);
        m_labels.append({ item.tag, label->text() });
        addWidget(holder);
    }
}

QToolButton* tavoViewerToolbar::segmentButton(int segmentTag) const
{
    for (QToolButton* button : m_buttons) {
        if (button->property("tag").toInt() == segmentTag)
            return button;
    }
    return nullptr;
}

QString tavoViewerToolbar::itemLabel(int itemTag) const
{
    for (const auto& entry : m_labels) {
        if (entry.first == itemTag)
            return entry.second;
    }
    return QString();
}
