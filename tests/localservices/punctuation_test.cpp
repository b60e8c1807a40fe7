// The width of recognised punctuation set from the text around it, on lines as the recognizer gives them
// (its confusions: ',' read as '，', '(' as '（', ':' as '：', '"' as '“', and the other way round).
#include <gtest/gtest.h>

#include "localservices/ocr/punctuation.h"
#include "localservices/text/utf8.h"

namespace ql::localsvc {
namespace {

template <typename Rule>
std::string Applied(Rule rule, const std::string& read) {
    const std::vector<char32_t> cps = DecodeUtf8(read);
    std::u32string text(cps.begin(), cps.end());
    rule(text);
    return EncodeUtf8(std::vector<char32_t>(text.begin(), text.end()));
}
std::string Fixed(const std::string& read) {
    return Applied([](std::u32string& t) { SetPunctuationWidth(t); }, read);
}

TEST(PunctuationWidth, TakesTheFormOfTheTextAroundIt) {
    const struct {
        const char* kind;
        const char* read;
        const char* expected;
    } cases[] = {
        // Code: ASCII throughout, whatever was read.
        {"code", "IsLeapYear（y）？366：365", "IsLeapYear(y)?366:365"},
        {"code", "print（line，file=log）；", "print(line,file=log);"},
        {"code", "if （x ！= 0） return “done”；", "if (x != 0) return \"done\";"},
        {"code", "}", "}"},
        {"code", "app = FastAPI(title=\"图书服务\"）", "app = FastAPI(title=\"图书服务\")"},
        {"code", "app = FastAPI（title=\"图书服务\"）", "app = FastAPI(title=\"图书服务\")"},
        {"code", "s = \"（注）\"", "s = \"（注）\""},
        // English prose.
        {"English", "Hello， world！ (Really？)", "Hello, world! (Really?)"},
        {"English", "He said “yes”！", "He said \"yes\"!"},
        {"English", "don’t stop： go～", "don't stop: go~"},
        // Chinese prose: full width, quotes opening and closing in turn.
        {"Chinese", "今天天气很好,我们去公园散步。", "今天天气很好，我们去公园散步。"},
        {"Chinese", "他说:\"你好\"!", "他说：“你好”！"},
        {"Chinese", "(注)请稍候?", "（注）请稍候？"},
        {"Chinese", "“第一”和“第二”", "“第一”和“第二”"},
        // Mixed: a colon and a closing mark follow the text before them, an opening mark the text after it,
        // the others the line's language; each end takes its side.
        {"mixed", "下载地址：https://example.org/a(1).msi", "下载地址：https://example.org/a(1).msi"},
        {"mixed", "下载地址:https://example.org", "下载地址：https://example.org"},
        {"mixed", "打开 Settings(设置)", "打开 Settings（设置）"},
        {"mixed", "版本 v3.1.4,发布于周一。", "版本 v3.1.4，发布于周一。"},
        {"mixed", "这个 bug 只在 Windows 10 上出现,macOS 和 Linux 都正常。",
         "这个 bug 只在 Windows 10 上出现，macOS 和 Linux 都正常。"},
        {"mixed", "内存是 16GB,硬盘是 512GB。", "内存是 16GB，硬盘是 512GB。"},
        {"mixed", "Owner：李明 / Reviewer：王芳", "Owner:李明 / Reviewer:王芳"},
        {"mixed", "Status：已完成（done）", "Status:已完成(done)"},
        {"mixed", "Click 设置（Settings） to continue.", "Click 设置(Settings) to continue."},
        {"mixed", "是否保存对\"notes.txt\"的更改？", "是否保存对“notes.txt”的更改？"},
        {"mixed", "Click “设置” to continue.", "Click \"设置\" to continue."},
        {"mixed", "Version 2 ships with 中文 support.", "Version 2 ships with 中文 support."},
        // Numbers with currency and times.
        {"numbers", "¥1，299.00", "¥1,299.00"},
        {"numbers", "时间12：30", "时间12:30"},
        {"numbers", "$4.99 （tax incl.）", "$4.99 (tax incl.)"},
        {"numbers", "会议于 9：30 开始，11：00 结束。", "会议于 9:30 开始，11:00 结束。"},
        {"numbers", "会议（10人）", "会议（10人）"},
        {"numbers", "价格：￥1,299.00（含税）", "价格：￥1,299.00（含税）"},
        // A hyphen: full-width only between Chinese text.
        {"hyphen", "报价单_2024.xlsx － 青岚办公", "报价单_2024.xlsx - 青岚办公"},
        {"hyphen", "2024－01－01", "2024-01-01"},
        {"hyphen", "甲－乙", "甲－乙"},
        // Full stops are read right in either form and stay as read.
        {"stops", "同步完成，最后更新于 2026-02-14 16:42。", "同步完成，最后更新于 2026-02-14 16:42。"},
        {"stops", "项目计划书.pptx - Mail", "项目计划书.pptx - Mail"},
        // Nothing around it: as read.
        {"alone", "，", "，"},
        {"alone", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Fixed(c.read), c.expected) << c.kind << ": " << c.read;
}

// The width the pixels saw wins over the text around a mark: a full-width comma after a date's Chinese day
// before a time's digits, an ASCII bracket after a name before Chinese text, a currency sign and a
// full-width digit as drawn; marks the pixels could not tell take their width from the text around them.
TEST(PunctuationWidth, WhatThePixelsSawWins) {
    using W = SeenWidth;
    const struct {
        const char* read;
        std::vector<W> seen;  // per character; missing ones Unknown
        const char* expected;
    } cases[] = {
        {"3月25日,04:40", {W::Unknown, W::Unknown, W::Unknown, W::Unknown, W::Unknown, W::Full}, "3月25日，04:40"},
        {"FastAPI（title=\"图书\"）",
         {W::Unknown, W::Unknown, W::Unknown, W::Unknown, W::Unknown, W::Unknown, W::Unknown, W::Narrow},
         "FastAPI(title=\"图书\")"},
        {"价格￥12", {W::Unknown, W::Unknown, W::Narrow}, "价格¥12"},
        {"共７项", {}, "共7项"},
        {"共７项", {W::Unknown, W::Full}, "共７项"},
        {"12：30", {W::Unknown, W::Unknown, W::Narrow}, "12:30"},
        {"你好,世界", {}, "你好，世界"},
    };
    for (const auto& c : cases) {
        const std::vector<char32_t> cps = DecodeUtf8(c.read);
        std::u32string text(cps.begin(), cps.end());
        std::vector<SeenWidth> seen = c.seen;
        seen.resize(text.size(), W::Unknown);
        SetSeenWidths(text, seen);
        SetPunctuationWidth(text, &seen);
        EXPECT_EQ(EncodeUtf8(std::vector<char32_t>(text.begin(), text.end())), c.expected) << c.read;
    }
    // A cell an em wide is the full-width form, a third of it the ASCII one; in between, and without ink
    // on both sides, the pixels do not tell.
    EXPECT_EQ(WidthOfCell(40, 44), SeenWidth::Full);
    EXPECT_EQ(WidthOfCell(15, 44), SeenWidth::Narrow);
    EXPECT_EQ(WidthOfCell(31, 44), SeenWidth::Unknown);
    EXPECT_EQ(WidthOfCell(0, 44), SeenWidth::Unknown);
}

// Straight quotes in a command or code stay straight, whatever stands inside them.
TEST(PunctuationWidth, StraightQuotesOfCommandsStay) {
    EXPECT_EQ(Fixed("mkdir -p \"新建文件夹/2024\""), "mkdir -p \"新建文件夹/2024\"");
    EXPECT_EQ(Fixed("echo \"你好\" > out.txt"), "echo \"你好\" > out.txt");
    EXPECT_EQ(Fixed("是否保存对\"notes.txt\"的更改？"), "是否保存对“notes.txt”的更改？");
}

// An ellipsis read as dots after Chinese text takes its Chinese form, elsewhere dots stay as read; a
// bullet read as a Chinese mark at the start of a line is a bullet.
TEST(PunctuationWidth, EllipsesAndBulletsFromContext) {
    const struct {
        const char* read;
        const char* expected;
    } cases[] = {
        {"选项...", "选项…"},
        {"查找..", "查找…"},
        {"正在保存…", "正在保存…"},
        {"等等......", "等等……"},
        {"然后...我们走吧", "然后…我们走吧"},
        {"Open...", "Open..."},
        {"导出为 PDF...", "导出为 PDF..."},
        {"版本1.2", "版本1.2"},
        {"第1...3页", "第1...3页"},
        {"完成.", "完成."},
        {"他说....", "他说...."},
        {"", ""},
        // A bullet read as a mark or as dots at the start of a line of Chinese text.
        {"。请把文档转换后再发布", "•请把文档转换后再发布"},
        {"：这个 bug 只在 Windows 上出现", "•这个 bug 只在 Windows 上出现"},
        {"、 第二项", "• 第二项"},
        {"..这次更新把 React 升级了", "•这次更新把 React 升级了"},
        {"...好吧", "...好吧"},
        {"：", "："},
        {". gitignore", ". gitignore"},
        {"，Hello", "，Hello"},
        // A line of Chinese text ends with "。", also after a Latin word or a number.
        {"已经有两千多个 Star.", "已经有两千多个 Star。"},
        {"本地环境用 Node.js 18，线上用 Node.js 20.", "本地环境用 Node.js 18，线上用 Node.js 20。"},
        {"Please review the 需求文档 before Friday.", "Please review the 需求文档 before Friday."},
    };
    for (const auto& c : cases) EXPECT_EQ(Applied(MendMarks, c.read), c.expected) << c.read;
}

}  // namespace
}  // namespace ql::localsvc
