// Not compiled: the photo store reaching into the program.
#include "services/requests.h"
