/*
 * Keeps the process-wide icon provider in a constant-initialised atomic, so code running at load
 * time can already set it.
 */
#include "items/drawControllerIconsInterface.h"

#include <atomic>

namespace {
std::atomic<drawControllerIconsInterface*> sharedIcons { nullptr };
}

drawControllerIconsInterface* drawControllerIconsInterface::shared()
{
    return sharedIcons.load();
}

void drawControllerIconsInterface::setShared(drawControllerIconsInterface* instance)
{
    sharedIcons.store(instance);
}
