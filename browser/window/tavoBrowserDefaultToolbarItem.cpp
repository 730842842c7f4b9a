/*
 * Turns the window controller's state into what one toolbar control shows: enabled or not, checked
 * or not, its tooltip, label and image. A refresh enters through validate(), which picks a rule by
 * the item's tag and reads the state afresh. The controller is reached through the toolbar at each
 * call, so an item follows when the toolbar is given another one. The view and the toolbar are
 * held in guarded pointers, and a refresh that finds the view or the controller gone changes
 * nothing.
 */
#include "browser/window/tavoBrowserDefaultToolbarItem.h"

#include "browser/content/contentViewController.h"
#include "browser/window/browserCodes.h"
#include "browser/window/browserController.h"
#include "browser/window/tavoBrowserToolbar.h"
#include "locations/SidebarItem.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

namespace {

// The translation context is the toolbar's name, the same one the toolbar uses for its own texts.
// A context that doesn't match the translation files would leave the English source text showing.
QString itemTr(const char* text)
{
    return QCoreApplication::translate("tavoBrowserToolbar", text);
}

// The media-only button's two images: a picture frame, filled while only media files show.
QIcon mediaOnlyIcon(bool on)
{
    QPixmap pixmap(32, 32);
    // A new QPixmap holds undefined pixels, so it has to be cleared before anything is drawn on
    // it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(60, 60, 60));
    pen.setWidthF(2.5);
    painter.setPen(pen);
    // The 2.5 wide pen reaches 1.25 beyond this frame on each side, from 2.75 to 29.25 across and
    // 5.75 to 26.25 down, which still fits the 32 by 32 pixmap.
    const QRectF frame(4, 7, 24, 18);
    if (on)
        painter.setBrush(QColor(60, 60, 60, 150));
    painter.drawRoundedRect(frame, 2, 2);
    // A mountain line inside the frame.
    painter.drawPolyline(
        QPolygonF({ QPointF(7, 22), QPointF(13, 14), QPointF(18, 19), QPointF(21, 16), QPointF(25, 22) }));
    return QIcon(pixmap);
}

} // namespace

tavoBrowserDefaultToolbarItem::tavoBrowserDefaultToolbarItem(int tag, QWidget* view, tavoBrowserToolbar* toolbar)
    : customViewToolbarItem(QStringLiteral("browserToolbarItem%1").arg(tag), toolbar)
    , m_tag(tag)
    , m_view(view)
    , m_toolbar(toolbar)
{
    setCustomView(view);
}

// Null when the toolbar is gone or has no controller; callers have to test for it.
browserController* tavoBrowserDefaultToolbarItem::browserCtr() const
{
    return m_toolbar ? m_toolbar->browserCtr() : nullptr;
}

void tavoBrowserDefaultToolbarItem::checkEnableNormalButton()
{
    browserController* controller = browserCtr();
    // Without a controller the control is disabled, not left as it was.
    if (m_view)
        m_view->setEnabled(controller && controller->currentRightPaneCateogry() == rightPaneContentArea);
}

void tavoBrowserDefaultToolbarItem::setChecked(bool on)
{
    if (auto* button = qobject_cast<QAbstractButton*>(m_view.data())) {
        // A QAbstractButton ignores setChecked() until it is checkable, and the toolbar creates
        // the Quick Look button without that. Setting the check mark emits toggled but not
        // clicked, the signal the toolbar listens to, so showing a state never runs the button's
        // command.
        button->setCheckable(true);
        button->setChecked(on);
    }
    if (m_view)
        m_view->setProperty(stateProperty, on ? 1 : 0);
}

void tavoBrowserDefaultToolbarItem::setImageName(const QString& name)
{
    // The property remembers the image in place, so that repeated refreshes redraw the icon only
    // when the name changes.
    if (!m_view || m_view->property(imageNameProperty).toString() == name)
        return;
    m_view->setProperty(imageNameProperty, name);
    if (auto* button = qobject_cast<QAbstractButton*>(m_view.data()))
        button->setIcon(mediaOnlyIcon(name == QLatin1String("displayOnlyMediaOnTemplate")));
}

