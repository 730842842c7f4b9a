// The print system's side of printing, in a module of its own: Qt Print Support and the libraries it loads
// are loaded with it, the first time something is printed or the page set-up is opened.
#include "platform/printing/printModule.h"

#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRectF>

namespace {

// The page layout and printer chosen last, kept for the program's life (the module is never unloaded).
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

} // namespace

extern "C" __attribute__((visibility("default"))) void tavrinPrintModulePrint(QWidget* parent,
    const platform::PrintPanels::Runner* runner, const platform::PrintPanels::Paint* paint)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    applySharedPrintInformation(printer.get());
    const platform::PrintPanels::Runner& run
        = runner && *runner ? *runner : platform::PrintPanels::Runner(runPrintPanel);
    run(parent, printer, [draw = *paint](QPrinter* target) {
        QPainter painter;
        if (!painter.begin(target))
            return;
        // The painter starts at the printable area's corner, not the paper's.
        const QSize printable = target->pageLayout().paintRectPixels(target->resolution()).size();
        draw(&painter, QRectF(QPointF(0, 0), QSizeF(printable)));
        painter.end();
    });
}

extern "C" __attribute__((visibility("default"))) void tavrinPrintModulePageLayout(QWidget* parent)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    applySharedPrintInformation(printer.get());
    auto* dialog = new QPageSetupDialog(printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QDialog::accepted, dialog, [printer] { keepPrintInformation(printer.get()); });
    dialog->open();
}
