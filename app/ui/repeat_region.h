// Repeat the last region: the rectangle of the last confirmed capture, on the same monitor, taken again
// without the overlay and recognised in the window. `qinglan --capture --last` comes here; so can a
// menu entry.
#pragma once

namespace ql {

class MainWindow;
struct CapturedPicture;

// Takes the kept region again and hands it to the window's recognition as a capture. No region kept,
// its monitor gone, a snapshot that fails: the window's note says so (and standard error).
void RepeatLastRegion(MainWindow& window);

// Keeps a confirmed capture's region for the next repeat (in the user's config folder); a capture
// without a region keeps nothing. A file that cannot be written is said on standard error.
void RememberCaptureRegion(const CapturedPicture& picture);

}  // namespace ql
