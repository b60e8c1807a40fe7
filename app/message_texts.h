// The messages whose emoticons hold characters that GBK has no place for, written out whole.
#pragma once

namespace ql {

inline constexpr char kHotkeyEnabledText[] = "您已经开启截图识别功能，可以按下F7键来使用(*･▽･*)";
inline constexpr char kCopiedText[] = "全部文本已经复制到剪辑版，右键粘贴即可~~~(*･▽･*)";
inline constexpr char kCopyFailedText[] = "复制失败！[○･｀Д′･ ○]";
inline constexpr char kSaveEmptyTitle[] = "(￢︿￢\u032B\u033F☆)";

}  // namespace ql
