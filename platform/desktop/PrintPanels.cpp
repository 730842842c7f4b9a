/*
 * Forwards both panels to a module loaded on first use, through a table of its entry points; each
 * call checks that the table is complete before using it.
 */
#include "platform/desktop/PrintPanels.h"

#include "platform/OnDemandLibrary.h"
#include "platform/printing/printModule.h"

namespace platform {

namespace {

#define PRINT_MODULE_FUNCTIONS(X) X(tavrinPrintModulePrint) X(tavrinPrintModulePageLayout)
struct printModuleTable {
    TAVRIN_ON_DEMAND_FUNCTIONS(PRINT_MODULE_FUNCTIONS)
};

// The static keeps the outcome of the one load, so a failure is not retried.
const OnDemandFunctions<printModuleTable>& printModule()
{
    static const auto loaded = OnDemandFunctions<printModuleTable>::loadModule("libtavrinPrinting.so");
    return loaded;
}

// Whether the module and both its entry points are loaded; false with *error when printing cannot be.
bool printModuleLoaded(QString* error)
{
    if (!printModule().complete && error)
        *error = printModule().error;
    return printModule().complete;
}

} // namespace

bool PrintPanels::print(QWidget* parent, const Runner& runner, Paint paint, QString* error)
{
    if (!printModuleLoaded(error))
        return false;
    // Both are passed by address, and paint ends with this call, so the module may use the
    // pointers only until it returns.
    printModule().tavrinPrintModulePrint(parent, &runner, &paint);
    return true;
}

bool PrintPanels::runPageLayout(QWidget* parent, QString* error)
{
    if (!printModuleLoaded(error))
        return false;
    printModule().tavrinPrintModulePageLayout(parent);
    return true;
}

} // namespace platform
