// Not compiled: a request handler of the local services; it may use every room, the shared headers, and
// nothing else of the program.
#include "localservices/http/server.h"
#include "localservices/ocr/engine.h"
#include "services/protocol.h"
#include "web/char_classes.h"
#include "web/http_text.h"
