#include "viewer/tavoViewerToolbar.h"

#include "items/tavoSortDescriptor.h"
#include "ui/tavoSortOrderMenu.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QList>
#include <QMenu>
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
    QList<segmentEntry> segments;
};

// The page-moving items, labelled and tooltipped for left-to-right reading.
const QList<itemEntry> items = {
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
    { tavoViewerToolbar::rotateItemTag, "Rotate",
        { { 140, "object-rotate-left", "↺", "Rotate counter-clockwise" },
            { 141, "object-rotate-right", "↻", "Rotate clockwise" } } },
    { tavoViewerToolbar::flipItemTag, "Flip",
        { { 130, "object-flip-horizontal", "↔", "Flip horizontal" },
            { 131, "object-flip-vertical", "↕", "Flip vertical" } } },
    { tavoViewerToolbar::animationItemTag, "Animation",
        { { 300, "media-skip-backward", "|<", "Back frame" }, { 301, "media-playback-start", "▶", "Play/Pause" },
            { 302, "media-skip-forward", ">|", "Next frame" } } },
    { tavoViewerToolbar::scalingItemTag, "Scaling",
        { { 190, "zoom-fit-best", "Win", "Fit to window" }, { 191, "zoom-fit-width", "Wid", "Fit to width" },
            { 192, "zoom-original", "1:1", "Actual size" },
            { 193, "view-list-details", "Cont", "Continuous scroll" } } },
    { tavoViewerToolbar::zoomItemTag, "Zoom",
        { { 195, "zoom-in", "+", "Zoom in" }, { 196, "zoom-out", "-", "Zoom out" } } },
    { tavoViewerToolbar::effectsItemTag, "Effects",
        { { tavoViewerToolbar::effectsSegmentTag, "applications-graphics", "FX", "Show or hide the effects panel" } } },
};

} // namespace

tavoViewerToolbar::tavoViewerToolbar(QWidget* parent)
    : tavoToolbar(parent)
{
    setObjectName(QStringLiteral("tavoViewerToolbar"));
    setMovable(false);
    // The effects item closes the row, after the address box.
    QWidget* closingHolder = nullptr;
    for (const itemEntry& item : items) {
        auto* holder = new QWidget(this);
        holder->setProperty("tag", item.tag);
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(2, 0, 2, 0);
        column->setSpacing(0);
        auto* row = new QHBoxLayout();
        row->setSpacing(0);
        for (const segmentEntry& segment : item.segments) {
            if (segment.tag == 0)
                continue;
            auto* button = new QToolButton(holder);
            button->setObjectName(QStringLiteral("segment%1").arg(segment.tag));
            button->setProperty("tag", segment.tag);
            const QIcon icon = QIcon::fromTheme(QString::fromLatin1(segment.iconName));
            if (icon.isNull()) {
                button->setText(QString::fromUtf8(segment.text));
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
            if (item.tag == scalingItemTag) {
                if (!m_scalingGroup) {
                    m_scalingGroup = new QButtonGroup(this);
                    m_scalingGroup->setExclusive(true);
                }
                button->setCheckable(true);
                m_scalingGroup->addButton(button, segment.tag - 190);
            }
            // On while the effects panel is shown; the viewer sets it.
            if (item.tag == effectsItemTag)
                button->setCheckable(true);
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
        if (item.tag == effectsItemTag)
            closingHolder = holder;
        else
            addWidget(holder);
    }

    // The sort pull-down: the same entries as the browser's, its first item the button's face.
    m_sortOrderMenu = new QMenu(this);
    m_sortOrderMenu->setProperty(sortPullDownProperty, true);
    tavoSortOrderMenu::setSortOrderMenu(m_sortOrderMenu, tavoSortOrderMenu::pullDownCategory);
    connect(m_sortOrderMenu, &QMenu::triggered, this, [this](QAction* chosen) { Q_EMIT sortOrderChosen(chosen); });
    auto* sortButton = new QToolButton(this);
    sortButton->setObjectName(QStringLiteral("sortOrderPullDown"));
    sortButton->setMenu(m_sortOrderMenu);
    sortButton->setPopupMode(QToolButton::InstantPopup);
    const QIcon sortIcon = QIcon::fromTheme(QStringLiteral("view-sort"));
    if (sortIcon.isNull())
        sortButton->setText(tr("Sort"));
    else
        sortButton->setIcon(sortIcon);
    sortButton->setToolTip(tr("Sort Order"));
    addWidget(sortButton);
    if (closingHolder)
        m_closingItems = addWidget(closingHolder);
}

void tavoViewerToolbar::addStretchingWidget(QWidget* widget)
{
    if (m_closingItems)
        insertWidget(m_closingItems, widget);
    else
        addWidget(widget);
}

void tavoViewerToolbar::setScalingOptionButton(qint64 option)
{
    if (!m_scalingGroup)
        return;
    QAbstractButton* button = option >= 0 && option <= 3 ? m_scalingGroup->button(static_cast<int>(option)) : nullptr;
    if (button) {
        button->setChecked(true);
        return;
    }
    // No button stands for free zoom: none stays checked.
    m_scalingGroup->setExclusive(false);
    for (QAbstractButton* each : m_scalingGroup->buttons())
        each->setChecked(false);
    m_scalingGroup->setExclusive(true);
}

void tavoViewerToolbar::setEffectsPanelShown(bool shown)
{
    if (QToolButton* button = segmentButton(effectsSegmentTag))
        button->setChecked(shown);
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
