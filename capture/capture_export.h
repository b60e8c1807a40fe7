// The end of a capture: the selected region of the clean snapshot cut out once and encoded once, onto the
// clipboard and into a file under imgtemp; the overlay closed and the picture handed to the application.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <QImage>

#include "capture/core/overlay_state.h"
#include "capture/last_region.h"
#include "web/text.h"

class QWidget;

namespace ql {

// The top-left width x height pixels of the surface as a 32-bit BMP file, rows bottom-up, the stored
// bytes (blue, green, red, fourth byte) unchanged. Pixels outside the surface are zero.
Bytes CanvasToBmp(const QImage* deviceContext, int32_t width, int32_t height);

// The rectangle of the surface as the picture a capture exports: its stored colour bytes, opaque
// (Format_RGB32, as a 32-bit BMP without masks reads), opaque black where the rectangle reaches beyond
// the surface. A null image when the rectangle is empty.
QImage CropRegion(const QImage* deviceContext, int32_t left, int32_t top, int32_t width, int32_t height);

// Replaces the clipboard's content with the picture; a null picture leaves the clipboard empty.
void PutPictureOnClipboard(QWidget* window, const QImage& picture);

// The clipboard's bitmap as its CF_DIB block turned into a BMP file; empty bytes when it holds none.
Bytes ClipboardDibToBmp(QWidget* window);

// Where a confirmed capture is written: the data folder (the run directory where it can be written, see
// DataDirectory) + "/imgtemp/" + id + ".png", in the file system's bytes. imgtemp is made 0700 and the
// file 0600 (narrower by the umask).
std::string CaptureFilePath(int32_t captureId);

// imgtemp keeps the newest captures only: each new one removes the oldest beyond this count.
inline constexpr size_t kKeptCaptures = 200;
// Removes from the folder the capture files (a decimal id + ".png") beyond the `keep` newest by time of
// change; other files stay.
void KeepNewestCaptures(const std::string& folder, size_t keep);

// A saved capture as the application gets it: the file's bytes, the capture id and the file's path,
// where on the desktop it was taken (an empty rectangle when not known), and what the user asked to
// follow its recognition.
struct CapturedPicture {
    Bytes bytes;
    int32_t id = 0;
    std::string path;
    CaptureRegion region;
    AfterCapture then = AfterCapture::Recognize;
};
// Who gets every saved capture, on the window thread, once the overlay has closed (the application, to
// recognise it); empty: nobody.
void SetCaptureReceiver(std::function<void(const CapturedPicture&)> receiver);

// The double click, Enter, the toolbar's tick: the selected region cut out of the clean snapshot and
// encoded once, put on the clipboard, written under a new CaptureId (imgtemp is created when missing),
// the overlay closed and the picture handed to the receiver. A capture that cannot be written, there or
// in the user's data folder, is not handed on: a message says so instead. Without a selection of at
// least one pixel nothing happens and the overlay stays open. `then` (or, for a plain confirmation, what
// the overlay was opened for) goes with the picture: what follows its recognition.
void ConfirmSelection(AfterCapture then = AfterCapture::Recognize);
// Ctrl+C: the selected region put on the clipboard and the overlay closed; nothing written or handed on.
void CopySelection();
// The region taken again without the overlay: a snapshot of its monitor, the rectangle cut out of it
// and then as ConfirmSelection (clipboard, imgtemp, the receiver). A monitor that is not there any more,
// a rectangle beyond it, a snapshot that fails: `onFailure` gets the message for the user, nothing is
// handed on.
void CaptureRegionAgain(const CaptureRegion& region, std::function<void(const QString&)> onFailure);
// Esc, the toolbar's cross, a right click in drawing mode: the overlay closed and nothing else; the
// clipboard, the files and the result stay as they were.
void CancelCapture();

}  // namespace ql
