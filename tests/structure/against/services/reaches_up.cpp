// Not compiled: a services file that reaches into the application shell.
#include "app/dialogs.h"
#include "services/requests.h"
#include "state/app_state.h"
