// Not compiled: the HTTP room reaching into another room.
#include "localservices/http/reply.h"
#include "localservices/ocr/engine.h"
