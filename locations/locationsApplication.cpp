/*
 * Keeps the installed application in one unowned pointer, which setShared replaces without
 * deleting.
 */
#include "locations/locationsApplication.h"

namespace {
locationsApplication* installed = nullptr;
}

locationsApplication* locationsApplication::shared()
{
    return installed;
}

void locationsApplication::setShared(locationsApplication* application)
{
    installed = application;
}
