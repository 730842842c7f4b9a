/*
 * Builds one reusable cell: a background widget that takes the mouse, with the drawn thumbnail and
 * a title label as its children. setItem() hands the page to the display view, which is the cell's
 * one record of it, and reload() then refreshes drawing and title from there. Opening or revealing
 * the page finds the viewer through the parent collection view, turns the page into an index in
 * the viewer's read group, and does nothing when a link of that chain is missing.
 */
#include "display/thumbnailItem.h"

#include "display/displayViewerInterface.h"
#include "display/thumbnailBackgroundView.h"
#include "display/thumbnailCollectionView.h"
#include "display/thumbnailDisplayView.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPalette>

#include <algorithm>
#include <functional>

namespace {

// The cell's context menu: title and the command it runs.
struct thumbnailMenuRow {
    const char* title;
    const char* command;
};

// The command strings are matched again in validateMenuItem() and in the triggered handler of
// makeContextMenu(), where whatever is not the bookmark command reveals the file: a new row needs
// a branch in both.
const thumbnailMenuRow thumbnailMenuRows[] = {
    { QT_TRANSLATE_NOOP("thumbnailItem", "Add Bookmark"), "toggleBookmark:" },
    { QT_TRANSLATE_NOOP("thumbnailItem", "Reveal in File Manager"), "revealInFinder:" },
};

class cellResizeFilter : public QObject {
public:
    cellResizeFilter(QObject* parent, std::function<void()> onResize)
        : QObject(parent)
        , m_onResize(std::move(onResize))
    { }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_onResize();
        return false;
    }

private:
    std::function<void()> m_onResize;
};

} // namespace

thumbnailItem::thumbnailItem(QObject* parent)
    : platform::CollectionViewItem(parent)
{
    auto* background = new thumbnailBackgroundView();
    m_background = background;
    m_displayView = new thumbnailDisplayView(background);
    m_titleField = new QLabel(background);
    QPalette palette = m_titleField->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_titleField->setPalette(palette);
    m_titleField->setAlignment(Qt::AlignCenter);
    // Lets the mouse through to the background, where the click delegate and the context menu are
    // attached.
    m_titleField->setAttribute(Qt::WA_TransparentForMouseEvents);
    background->setDelegate(this);
    background->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(background, &QWidget::customContextMenuRequested, this, &thumbnailItem::showContextMenu);
    background->installEventFilter(new cellResizeFilter(this, [this] { layoutSubviews(); }));
    setView(background);
}

thumbnailItem::~thumbnailItem()
{
    // The background may be gone already, which the QPointer shows as null; if it lives on, it
    // must not keep a delegate that is being destroyed.
    if (m_background)
        m_background->setDelegate(nullptr);
}

void thumbnailItem::layoutSubviews()
{
    if (!m_background)
        return;
    const QRect bounds = m_background->rect();
    // The title gives way in low cells: a height of 160 leaves it 16 and the thumbnail 144, while
    // 40 gives it 40 / 4 = 10 and the thumbnail 30.
    const int title = std::min(titleHeight, bounds.height() / 4);
    m_displayView->setGeometry(QRect(0, 0, bounds.width(), bounds.height() - title));
    m_titleField->setGeometry(QRect(0, bounds.height() - title, bounds.width(), title));
}

// The display view holds the page weakly, so this is null once the page is released elsewhere, as
// well as for an empty cell.
std::shared_ptr<ReadItem> thumbnailItem::item() const
{
    return m_displayView ? m_displayView->item() : nullptr;
}

void thumbnailItem::setItem(const std::shared_ptr<ReadItem>& item)
{
    m_displayView->setItem(item);
    reload();
}

bool thumbnailItem::canDraw() const
{
    const std::shared_ptr<ReadItem> page = item();
    return page && page->hasThumbImage();
}

void thumbnailItem::reload()
{
    // Must come before the display view's reload(), which takes the page's thumbnail only when
    // this flag is set.
    m_displayView->setCanDrawn(canDraw());
    m_displayView->reload();
    const std::shared_ptr<ReadItem> page = item();
    if (page && !page->title().isEmpty())
        m_titleField->setText(page->title());
}

bool thumbnailItem::isSelected() const
{
    return m_displayView->isSelected();
}

void thumbnailItem::setSelected(bool selected)
{
    if (m_displayView->isSelected() == selected)
        return;
    m_displayView->setIsSelected(selected);
    reload();
}

