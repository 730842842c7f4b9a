#pragma once
// The thumbnail grid as the grid benchmarks show it: a grid controller without a content area over entries
// of a book folder, every entry with the same thumbnail, its view at a fixed size.

#include "browser/content/fileThumbIconView.h"
#include "browser/content/fileThumbViewController.h"
#include "items/FileListItem.h"
#include "items/browserControllerInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

// About 40 cells of 128 points: 6 columns of 5 rows and part of a sixth, and more rows while scrolling.
inline constexpr QSize benchThumbGridViewSize(900, 1100);

// The window as the grid reads it: thumbnails shown at 128 points.
class benchThumbGridBrowser : public browserControllerInterface {
public:
    bool displayThumbnailIcon() const override { return true; }
};

// Entries of the book folder (the first count files by name), every one with thumbnail.
inline std::shared_ptr<baseViewController::itemList> makeBenchGridItems(
    const QString& folderPath, const QImage& thumbnail, int count)
{
    auto items = std::make_shared<baseViewController::itemList>();
    items->reserve(size_t(count));
    const QDir folder(folderPath);
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    for (int i = 0; i < count && i < names.size(); ++i) {
        auto item = FileListItem::initWithPath(folder.filePath(names.at(i)), -1, false);
        item->setThumbnailIconImage(itemPicture::fromImage(thumbnail), QSizeF(128, 128));
        item->setDisplayThumbnailIcon(true);
        items->push_back(std::move(item));
    }
    return items;
}

// A grid shown with items; thumbnail requests go nowhere (every cell has its picture).
class benchThumbGrid {
public:
    explicit benchThumbGrid(const std::shared_ptr<baseViewController::itemList>& items)
        : controller(&browser, nullptr)
    {
        controller.show(items);
        view()->resize(benchThumbGridViewSize);
        view()->show();
        QCoreApplication::processEvents();
    }
    ~benchThumbGrid() { view()->hide(); }
    fileThumbIconView* view() { return controller.thumbIconView(); }

    class recording : public fileThumbViewController {
    public:
        using fileThumbViewController::fileThumbViewController;
        void show(const itemListSnapshot& items) { takeSnapshot(items); }
        void makeThumbnailWithItemWithSize(const std::shared_ptr<FileListItem>&, const QSizeF&, bool) override { }
    };
    benchThumbGridBrowser browser;
    recording controller;
};
