// Not compiled: an OCR file with what it may include: its own room (subfolders too), the base room and
// the shared character classes.
#include "localservices/ocr/engine.h"
#include "localservices/ocr/ppocr/engine.h"
#include "localservices/text/utf8.h"
#include "web/char_classes.h"
