#include "app/ui/hotkey_wiring.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTimer>

#include "app/hotkey.h"
#include "capture/capture_window.h"
#include "capture/platform/display_platform.h"
#include "state/dialogs.h"
#include "web/text.h"

namespace ql {

void StartCapture(AfterCapture then) {
    OpenCaptureWindow(
        [](const QString& why) {
            UiDialogs().ShowMessage(ShownText::Utf8(why.toStdString()), "提示"_t, MessageIcon::Warning);
        },
        then);
}

void ConnectHotkey(QAbstractButton* hotkeyCheck, QTimer* hotkeyTimer) {
    if (hotkeyCheck == nullptr || hotkeyTimer == nullptr) return;
    QObject::connect(hotkeyCheck, &QAbstractButton::clicked, hotkeyCheck, [hotkeyCheck] {
        KeyStateSource* keys = Platform().keys.get();
        if (hotkeyCheck->isChecked() && keys != nullptr) {
            // The key is taken from the other programs (X11) or asked of the desktop (Wayland): where it
            // cannot be had, the user is told so and how to start a capture, instead of being promised F7.
            const QString unavailable = keys->Want(true);
            if (!unavailable.isEmpty()) {
                UiDialogs().ShowMessage(ShownText::Utf8(unavailable.toStdString()), "提示"_t, MessageIcon::Information);
                return;
            }
        }
        const bool keep = ToggleHotkey(hotkeyCheck->isChecked(), UiDialogs());
        if (keep != hotkeyCheck->isChecked()) hotkeyCheck->setChecked(keep);
        if (!keep && keys != nullptr) keys->Want(false);
    });
    // At exit the key goes back to the other programs.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, hotkeyCheck, [hotkeyCheck] {
            KeyStateSource* keys = Platform().keys.get();
            if (hotkeyCheck->isChecked() && keys != nullptr) keys->Want(false);
        });
    QObject::connect(hotkeyTimer, &QTimer::timeout, hotkeyCheck, [hotkeyCheck] {
        // The timer goes on ticking inside a message box's own loop; a poll meanwhile only takes the
        // key's state, so holding F7 cannot stack boxes.
        static bool inPoll = false;
        const int32_t key = AsyncF7State();
        if (inPoll) return;
        inPoll = true;
        const HotkeyReaction r = PollHotkey(key, hotkeyCheck->isChecked(), IsCaptureWindowOpen(), UiDialogs());
        if (r == HotkeyReaction::OpenCapture) StartCapture();
        inPoll = false;
    });
}

}  // namespace ql