void thumbnailItem::prepareForReuse()
{
    // A null page makes the display view drop its held thumbnail and drawn pictures at once. No
    // repaint is asked for here; setItem() with the next page does that.
    m_displayView->setItem(nullptr);
    m_displayView->setIsSelected(false);
    m_displayView->setCanDrawn(false);
    m_titleField->clear();
    m_wasChecked = false;
}

thumbnailCollectionView* thumbnailItem::collectionView() const
{
    return qobject_cast<thumbnailCollectionView*>(parent());
}

displayViewerInterface* thumbnailItem::viewer() const
{
    thumbnailCollectionView* collection = collectionView();
    return collection ? collection->viewer() : nullptr;
}

bool thumbnailItem::respondsToClick() const
{
    // A setting of 2 leaves opening to the double click; with any other value a single click opens
    // the page too.
    return platform::UserDefaults::standard().integerForKey(QStringLiteral("thumbnailBarOpenClickCount")) != 2;
}

void thumbnailItem::click(QWidget*)
{
    openPage();
}

void thumbnailItem::doubleClick(QWidget*)
{
    openPage();
}

void thumbnailItem::openPage()
{
    const std::shared_ptr<ReadItem> page = item();
    displayViewerInterface* v = viewer();
    if (!page || !v)
        return;
    const std::shared_ptr<readItemSourceGroupInterface> group = v->readGroup();
    if (!group)
        return;
    const qint64 index = group->indexOfItem(page.get());
    // Stops a page that has no place in the group: with 10 items only 0 to 9 pass.
    if (index < 0 || index >= group->numberOfItems())
        return;
    // The same as choosing the page and pressing Return: go to it, then hide the thumbnails.
    v->moveAtThumbnailsTo(index);
}

void thumbnailItem::rightClick(QWidget*)
{
    thumbnailCollectionView* collection = collectionView();
    if (collection && index() >= 0)
        collection->setSelectionIndexPaths({ index() });
}

void thumbnailItem::toggleBookmark()
{
    const std::shared_ptr<ReadItem> page = item();
    displayViewerInterface* v = viewer();
    if (!page || !v)
        return;
    v->toggleBookmarkAtItem(page);
    // The frame's colour depends on the bookmark and is read while painting, so the cell has to be
    // repainted.
    reload();
}

void thumbnailItem::revealInFinder()
{
    const std::shared_ptr<ReadItem> page = item();
    displayViewerInterface* v = viewer();
    const std::shared_ptr<readItemSourceGroupInterface> group = v ? v->readGroup() : nullptr;
    if (!page || !group)
        return;
    const qint64 index = group->indexOfItem(page.get());
    if (index >= 0 && index < group->numberOfItems())
        v->revealInFinderAtIndex(index);
}

bool thumbnailItem::validateMenuItem(QAction* action) const
{
    const QString command = action->property("command").toString();
    displayViewerInterface* v = viewer();
    const bool canAccess = v && v->canAccessReadGroup();
    if (command == QLatin1String("toggleBookmark:")) {
        if (!canAccess)
            return false;
        const std::shared_ptr<ReadItem> page = item();
        const std::shared_ptr<readItemSourceGroupInterface> group = v->readGroup();
        if (page && group) {
            const qint64 index = group->indexOfItem(page.get());
            if (index >= 0 && index < group->numberOfItems())
                action->setText(v->getToggleBookmarkTitleAtIndex(index));
        }
        // Access alone enables the command: when the page's index is not found, just the title
        // stays as it was.
        return true;
    }
    if (command == QLatin1String("revealInFinder:"))
        return canAccess;
    return true;
}

QMenu* thumbnailItem::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    for (const thumbnailMenuRow& row : thumbnailMenuRows) {
        QAction* action = menu->addAction(tr(row.title));
        // validateMenuItem() tells the actions apart by this property, so it is set first.
        action->setProperty("command", QString::fromLatin1(row.command));
        action->setEnabled(validateMenuItem(action));
        const QString command = QString::fromLatin1(row.command);
        // With the cell as context object the connection ends with the cell, so a menu that
        // outlives it runs nothing.
        connect(action, &QAction::triggered, this, [this, command] {
            if (command == QLatin1String("toggleBookmark:"))
                toggleBookmark();
            else
                revealInFinder();
        });
    }
    return menu;
}

void thumbnailItem::showContextMenu(const QPoint& position)
{
    if (!m_background)
        return;
    QMenu* menu = makeContextMenu(m_background);
    // popup() returns while the menu is still open, so the menu has to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_background->mapToGlobal(position));
}
