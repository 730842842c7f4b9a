#pragma once

// A window that plays the viewer's part for the thumbnails: a main view with a position bar at its
// bottom or top, a real read group over a folder, the thumbnails placed by the controller's rules,
// the current page followed with scrollToIndex and renewThumbnails. The viewer's requests are
// written to the output stream, one per line, as "moveAtThumbnailsTo(3)".

#include "display/displayViewerInterface.h"
#include "display/layoutConstraint.h"
#include "display/thumbnailsController.h"
#include "document/ReadItem.h"
#include "document/documentViewerInterface.h"
#include "document/readItemSourceGroup.h"
#include "ui/responderChain.h"

#include <QColor>
#include <QPalette>
#include <QResizeEvent>
#include <QTextStream>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace thumbnailswindow {

// The read group's viewer: it only hears that loading ended.
class documentSide : public QObject, public documentViewerInterface {
public:
    QList<int> completions;
    void completeMakeSourceGroup(int loadingStatus) override { completions.append(loadingStatus); }
};

class viewerSide : public QObject, public displayViewerInterface {
public:
    std::shared_ptr<readItemSourceGroup> group;
    int style = 1;
    int position = 1;
    double size = 128;
    bool rtl = false;
    QStringList calls;

    std::shared_ptr<readItemSourceGroupInterface> readGroup() const override { return group; }
    int thumbnailsStyle() const override { return style; }
    double thumbnailSize() const override { return size; }
    void setThumbnailSize(double value) override { size = value; }
    int progressBarPosition() const override { return position; }
    float progressBarHeight() const override { return 12; }
    bool isRtl() const override { return rtl; }
    bool canAccessReadGroup() const override { return group != nullptr; }
    void moveAtThumbnailsTo(qint64 index) override { note(QStringLiteral("moveAtThumbnailsTo(%1)").arg(index)); }
    void hideThumbnails(QObject*) override { note(QStringLiteral("hideThumbnails")); }
    void toggleBookmarkAtItem(const std::shared_ptr<ReadItem>& item) override
    {
        item->setIsBookmarked(!item->isBookmarked());
        note(QStringLiteral("toggleBookmark"));
    }
    QString getToggleBookmarkTitleAtIndex(qint64 index) const override
    {
        const std::shared_ptr<ReadItem> page = group ? group->itemAtIndex(index) : nullptr;
        return page && page->isBookmarked() ? QStringLiteral("Delete Bookmark") : QStringLiteral("Add Bookmark");
    }
    void revealInFinderAtIndex(qint64 index) override { note(QStringLiteral("revealInFinderAtIndex(%1)").arg(index)); }

    void note(const QString& call)
    {
        calls.append(call);
        std::fprintf(stdout, "%s\n", qPrintable(call));
        std::fflush(stdout);
    }
};

class window : public QWidget {
public:
    static constexpr int progressBarHeight = 12;

    window(int style, int position)
    {
        viewer.style = style;
        viewer.position = position;
        setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(&viewer));
        setWindowTitle(QStringLiteral("Thumbnails"));
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(90, 90, 90));
        setPalette(p);
        setAutoFillBackground(true);
        m_progressBar = new QWidget(this);
        m_progressBar->setAutoFillBackground(true);
        QPalette barPalette = m_progressBar->palette();
        barPalette.setColor(QPalette::Window, QColor(20, 20, 20));
        m_progressBar->setPalette(barPalette);
    }
    ~window() override
    {
        if (controller)
            controller->prepareClose();
        controller.reset();
        if (viewer.group)
            viewer.group->prepareRemove();
    }

    // Opens the folder and waits for its pages (false when it has none or fails).
    bool openFolder(const QString& path, const std::function<bool(const std::function<bool()>&)>& waitUntil)
    {
        viewer.group = readItemSourceGroup::initWithPaths({ path }, &document);
        viewer.group->makeSourceGroupWithEvent(0);
        if (!waitUntil([this] { return !document.completions.isEmpty(); }))
            return false;
        return document.completions.first() == 0 && viewer.group->numberOfItems() > 0;
    }

    // Shows the thumbnails over the main view, on the current page.
    void showThumbnails()
    {
        controller = std::make_unique<thumbnailsController>(viewer.style, &viewer);
        QWidget* view = controller->view();
        view->setParent(this);
        controller->setIsShownThumbnails(true);
        place();
        view->show();
        goToPage(viewer.group ? viewer.group->currentIndex() : 0);
        controller->thumbView()->setFocus();
    }

    // After a page change: the thumbnails follow and make what is displayed.
    void goToPage(qint64 index)
    {
        if (!controller)
            return;
        controller->scrollToIndex(index, std::nullopt);
        controller->renewThumbnails();
    }

    void place()
    {
        const QRectF main(QPointF(0, 0), QSizeF(size()));
        const QRectF bar = viewer.position == 0
            ? QRectF(0, 0, main.width(), progressBarHeight)
            : QRectF(0, main.height() - progressBarHeight, main.width(), progressBarHeight);
        m_progressBar->setGeometry(bar.toRect());
        if (!controller)
            return;
        const auto constraints = controller->getConstraintsForMainView(this, m_progressBar);
        if (constraints)
            controller->view()->setGeometry(layoutConstraint::frameFromConstraints(*constraints, main, bar).toRect());
    }

    viewerSide viewer;
    documentSide document;
    std::unique_ptr<thumbnailsController> controller;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    QWidget* m_progressBar = nullptr;
};

} // namespace thumbnailswindow
