#pragma once

#include <QMimeData>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTreeView>

#include <memory>
#include <optional>

class QMenu;

// What the sidebar outline asks of the pane that owns it.
class browserSideViewDelegate {
public:
    virtual ~browserSideViewDelegate() = default;
    // The outline took the keyboard focus anew (not by its window coming back).
    virtual void sideViewDidTakeFocus() = 0;
    // A mouse button went down on the outline, before the outline handles it.
    virtual void sideViewWillPress() = 0;
    // The context menu for a click on index (invalid: the empty part); null shows none. The menu is
    // the delegate's; sideViewMenuDidClose follows once it has closed and its action has run.
    virtual QMenu* sideViewMenuForIndex(const QModelIndex& index) = 0;
    virtual void sideViewMenuDidClose() = 0;
    // Drops: item is the proposed parent (invalid: the top level), childIndex the position under
    // it, -1 for a drop onto item itself. The answer is 0 none, 1 copy or 16 move.
    virtual int sideViewValidateDrop(const QMimeData* data, const QModelIndex& item, int childIndex) = 0;
    virtual bool sideViewAcceptDrop(const QMimeData* data, const QModelIndex& item, int childIndex) = 0;
    // A drag out of the outline ended with action; where the pointer was released, in global
    // coordinates, or nothing when the platform does not tell.
    virtual void sideViewDragEnded(const QMimeData* data, Qt::DropAction action, std::optional<QPoint> globalPos) = 0;
};

// The sidebar's outline. Rows are chosen on release, so that pressing a row to drag it opens
// nothing; drags carry one row and Qt never removes rows itself: every change comes from the
// shared model. Proposed drops follow the pointer: a row's middle proposes the row itself, its
// top and bottom edges the position before or after it under its parent.
class browserSideView : public QTreeView {
    Q_OBJECT
public:
    // The part of a row's height at each edge that proposes a position between rows.
    static constexpr int edgeDivisor = 4;

    struct dropProposal {
        QModelIndex item; // invalid: the top level
        int childIndex = -1;
    };

    explicit browserSideView(QWidget* parent = nullptr);
    ~browserSideView() override;

    void setSideViewDelegate(browserSideViewDelegate* delegate) { m_sideDelegate = delegate; }
    // The proposal for a drop at pos (viewport coordinates).
    dropProposal dropProposalAt(const QPoint& pos) const;
    // Where a pointer released now is, or nothing when the platform does not tell (Wayland).
    static std::optional<QPoint> releasedPointerPosition();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Starts the drag of the pressed row itself: rows are not chosen on press, and headers never.
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex& index, const QEvent* event = nullptr) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool proposeDrop(QDropEvent* event);
    // The data of the drag in progress, as read when it entered.
    const QMimeData* dragData(const QDropEvent* event);
    void setDropLine(const QRect& rect);

    browserSideViewDelegate* m_sideDelegate = nullptr;
    QPersistentModelIndex m_pressedIndex;
    QPoint m_pressPosition;
    QRect m_dropLine;
    std::unique_ptr<QMimeData> m_dragData;
    const QMimeData* m_dragDataSource = nullptr;
};
