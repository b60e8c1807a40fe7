// Not compiled: the text model's folder reaching the application state.
#include "state/app_state.h"
#include "web/text.h"
