#pragma once
// The continuous strip in benchmarks: a 1,000-page webtoon of 800 × 12,000 JPEGs hard-linked to eight
// generated files, a strip of decoded pages in a 1280 × 800 window, and the figures other strip goals
// are measured against: a 40-point scroll step with its repaint, a repaint of the whole view, and a
// layout pass.

#include "display/displayViewerInterface.h"
#include "display/tavoCollectionFlow.h"
#include "display/tavoCollectionScrollView.h"
#include "display/tavoFlowViewController.h"
#include "document/ReadItem.h"
#include "document/readItemSourceGroupInterface.h"
#include "platform/CollectionLayoutContext.h"
#include "ui/responderChain.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTemporaryDir>
#include <QVariant>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <unistd.h>
#include <vector>

namespace benchStrip {

inline constexpr QSize windowSize(1280, 800);
inline constexpr QSize pageSize(800, 12000);
inline constexpr int distinctPages = 8;
inline constexpr int folderPages = 1000;
inline constexpr double scrollStep = 40;

// A document of pages in memory.
class memoryGroup : public readItemSourceGroupInterface {
public:
    std::vector<std::shared_ptr<ReadItem>> pages;
    qint64 current = 0;
    int event = 0;
    bool sourceGroupHasPath(const QString&) const override { return false; }
    bool isProgressLoading() const override { return false; }
    qint64 numberOfItems() const override { return qint64(pages.size()); }
    qint64 currentIndex() const override { return current; }
    std::shared_ptr<readItemSourceInterface> itemSourceAtIndex(qint64) const override { return nullptr; }
    void setCurrentIndex(qint64 index) override { current = index; }
    std::shared_ptr<ReadItem> itemAtIndex(qint64 index) const override
    {
        return index >= 0 && index < numberOfItems() ? pages[size_t(index)] : nullptr;
    }
    void setCurrentEvent(int e) override { event = e; }
    int currentEvent() const override { return event; }
};

// A viewer in the strip's mode over any document.
class stripViewer : public QObject, public displayViewerInterface {
public:
    std::shared_ptr<readItemSourceGroupInterface> document;
    int scalingOption() const override { return 3; }
    int interpolation() const override { return 3; }
    std::shared_ptr<readItemSourceGroupInterface> readGroup() const override { return document; }
};

// The webtoon's folder: eight distinct pages, the thousand files hard links to them.
struct webtoon {
    QTemporaryDir folder;
    QStringList files;
    std::vector<QImage> decoded;

    webtoon()
    {
        for (int i = 0; i < distinctPages; ++i) {
            QImage page(pageSize, QImage::Format_RGB32);
            page.fill(QColor::fromHsv(i * 45, 120, 230));
            QPainter p(&page);
            for (int y = 0; y < pageSize.height(); y += 300)
                p.fillRect(
                    QRect(40, y + 40, pageSize.width() - 80, 200), QColor::fromHsv((i * 45 + y) % 360, 200, 120));
            p.end();
            const QString path = folder.filePath(QStringLiteral("source%1.jpg").arg(i));
            page.save(path, "JPEG", 85);
            decoded.push_back(QImage(path).convertToFormat(QImage::Format_RGB32));
        }
        // The pages sit in a folder of their own, as a long scanned strip would.
        QDir(folder.path()).mkdir(QStringLiteral("pages"));
        for (int i = 0; i < folderPages; ++i) {
            const QString link = pagesFolder() + QStringLiteral("/p%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            const QString source = folder.filePath(QStringLiteral("source%1.jpg").arg(i % distinctPages));
            if (::link(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()) != 0)
                QFile::copy(source, link);
            files.append(link);
        }
    }
    QString pagesFolder() const { return folder.filePath(QStringLiteral("pages")); }
    std::shared_ptr<ReadItem> decodedPage(int index) const
    {
        auto item = ReadItem::initWithPath(files[index % folderPages], pagesFolder(), nullptr, {});
        item->setDecodedImage(readItemStillImage, decoded[size_t(index % distinctPages)]);
        return item;
    }
};

inline webtoon& book()
{
    static webtoon shared;
    return shared;
}

// A strip controller shown in a window of its own.
struct stripWindow {
    stripViewer viewer;
    QWidget window;
    std::unique_ptr<tavoFlowViewController> controller;

