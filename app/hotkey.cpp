/*
 * Turns clicks on the hotkey check box and ticks of the key timer into message boxes and a
 * decision. Both functions show their messages through the Dialogs they are given and touch no
 * widget.
 */
#include "app/hotkey.h"

#include "app/message_texts.h"

#include "state/dialogs.h"
#include "web/text.h"

namespace ql {

bool ToggleHotkey(bool nowChecked, Dialogs& dialogs) {
    if (nowChecked) {
        dialogs.ShowMessage(kHotkeyEnabledText, "提示"_t, MessageIcon::Information);
        return true;
    }
    // Unticking first asks a Yes/No question. Only Yes confirms the switch-off, which is followed
    // by a second message.
    const DialogButton answer =
        dialogs.ShowMessage("您确定要关闭截图识别功能吗？这样您就没法使用快捷键F7截图识别了哦~"_t, "提示"_t,
                            MessageIcon::None, MessageButtons::YesNo);
    if (answer == DialogButton::Yes) {
        dialogs.ShowMessage("截图识别功能已关闭！"_t, "提示"_t, MessageIcon::Information);
        return false;
    }
    // No (or the box closed without an answer): the feature stays on, silently.
    return true;
}

HotkeyReaction PollHotkey(int32_t keyState, bool hotkeyChecked, bool overlayOpen, Dialogs& dialogs) {
    // A zero state means no press. A press while an overlay is open is swallowed here. In both
    // cases nothing is shown.
    if (keyState == 0 || overlayOpen) return HotkeyReaction::Nothing;
    if (hotkeyChecked) return HotkeyReaction::OpenCapture;
    dialogs.ShowMessage("您只有在勾选‘启用快捷键截图’时才可以使用快捷键截图哦！"_t, "提示！"_t,
                        MessageIcon::Information);
    return HotkeyReaction::ToldToEnable;
}

}  // namespace ql
