#include "display/tavoPageView.h"

#include "document/ReadItem.h"
#include "document/imaging/bitmapContext.h"
#include "document/imaging/drawController.h"

#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <cmath>

namespace {

// The page layout and printer chosen last, kept for the program's life.
struct sharedPrintInformation {
    QPageLayout layout;
    QString printerName;
    bool hasLayout = false;
};

sharedPrintInformation& printInformation()
{
    static sharedPrintInformation info;
    return info;
}

void applySharedPrintInformation(QPrinter* printer)
{
    const sharedPrintInformation& info = printInformation();
    if (!info.printerName.isEmpty() && printer->outputFormat() == QPrinter::NativeFormat)
        printer->setPrinterName(info.printerName);
    if (info.hasLayout)
        printer->setPageLayout(info.layout);
}

void keepPrintInformation(const QPrinter* printer)
{
    sharedPrintInformation& info = printInformation();
    info.layout = printer->pageLayout();
    info.hasLayout = true;
    if (printer->outputFormat() == QPrinter::NativeFormat)
        info.printerName = printer->printerName();
}

// The platform's print panel, window-modal over parent; the page is painted once it is accepted.
void runPrintPanel(QWidget* parent, std::shared_ptr<QPrinter> printer, std::function<void(QPrinter*)> paint)
{
    auto* dialog = new QPrintDialog(printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::accepted, dialog, [printer, paint] {
        keepPrintInformation(printer.get());
        paint(printer.get());
    });
    dialog->open();
}

tavoPageView::printRunner& currentPrintRunner()
{
    static tavoPageView::printRunner runner = runPrintPanel;
    return runner;
}

} // namespace

void tavoPageView::setPrintRunner(printRunner runner)
{
    currentPrintRunner() = runner ? std::move(runner) : printRunner(runPrintPanel);
}

QSizeF tavoPageView::printFrameSize(const QSizeF& left, const QSizeF& right)
{
    if (!isUsablePageSize(left))
        return QSizeF();
    if (!isUsablePageSize(right))
        return left;
    const double h = drawController::f32(std::max(left.height(), right.height()));
    return QSizeF(
        drawController::f32(left.width() * h / left.height()) + drawController::f32(right.width() * h / right.height()),
        h);
}

std::unique_ptr<tavoPageView> tavoPageView::newPrintView() const
{
    auto printed = std::make_unique<tavoPageView>(QRect());
    if (m_isRenderSpread && m_leftItem && m_rightItem) {
        printed->setFrameSize(printFrameSize(m_leftItem->imageSize(), m_rightItem->imageSize()));
        printed->setLeftItem(m_leftItem);
        printed->setRightItem(m_rightItem);
        printed->setIsRenderSpread(true);
    } else if (m_centerItem) {
        printed->setFrameSize(m_centerItem->imageSize());
        printed->setCenterItem(m_centerItem);
        printed->setIsRenderSpread(false);
    } else {
        return nullptr;
    }
    printed->updateDisplay();
    return printed;
}

bool tavoPageView::paintForPrinting(QPainter* painter, const QRectF& paper)
{
    const QSizeF frame = m_frameSize;
    if (!painter || !isUsablePageSize(frame) || paper.isEmpty())
        return false;
    // Fitted to the paper both ways and centred on it.
    const double scale = std::min(paper.width() / frame.width(), paper.height() / frame.height());
    const QSizeF fitted(frame.width() * scale, frame.height() * scale);
    const QRectF target(paper.x() + (paper.width() - fitted.width()) / 2,
        paper.y() + (paper.height() - fitted.height()) / 2, fitted.width(), fitted.height());
    // Drawn at the paper's resolution, but never larger than the toolkit accepts.
    double pixelScale = 1;
    const double pixels = target.width() * target.height();
    if (pixels > double(bitmapContext::maximumPixels) / 2)
        pixelScale = std::sqrt(double(bitmapContext::maximumPixels) / 2 / pixels);
    const QSize device(int(std::lround(target.width() * pixelScale)), int(std::lround(target.height() * pixelScale)));
    std::unique_ptr<bitmapContext> ctx = bitmapContext::create(device.width(), device.height());
    if (!ctx)
        return false;
    ctx->setInterpolationQuality(3);
    ctx->scaleCTM(device.width() / frame.width(), device.height() / frame.height());
    makeImageRects();
    bool drawn = false;
    if (m_isRenderSpread) {
        drawn = drawThroughToolkit(m_leftItem.get(), false, m_leftImageRect, m_leftImageRect, ctx.get());
        drawn = drawThroughToolkit(m_rightItem.get(), false, m_rightImageRect, m_rightImageRect, ctx.get()) && drawn;
    } else {
        drawn = drawThroughToolkit(m_centerItem.get(), false, m_centerImageRect, m_centerImageRect, ctx.get());
    }
    if (!drawn)
        return false;
    painter->drawImage(target, ctx->takeImage());
    return true;
}

void tavoPageView::print()
{
    std::shared_ptr<tavoPageView> printed(newPrintView().release());
    if (!printed)
        return;
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    applySharedPrintInformation(printer.get());
    currentPrintRunner()(window(), printer, [printed](QPrinter* target) {
        QPainter painter;
        if (!painter.begin(target))
            return;
        // The painter starts at the printable area's corner, not the paper's.
        const QSize printable = target->pageLayout().paintRectPixels(target->resolution()).size();
        printed->paintForPrinting(&painter, QRectF(QPointF(0, 0), QSizeF(printable)));
        painter.end();
    });
}

void tavoPageView::runPageLayout()
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    applySharedPrintInformation(printer.get());
    auto* dialog = new QPageSetupDialog(printer.get(), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QDialog::accepted, dialog, [printer] { keepPrintInformation(printer.get()); });
    dialog->open();
}
