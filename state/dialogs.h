// Message boxes and the open-file dialog, behind one small interface: the window layer uses the Qt
// implementation (QtDialogs, app/qt_dialogs.h), tests install one that notes every request and answers
// from a queue (tests/support/recording_dialogs.h). Called on the window thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "web/text.h"

namespace ql {

// What a message box shows: UTF-8, every character of it (the emoticons of some of the program's messages,
// a file's name, a failure's detail). A text or a literal of the source is one as it is.
class ShownText {
public:
    ShownText() = default;
    ShownText(const Text& text);  // NOLINT(google-explicit-constructor): every text can be shown
    // A literal of the source, which is UTF-8.
    ShownText(const char* utf8) : utf8_(utf8) {}  // NOLINT(google-explicit-constructor)
    static ShownText Utf8(std::string utf8);

    const std::string& utf8() const { return utf8_; }
    bool empty() const { return utf8_.empty(); }
    bool contains(const ShownText& part) const { return utf8_.find(part.utf8_) != std::string::npos; }
    friend bool operator==(const ShownText& a, const ShownText& b) { return a.utf8_ == b.utf8_; }
    friend ShownText operator+(const ShownText& a, const ShownText& b) { return Utf8(a.utf8_ + b.utf8_); }

private:
    std::string utf8_;
};

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
// Which button closed the box; Closed when it was closed without a button (Escape, window close).
enum class DialogButton { Ok, Cancel, Yes, No, Retry, Closed };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box. Returns the chosen button.
    virtual DialogButton ShowMessage(const ShownText& text, const ShownText& title, MessageIcon icon,
                                     MessageButtons buttons = MessageButtons::Ok) = 0;

    // A modal open-file dialog. filter: display text and patterns separated by "|", several such pairs
    // joined by "|" ("图片文件（*.jpg;*.png）|*.jpg;*.png"). initialPath: the name offered at
    // opening (the file system's bytes; may be empty). Returns the chosen path in the file system's
    // bytes, or nothing when the user cancelled.
    virtual std::optional<std::string> OpenFile(const Text& filter, const std::string& initialPath) = 0;
};

// The dialogs the program uses. Until something is installed, a quiet stand-in answers Ok to every
// message box and "cancelled" to every file dialog (and writes the message to stderr).
Dialogs& UiDialogs();
void SetDialogs(Dialogs* dialogs);  // nullptr goes back to the quiet stand-in; the caller keeps ownership
Dialogs* InstalledDialogs();        // what SetDialogs installed, or nullptr

// The open-file filter ("display|patterns|...") in Qt's form: each pair becomes
// "display (p1 p2 ...)", pairs joined by ";;". Qt shows that text whole, so a display that already ends
// with its patterns in brackets ("图片文件（*.jpg;*.png）") loses them there: the patterns show once.
// A trailing display without patterns is kept as-is.
std::string QtFileFilter(const Text& filter);

// The button a box answers with when nobody chooses: Ok, Yes or Retry, the first of its buttons.
DialogButton FirstButton(MessageButtons buttons);

}  // namespace ql
