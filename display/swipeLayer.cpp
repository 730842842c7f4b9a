#include "display/swipeLayer.h"
