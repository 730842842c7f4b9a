#pragma once

#include "platform/desktop/PrintPanels.h"

// The entry points of libtavrinPrinting.so, the module that links the print system; PrintPanels loads it on
// first use. Both run on the main thread.
extern "C" {
// PrintPanels::print: runner may be empty (the print panel); paint is copied.
void tavrinPrintModulePrint(QWidget* parent, const platform::PrintPanels::Runner* runner,
    const platform::PrintPanels::Paint* paint);
// PrintPanels::runPageLayout.
void tavrinPrintModulePageLayout(QWidget* parent);
}
