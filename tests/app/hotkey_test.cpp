// HotkeyCheck's confirmations and the reactions of the F7 poll.
#include <gtest/gtest.h>

#include "app/hotkey.h"
#include "state/dialogs.h"
#include "tests/support/recording_dialogs.h"

namespace ql {
namespace {

// Ticking the box only informs: ToggleHotkey returns true, and exactly one message with an Ok
// button is recorded, with no question asked.
TEST(ToggleHotkey, CheckingOnlyInforms) {
    RecordingDialogs d;
    EXPECT_TRUE(ToggleHotkey(true, d));
    ASSERT_EQ(d.messages.size(), 1u);
    // The emoticon whole, its characters outside GBK included.
    EXPECT_EQ(d.messages[0].text, ShownText("您已经开启截图识别功能，可以按下F7键来使用(*･▽･*)"));
    EXPECT_EQ(d.messages[0].title, "提示"_t);
    EXPECT_EQ(d.messages[0].buttons, MessageButtons::Ok);
}

TEST(ToggleHotkey, UncheckingAsksAndFollowsTheAnswer) {
    struct Case {
        DialogButton answer;
        bool staysChecked;
        size_t messages;
    };
    // Yes means the box ends unticked (false) with two messages, the question then the
    // confirmation; No keeps it ticked with the question alone.
    for (const Case c : {Case{DialogButton::Yes, false, 2}, Case{DialogButton::No, true, 1}}) {
        RecordingDialogs d;
        // The queued answer is the one the YesNo question receives; each case uses a fresh
        // RecordingDialogs, so no answer carries over.
        d.buttonAnswers.push_back(c.answer);
        EXPECT_EQ(ToggleHotkey(false, d), c.staysChecked);
        ASSERT_EQ(d.messages.size(), c.messages);
        EXPECT_EQ(d.messages[0].text, "您确定要关闭截图识别功能吗？这样您就没法使用快捷键F7截图识别了哦~"_t);
        EXPECT_EQ(d.messages[0].title, "提示"_t);
        EXPECT_EQ(d.messages[0].buttons, MessageButtons::YesNo);
        EXPECT_EQ(d.messages[0].icon, MessageIcon::None);
        // The follow-up message exists only on the Yes path.
        if (c.messages == 2) {
            EXPECT_EQ(d.messages[1].text, "截图识别功能已关闭！"_t);
            EXPECT_EQ(d.messages[1].title, "提示"_t);
        }
    }
}

TEST(PollHotkey, ReactsToTheKeyByTheCheckBoxAndAnOpenOverlay) {
    struct Case {
        int32_t key;
        bool checked;
        bool overlayOpen;
        HotkeyReaction reaction;
        size_t messages;
    };
    // Both 1 and 0x8000 count as a pressed key. An open overlay wins over everything: even an
    // unticked box then says nothing.
    const Case cases[] = {
        {0, true, false, HotkeyReaction::Nothing, 0},
        {0, false, false, HotkeyReaction::Nothing, 0},
        {1, true, false, HotkeyReaction::OpenCapture, 0},
        {static_cast<int32_t>(0x8000), true, false, HotkeyReaction::OpenCapture, 0},
        {1, false, false, HotkeyReaction::ToldToEnable, 1},
        {1, true, true, HotkeyReaction::Nothing, 0},  // no second overlay
        {1, false, true, HotkeyReaction::Nothing, 0},
    };
    for (const Case& c : cases) {
        RecordingDialogs d;
        // The streamed fields name the failing row, since the loop otherwise hides which case
        // broke.
        EXPECT_EQ(PollHotkey(c.key, c.checked, c.overlayOpen, d), c.reaction) << c.key << c.checked << c.overlayOpen;
        // ASSERT rather than EXPECT, so messages[0] below is never read past the end.
        ASSERT_EQ(d.messages.size(), c.messages);
        if (c.messages == 1) {
            EXPECT_EQ(d.messages[0].text, "您只有在勾选‘启用快捷键截图’时才可以使用快捷键截图哦！"_t);
            EXPECT_EQ(d.messages[0].title, "提示！"_t);
        }
    }
}

}  // namespace
}  // namespace ql
