// Not compiled: the widget-free overlay core reaching the graphics layer.
#include "capture/core/overlay_state.h"
#include "graphics/graphics_objects.h"
