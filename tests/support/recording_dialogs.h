// Dialogs for tests: every message box and file dialog is noted and answered from a queue.
#pragma once

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "state/dialogs.h"
#include "web/text.h"

namespace ql {

// Shown texts in test failures as their characters.
inline void PrintTo(const ShownText& text, std::ostream* os) { *os << '"' << text.utf8() << '"'; }

// Notes every request and answers from queues.
class RecordingDialogs : public Dialogs {
public:
    struct Message {
        ShownText text;
        ShownText title;
        MessageIcon icon;
        MessageButtons buttons;
    };
    struct FileRequest {
        Text filter;
        std::string initialPath;
    };

    DialogButton ShowMessage(const ShownText& text, const ShownText& title, MessageIcon icon,
                             MessageButtons buttons = MessageButtons::Ok) override;
    std::optional<std::string> OpenFile(const Text& filter, const std::string& initialPath) override;

    // Answers used in order; when a queue is empty a message box answers with its first button
    // (Ok, Yes or Retry) and a file dialog is cancelled.
    std::deque<DialogButton> buttonAnswers;
    std::deque<std::optional<std::string>> fileAnswers;

    std::vector<Message> messages;
    std::vector<FileRequest> fileRequests;

    void Clear() {
        messages.clear();
        fileRequests.clear();
        buttonAnswers.clear();
        fileAnswers.clear();
    }
};

// Installs a RecordingDialogs for the lifetime of the object and restores the previous dialogs after.
class ScopedRecordingDialogs : public RecordingDialogs {
public:
    ScopedRecordingDialogs();
    ~ScopedRecordingDialogs() override;
    ScopedRecordingDialogs(const ScopedRecordingDialogs&) = delete;
    ScopedRecordingDialogs& operator=(const ScopedRecordingDialogs&) = delete;

private:
    Dialogs* previous_;
};

}  // namespace ql
