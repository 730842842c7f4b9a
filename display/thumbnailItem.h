#pragma once

#include "display/thumbnailBackgroundView.h"
#include "display/thumbnailDisplayView.h"
#include "platform/desktop/CollectionViewItem.h"
#include "ui/tavoClickEventView.h"

#include <QLabel>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class ReadItem;
class displayViewerInterface;
class thumbnailCollectionView;

// One page in the thumbnail bar or grid: its thumbnail, its title in white below it, its selection
// and bookmark state. A click (or a double click, as the user chose) goes to the page; the context menu toggles the page's bookmark
// and shows its file.
class thumbnailItem : public platform::CollectionViewItem, public clickEventViewDelegate {
    Q_OBJECT
public:
    static constexpr int titleHeight = 16;

    explicit thumbnailItem(QObject* parent = nullptr);
    ~thumbnailItem() override;

    std::shared_ptr<ReadItem> item() const;
    void setItem(const std::shared_ptr<ReadItem>& item);
    QLabel* titleField() const { return m_titleField; }
    thumbnailDisplayView* thumbDisplayView() const { return m_displayView; }
    void reload();
    bool canDraw() const;
    void setSelected(bool selected);
    bool isSelected() const;
    bool wasChecked() const { return m_wasChecked; }
    void setWasChecked(bool checked) { m_wasChecked = checked; }

    // The context menu's commands.
    void toggleBookmark();
    void revealInFinder();
    // Enables the command (its action's "command" property) and titles the bookmark command.
    bool validateMenuItem(QAction* action) const;
    // The context menu with its commands, validated.
    QMenu* makeContextMenu(QWidget* parent);

    // clickEventViewDelegate: one click or two open the page, as "thumbnailBarOpenClickCount" says.
    bool respondsToClick() const override;
    void click(QWidget* sender) override;
    bool respondsToDoubleClick() const override { return true; }
    bool respondsToRightClick() const override { return true; }
    void doubleClick(QWidget* sender) override;
    void rightClick(QWidget* sender) override;

    void prepareForReuse() override;

private:
    // Goes to the page, then hides the thumbnails.
    void openPage();
    thumbnailCollectionView* collectionView() const;
    displayViewerInterface* viewer() const;
    void layoutSubviews();
    void showContextMenu(const QPoint& position);

    QPointer<thumbnailBackgroundView> m_background;
    QPointer<thumbnailDisplayView> m_displayView;
    QPointer<QLabel> m_titleField;
    bool m_wasChecked = false;
};