void tavoBrowserDefaultToolbarItem::validate()
{
    browserController* controller = browserCtr();
    if (!controller || !m_view)
        return;
    contentViewController* content = controller->contentViewCtrl();
    const bool contentShown = controller->currentRightPaneCateogry() == rightPaneContentArea;
    switch (m_tag) {
    case backForwardTag:
        // The list is empty until the toolbar has called setSegments(); the size test keeps the
        // two at() calls within range.
        if (m_segments.size() == 2) {
            m_segments.at(0)->setEnabled(controller->canMoveBackwardHistory());
            m_segments.at(1)->setEnabled(controller->canMoveForwardHistory());
        }
        return;
    case upDownTag:
        if (m_segments.size() == 2) {
            m_segments.at(0)->setEnabled(contentShown && content && content->canMoveUpperPath());
            m_segments.at(1)->setEnabled(contentShown && content && content->currentViewSelectedItemIsFolder());
        }
        return;
    case generalTag:
        m_view->setEnabled(contentShown && content && !content->isProgressContentsSetting());
        if (m_toolbar && m_toolbar->sortMenu()) {
            // The pull-down's first entry is its face: entry i + 1 is order i.
            const QList<QAction*> entries = m_toolbar->sortMenu()->actions();
            // The loop starts at 1 to leave the face alone. With order 2 in force, entry 3 gets
            // the check mark because 3 - 1 is 2, and the others lose theirs. setChecked() doesn't
            // emit triggered, which is what the toolbar connects to changeSortOrder().
            for (qsizetype i = 1; i < entries.size(); ++i)
                entries.at(i)->setChecked(i - 1 == controller->fileSortOrder());
        }
        return;
    case searchFieldTag:
        controller->validateSearchField();
        // Only a null label keeps the present one; a label that is empty but not null replaces it.
        m_label = controller->searchFieldLabel().isNull() ? m_label : controller->searchFieldLabel();
        return;
    case quickLookTag:
        // Stricter than the normal rule: the content view must also have the focus, and its root
        // must not be of the FTP type.
        m_view->setEnabled(
            contentShown && content && content->isFirstResponder() && content->rootNetworkType() != sidebarFtp);
        m_view->setToolTip(controller->isQuickLook() ? itemTr("Hide quicklook panel") : itemTr("Show quicklook panel"));
        setChecked(controller->isQuickLook());
        return;
    case thumbnailIconTag: {
        checkEnableNormalButton();
        // This option is read from the shared user defaults, while the other buttons ask the
        // controller for theirs.
        const bool on = platform::UserDefaults::standard().boolForKey(QStringLiteral("displayThumbnailFromQuickLook"));
        m_view->setToolTip(
            on ? itemTr("Switch to display icon as normal file icon") : itemTr("Switch to display icon as thumbnail"));
        setChecked(on);
        return;
    }
    case shortNameTag: {
        checkEnableNormalButton();
        const bool on = controller->displayShortName();
        // The text names the present state and the tooltip what a click would change it to. Label
        // and button text are set together so that they agree.
        m_label = on ? itemTr("Short Name") : itemTr("Full Name");
        if (auto* button = qobject_cast<QAbstractButton*>(m_view.data()))
            button->setText(m_label);
        m_view->setToolTip(on ? itemTr("Switch to display full file name")
                              : itemTr("Switch to display short file name except category and writer"));
        setChecked(on);
        return;
    }
    case folderIsTopTag: {
        checkEnableNormalButton();
        const bool on = controller->folderIsTop();
        m_view->setToolTip(on ? itemTr("Switch off to align folders with other files")
                              : itemTr("Swith on to align folders to top position"));
        setChecked(on);
        return;
    }
    case onlyMediaTag: {
        checkEnableNormalButton();
        const bool on = controller->displayOnlyMediaFile();
        // The image name has to be set from the same value as the check mark below, or the filled
        // picture and the pressed state would disagree.
        setImageName(on ? QStringLiteral("displayOnlyMediaOnTemplate") : QStringLiteral("displayOnlyMediaOffTemplate"));
        m_view->setToolTip(on ? itemTr("Switch to display all files")
                              : itemTr("Switch on to display only image, archive, movie files"));
        setChecked(on);
        return;
    }
    case folderSizeTag: {
        checkEnableNormalButton();
        const bool on = controller->showFolderSize();
        m_view->setToolTip(
            on ? itemTr("Don't calculate folder size") : itemTr("Calculate and show entire folder size"));
        setChecked(on);
        return;
    }
    case otherTag:
        checkEnableNormalButton();
        if (auto* slider = qobject_cast<QSlider*>(m_view.data())) {
            // The grid's size control shows only with the grid.
            setVisible(controller->isDisplayThumbnailResizer());
            // During a drag the handle belongs to the user, and writing the option's value back
            // could pull it away from the pointer. Once the slider is released, the next refresh
            // brings it in line again.
            if (!slider->isSliderDown()) {
                // Following the option is not a user's change of it.
                const QSignalBlocker quiet(slider);
                slider->setValue(controller->thumbnailIconSize());
            }
        }
        return;
    default:
        return;
    }
}
