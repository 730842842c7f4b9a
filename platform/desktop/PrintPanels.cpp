#include "platform/desktop/PrintPanels.h"

#include "platform/OnDemandLibrary.h"
#include "platform/printing/printModule.h"

namespace platform {

namespace {

struct printEntryPoints {
    decltype(&tavrinPrintModulePrint) print = nullptr;
    decltype(&tavrinPrintModulePageLayout) pageLayout = nullptr;
    QString error;
};

const printEntryPoints& entryPoints()
{
    static const printEntryPoints loaded = [] {
        printEntryPoints e;
        void* module = OnDemandLibrary::openModule("libtavrinPrinting.so", &e.error);
        e.print = OnDemandLibrary::function<decltype(&tavrinPrintModulePrint)>(module, "tavrinPrintModulePrint");
        e.pageLayout = OnDemandLibrary::function<decltype(&tavrinPrintModulePageLayout)>(
            module, "tavrinPrintModulePageLayout");
        if (module && (!e.print || !e.pageLayout)) {
            e.print = nullptr;
            e.pageLayout = nullptr;
            e.error = QStringLiteral("libtavrinPrinting.so lacks its entry points");
        }
        return e;
    }();
    return loaded;
}

} // namespace

bool PrintPanels::print(QWidget* parent, const Runner& runner, Paint paint, QString* error)
{
    const printEntryPoints& e = entryPoints();
    if (!e.print) {
        if (error)
            *error = e.error;
        return false;
    }
    e.print(parent, &runner, &paint);
    return true;
}

bool PrintPanels::runPageLayout(QWidget* parent, QString* error)
{
    const printEntryPoints& e = entryPoints();
    if (!e.pageLayout) {
        if (error)
            *error = e.error;
        return false;
    }
    e.pageLayout(parent);
    return true;
}

} // namespace platform
