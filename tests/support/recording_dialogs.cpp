/*
 * Records each dialog call, then answers from the front of its queue, falling back to FirstButton
 * or a cancelled file dialog when the queue is empty. The scoped form installs itself with
 * SetDialogs and, on destruction, reinstalls the dialogs it found.
 */
#include "tests/support/recording_dialogs.h"

namespace ql {

DialogButton RecordingDialogs::ShowMessage(const ShownText& text, const ShownText& title, MessageIcon icon,
                                           MessageButtons buttons) {
    messages.push_back({text, title, icon, buttons});
    if (buttonAnswers.empty()) return FirstButton(buttons);
    DialogButton b = buttonAnswers.front();
    buttonAnswers.pop_front();
    return b;
}

std::optional<std::string> RecordingDialogs::OpenFile(const Text& filter, const std::string& initialPath) {
    fileRequests.push_back({filter, initialPath});
    if (fileAnswers.empty()) return std::nullopt;
    std::optional<std::string> a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

ScopedRecordingDialogs::ScopedRecordingDialogs() : previous_(InstalledDialogs()) { SetDialogs(this); }

ScopedRecordingDialogs::~ScopedRecordingDialogs() { SetDialogs(previous_); }

}  // namespace ql