    explicit stripWindow(std::shared_ptr<readItemSourceGroupInterface> document)
    {
        viewer.document = std::move(document);
        window.setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(&viewer));
        window.resize(windowSize);
        controller = std::make_unique<tavoFlowViewController>(QRect(QPoint(0, 0), windowSize), &viewer);
        controller->view()->setParent(&window);
        controller->view()->setGeometry(QRect(QPoint(0, 0), windowSize));
        window.show();
        controller->reload();
        QApplication::processEvents();
    }
    ~stripWindow()
    {
        controller->prepareClose();
        controller.reset();
    }
    tavoCollectionScrollView* scroll() const { return controller->scrollView(); }
};

// A strip of count decoded pages, its set-up over.
inline std::shared_ptr<memoryGroup> decodedStrip(int count)
{
    auto group = std::make_shared<memoryGroup>();
    for (int i = 0; i < count; ++i)
        group->pages.push_back(book().decodedPage(i));
    return group;
}

// One 40-point step down to y with the synchronous repaint of the band it uncovers.
inline void scrollStepTo(const stripWindow& strip, double y)
{
    strip.scroll()->scrollToPoint(QPointF(0, y));
    strip.scroll()->viewport()->repaint(
        strip.scroll()->viewport()->rect().adjusted(0, strip.scroll()->viewport()->height() - int(scrollStep), 0, 0));
    QApplication::processEvents();
}

// One 40-point step down with its synchronous repaint, from the middle of a strip of range(0) pages.
inline void stripScrollStep(benchmark::State& state)
{
    stripWindow strip(decodedStrip(int(state.range(0))));
    double y = strip.scroll()->contentSize().height() / 2;
    strip.scroll()->scrollToPoint(QPointF(0, y));
    QApplication::processEvents();
    for (auto _ : state) {
        y += scrollStep;
        scrollStepTo(strip, y);
    }
}

// The whole view drawn again with nothing moved, from the middle of a strip of range(0) pages, at the
// zooms range(1) ÷ 100 and 1 in turn (the zoom is set outside the timing): the least a change of every
// visible pixel costs, where a scroll step draws a band and moves the rest.
inline void stripFullRepaint(benchmark::State& state)
{
    stripWindow strip(decodedStrip(int(state.range(0))));
    strip.scroll()->scrollToPoint(QPointF(0, strip.scroll()->contentSize().height() / 2));
    QApplication::processEvents();
    bool other = false;
    for (auto _ : state) {
        state.PauseTiming();
        other = !other;
        strip.controller->setCurrentZoomFactor(other ? float(state.range(1)) / 100.0f : 1.0f);
        strip.scroll()->viewport()->repaint();
        QApplication::processEvents();
        state.ResumeTiming();
        strip.scroll()->viewport()->repaint();
        QApplication::processEvents();
    }
}

struct layoutContext : platform::CollectionLayoutContext {
    qint64 count = 0;
    QRectF bounds() const override { return QRectF(0, 0, windowSize.width(), windowSize.height()); }
    qint64 numberOfItems() const override { return count; }
    QRectF enclosingFrame() const override { return bounds(); }
    bool isLiveMagnification() const override { return false; }
};

// Page sizes near the webtoon's, every other one unknown when asked.
inline std::vector<QSizeF> layoutSizes(int count, bool halfUnknown)
{
    std::vector<QSizeF> sizes;
    for (int i = 0; i < count; ++i)
        sizes.push_back(halfUnknown && i % 2 ? QSizeF() : QSizeF(800 + i % 7, 12000 + i % 11));
    return sizes;
}

// One layout pass over range(0) pages, half of them of unknown size when range(1) is not 0.
inline void layoutPass(benchmark::State& state)
{
    const std::vector<QSizeF> sizes = layoutSizes(int(state.range(0)), state.range(1) != 0);
    layoutContext context;
    context.count = qint64(sizes.size());
    tavoCollectionFlow flow;
    flow.setContext(&context);
    flow.setSizeSource([&sizes](qint64 i) { return sizes[size_t(i)]; });
    for (auto _ : state) {
        flow.invalidate();
        flow.prepareIfNeeded();
        benchmark::DoNotOptimize(flow.contentSize());
    }
}

} // namespace benchStrip
