// `qinglan --capture`: asks the running program to open the capture overlay, as F7 does but whether or
// not "启用快捷键截图" is ticked, so that a desktop's own shortcut settings can start a capture. The
// request goes over a local socket that only the user can open; with no program running, the command
// starts one and opens the overlay in it.
#pragma once

#include <functional>
#include <string>

class QObject;

namespace ql {

// True for exactly `qinglan --capture`, `qinglan --capture --translate`, `qinglan --capture
// --translate-picture` and `qinglan --capture --last`.
bool IsCaptureCommand(int argc, char** argv);
// True for `qinglan --capture --last`: the last confirmed region taken again, without the overlay.
bool IsCaptureLastCommand(int argc, char** argv);

// Where the running program listens: in $XDG_RUNTIME_DIR when it is a folder of the user's own that
// nobody else can enter, else in a folder of the user's own under the temporary folder
// (PrivateTemporaryFolder of $TMPDIR or /tmp). One socket per display, so that two sessions of one user
// do not reach each other's program. Empty with `error` set when no safe folder can be had.
std::string CaptureSocketPath(std::string* error = nullptr);

// The user's private folder under `base`: "qinglan-<uid>", made with mode 0700 and checked. Where that
// name holds anything but a private folder (planted by another user, opened to others, a link), the
// first private "qinglan-<uid>-XXXXXX" beside it, made with mkdtemp when there is none. Empty with
// `error` set when neither can be had.
std::string PrivateTemporaryFolder(const std::string& base, std::string* error = nullptr);

// The folder check: a real folder (not a link), owned by the user, with no access for group and others.
bool IsPrivateFolder(const std::string& path, std::string* why = nullptr);

// The requests and their answer, each a line.
inline constexpr char kCaptureRequest[] = "capture\n";
inline constexpr char kCaptureLastRequest[] = "capture-last\n";
inline constexpr char kCaptureTranslateRequest[] = "capture-translate\n";  // confirmations also translate
// Confirmations also translate the picture and show it in the picture view.
inline constexpr char kCaptureTranslatePictureRequest[] = "capture-translate-picture\n";
inline constexpr char kCaptureAccepted[] = "ok\n";

// What the bytes received so far ask for: not yet a whole line, the capture, or something else (too
// long, another line).
enum class RequestState { Incomplete, Capture, CaptureLast, CaptureTranslate, CaptureTranslatePicture, Invalid };
RequestState ReadRequest(const std::string& received);

enum class AskResult {
    Accepted,   // the running program opens the overlay
    NoProgram,  // nobody listens (no socket, or a socket left behind by a program that has gone)
    Failed,     // something listens but did not answer as expected in time; `error` says what
};
// The client side, without Qt: connects, sends the request and waits (bounded) for the answer.
AskResult AskRunningProgram(const std::string& socketPath, std::string* error = nullptr,
                            const char* request = kCaptureRequest);

// The running program's side: listens on the socket (replacing one left behind by a program that has
// gone; leaving alone one that another running program serves) and calls `onCapture` on the window
// thread for every accepted request, `onCaptureLast` for every request of the last region (refused
// when it is empty), `onCaptureTranslate` for the overlay whose confirmations also translate,
// `onCaptureTranslatePicture` for the one whose confirmations translate the picture.
// Connections from another user are closed unanswered. Returns false with `error`
// set when it cannot listen; the program then runs on without the command.
bool StartCaptureServer(QObject* parent, const std::string& socketPath, std::function<void()> onCapture,
                        std::string* error = nullptr, std::function<void()> onCaptureLast = {},
                        std::function<void()> onCaptureTranslate = {},
                        std::function<void()> onCaptureTranslatePicture = {});

}  // namespace ql

namespace ql {

// What the started program does once MainWindow shows.
enum class CaptureAtStart { Nothing, Overlay, OverlayTranslate, OverlayTranslatePicture, LastRegion };

// main()'s part. Before anything else: for `--capture` (and `--capture --last`), asks the running
// program and returns the exit status when that settles it (0 accepted, 1 failed or no last region to
// repeat, with a line on standard error); -1 when the program is to start (no program running, or not
// the capture command), with `atStart` telling what to do once MainWindow shows.
int RunCaptureCommand(int argc, char** argv, CaptureAtStart& atStart);
// In the started program: serves the command on `parent`'s lifetime, and does what `atStart` says
// shortly after MainWindow has shown. `openCapture` opens the overlay (as F7 does), `repeatLast` takes
// the last region again, `openCaptureTranslate` opens the overlay whose confirmations also translate,
// `openCaptureTranslatePicture` the one whose confirmations translate the picture.
void ServeCaptureCommand(QObject* parent, CaptureAtStart atStart, std::function<void()> openCapture,
                         std::function<void()> repeatLast, std::function<void()> openCaptureTranslate,
                         std::function<void()> openCaptureTranslatePicture);

}  // namespace ql
