// Not compiled: an OCR engine reaching up to the request handlers.
#include "localservices/ocr/ocr.h"
#include "localservices/services.h"
