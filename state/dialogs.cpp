/*
 * Holds the process-wide Dialogs pointer and a quiet fallback, builds ShownText, picks each box's
 * default button, and converts the program's open-file filters to Qt's form. UiDialogs reads the
 * pointer on every call, so a later SetDialogs takes effect at once. Only a raw pointer is stored
 * and never deleted.
 */
#include "state/dialogs.h"

#include <atomic>
#include <cstdio>

namespace ql {

namespace {

std::atomic<Dialogs*> g_dialogs{nullptr};

// Used before the window layer installs its dialogs (and in programs without one).
class QuietDialogs : public Dialogs {
public:
    DialogButton ShowMessage(const ShownText& text, const ShownText& title, MessageIcon,
                             MessageButtons buttons) override {
        std::fprintf(stderr, "qinglan: %s: %s\n", title.utf8().c_str(), text.utf8().c_str());
        // Answers as if its first button were pressed, so callers carry on as they would after a
        // confirmation.
        return FirstButton(buttons);
    }
    std::optional<std::string> OpenFile(const Text&, const std::string&) override { return std::nullopt; }
};

}  // namespace

ShownText::ShownText(const Text& text) : utf8_(text.str()) {}

ShownText ShownText::Utf8(std::string utf8) {
    ShownText t;
    t.utf8_ = std::move(utf8);
    return t;
}

DialogButton FirstButton(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
        case MessageButtons::OkCancel: return DialogButton::Ok;
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel: return DialogButton::Yes;
        case MessageButtons::RetryCancel: return DialogButton::Retry;
    }
    return DialogButton::Ok;
}

Dialogs& UiDialogs() {
    // Built on first use, so the fallback is there even when nothing has been installed.
    static QuietDialogs quiet;
    Dialogs* d = g_dialogs.load();
    return d ? *d : quiet;
}

void SetDialogs(Dialogs* dialogs) { g_dialogs.store(dialogs); }

Dialogs* InstalledDialogs() { return g_dialogs.load(); }

std::string QtFileFilter(const Text& filter) {
    std::vector<Text> parts = SplitByText(filter, "|");
    std::string out;
    for (size_t i = 0; i < parts.size(); i += 2) {
        // A trailing "|" leaves an empty last part, which is dropped rather than becoming an empty
        // entry.
        if (parts[i].empty() && i + 1 >= parts.size()) break;
        std::string display = parts[i].str();
        if (!out.empty()) out += ";;";
        if (i + 1 >= parts.size()) {
            out += display;
            break;
        }
        const std::string listed = parts[i + 1].str();
        std::string patterns = listed;
        for (char& c : patterns)
            if (c == ';') c = ' ';
        // Full-width and ASCII brackets are both tried, with the list as written or
        // space-separated. For example, "图片文件（*.jpg;*.png）|*.jpg;*.png" becomes "图片文件 (*.jpg
        // *.png)".
        for (const std::string& brackets : {"（" + listed + "）", "(" + listed + ")", "(" + patterns + ")"}) {
            // The check is strictly longer, so a display made only of the bracketed list keeps it
            // instead of becoming empty.
            if (display.size() > brackets.size() &&
                display.compare(display.size() - brackets.size(), brackets.size(), brackets) == 0) {
                display.erase(display.size() - brackets.size());
                while (!display.empty() && display.back() == ' ') display.pop_back();
                break;
            }
        }
        out += display + " (" + patterns + ")";
    }
    return out;
}

}  // namespace ql
