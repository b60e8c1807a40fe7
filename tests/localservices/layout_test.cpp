// The layout of recognised lines, from their boxes alone: pages of synthetic boxes laid out as a chat, two
// columns, a table, wrapped Chinese and English paragraphs, a list and code are cut into the blocks a
// reader sees, in reading order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "localservices/ocr/layout.h"
#include "localservices/text/utf8.h"

namespace ql::localsvc {
namespace {

constexpr int kHeight = 20;  // every line's box height
constexpr int kStep = 30;    // baseline to baseline in running text

// A page being laid out: lines placed as an engine would box them, a character of Chinese kHeight wide,
// one of Latin half that.
struct Page {
    std::vector<OcrLine> lines;

    static int Width(const std::string& text) {
        int w = 0;
        for (char32_t c : DecodeUtf8(text)) w += c < 0x2E80 ? kHeight / 2 : kHeight;
        return w;
    }
    int Add(const std::string& text, int x, int y, int height = kHeight) {
        OcrLine l;
        l.text = text;
        l.box = OcrBox{x, y, Width(text), height};
        lines.push_back(l);
        return static_cast<int>(lines.size()) - 1;
    }
    // A paragraph wrapped into `width` pixels as a browser wraps it (Chinese anywhere, Latin at spaces),
    // from (x, y); the indexes of its lines. y moves below it.
    std::vector<int> Paragraph(const std::string& text, int x, int& y, int width) {
        std::vector<int> added;
        const std::vector<char32_t> cps = DecodeUtf8(text);
        size_t start = 0;
        while (start < cps.size()) {
            size_t end = start, fit = start;
            int w = 0;
            while (end < cps.size()) {
                w += cps[end] < 0x2E80 ? kHeight / 2 : kHeight;
                if (w > width) break;
                ++end;
                if (cps[end - 1] >= 0x2E80 || end == cps.size() || cps[end] == U' ') fit = end;
            }
            if (fit == start) fit = std::max(end, start + 1);
            std::string line = EncodeUtf8(std::vector<char32_t>(cps.begin() + start, cps.begin() + fit));
            while (!line.empty() && line.back() == ' ') line.pop_back();
            added.push_back(Add(line, x, y));
            y += kStep;
            start = fit;
            while (start < cps.size() && cps[start] == U' ') ++start;
        }
        return added;
    }
};

struct Expected {
    LayoutBlock::Kind kind;
    std::vector<int> lines;
    std::vector<std::vector<int>> cells;
};

void ExpectBlocks(const Page& page, const std::vector<Expected>& expected) {
    const std::vector<LayoutBlock> blocks = AnalyzeLayout(page.lines);
    std::string got;
    for (const LayoutBlock& b : blocks) {
        got += b.kind == LayoutBlock::Kind::TableRow ? "row[" : "[";
        for (int i : b.lines) got += page.lines[i].text + "|";
        got += "] ";
    }
    ASSERT_EQ(blocks.size(), expected.size()) << got;
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].kind, expected[i].kind) << "block " << i << ": " << got;
        EXPECT_EQ(blocks[i].lines, expected[i].lines) << "block " << i << ": " << got;
        EXPECT_EQ(blocks[i].cells, expected[i].cells) << "block " << i << ": " << got;
    }
}

Expected Para(std::vector<int> lines) { return {LayoutBlock::Kind::Paragraph, std::move(lines), {}}; }
Expected Lines1(int line) { return Para({line}); }

TEST(Layout, NoLinesNoBlocks) { EXPECT_TRUE(AnalyzeLayout({}).empty()); }

// A chat: names, messages and a time; each on a line of its own however short or long, a long message's
// wrapped lines one paragraph.
TEST(Layout, ChatKeepsSendersAndMessagesApart) {
    Page p;
    const int time = p.Add("上午 10:12", 300, 10);
    const int name1 = p.Add("刘洋", 20, 50, 16);
    const int msg1 = p.Add("明天早上七点半在地铁站B口集合，大家别迟到啊", 40, 80);
    const int name2 = p.Add("陈佳", 20, 130, 16);
    int y = 160;
    const std::vector<int> msg2 =
        p.Paragraph("天气预报说明天有雨，记得带伞，地铁站B口那边没有遮雨的地方，早点到的可以先去便利店等", 40, y, 460);
    const int name3 = p.Add("王磊", 20, y + 20, 16);
    const int msg3 = p.Add("收到", 40, y + 50);
    ExpectBlocks(p,
                 {Lines1(time), Lines1(name1), Lines1(msg1), Lines1(name2), Para(msg2), Lines1(name3), Lines1(msg3)});
}

// Two columns of running text: the left column's paragraphs, then the right column's.
TEST(Layout, ColumnsAreReadOneAfterTheOther) {
    Page p;
    int ly = 20, ry = 20;
    const std::vector<int> a =
        p.Paragraph("本研究提出了一种新的文字识别方法，在屏幕截图上识别的错误率明显降低，并且速度更快。", 20, ly, 400);
    ly += 10;
    const std::vector<int> b = p.Paragraph(
        "实验使用了一千张截图，其中包括聊天记录、网页、表格和代码编辑器的画面，覆盖常见的场景。", 20, ly, 400);
    const std::vector<int> c = p.Paragraph(
        "第二栏的内容从这里开始，它和左边的栏并排，读者读完左栏以后才读这一栏，顺序不能交错。最后一行比较短", 460, ry,
        400);
    ExpectBlocks(p, {Para(a), Para(b), Para(c)});
}

// A table: one row per line of cells, the cells in their columns, an empty cell where a row has none.
TEST(Layout, TableRowsKeepTheirCellsInColumns) {
    Page p;
    const int h1 = p.Add("名称", 20, 20), h2 = p.Add("数量", 200, 20), h3 = p.Add("单价", 320, 20);
    const int a1 = p.Add("苹果", 20, 60), a2 = p.Add("12", 200, 60), a3 = p.Add("3.50", 320, 60);
    const int b1 = p.Add("Banana split", 20, 100), b3 = p.Add("18.00", 320, 100);
    const int c1 = p.Add("橙子", 20, 140), c2 = p.Add("7", 210, 140), c3 = p.Add("4.20", 325, 140);
    const auto row = [](std::vector<std::vector<int>> cells) {
        Expected e{LayoutBlock::Kind::TableRow, {}, cells};
        for (const auto& c : cells) e.lines.insert(e.lines.end(), c.begin(), c.end());
        return e;
    };
    ExpectBlocks(p, {row({{h1}, {h2}, {h3}}), row({{a1}, {a2}, {a3}}), row({{b1}, {}, {b3}}), row({{c1}, {c2}, {c3}})});
}

// Wrapped paragraphs are one block each, Chinese (with its indented first line) and English alike; a
// short last line ends its paragraph.
TEST(Layout, WrappedParagraphsAreOneBlockEach) {
    Page p;
    int y = 20;
    const std::vector<int> title = {p.Add("Release notes", 20, y, 26)};
    y += 40;
    const std::vector<int> en1 = p.Paragraph(
        "The recognition now keeps the structure of the picture: wrapped lines of a paragraph are joined, "
        "separate lines stay apart, and tables can be pasted into a spreadsheet with their rows and columns.",
        20, y, 500);
    y += 12;
    const std::vector<int> en2 = p.Paragraph(
        "Hyphenated words such as state-of-the-art recognition engines and well-known pictures read whole "
        "again, however the lines were wrapped by the program that showed them.",
        20, y, 500);
    y += 12;
    std::vector<int> zh = {p.Add("这是一个段落的第一行，首行缩进两个字，后面还有", 60, y)};
    y += kStep;
    for (int i :
         p.Paragraph("后面的行从左边开始，一直写到右边，再换到下一行继续写，直到这个段落写完了为止。", 20, y, 500))
        zh.push_back(i);
    ExpectBlocks(p, {Para(title), Para(en1), Para(en2), Para(zh)});
    ASSERT_GE(en1.size(), 3u);
    ASSERT_GE(zh.size(), 3u);
}

// Code, lists and a dialog's sentences keep one line per line, also where a line is long enough to look
// wrapped.
TEST(Layout, CodeAndListsKeepTheirLines) {
    Page p;
    const std::vector<std::pair<std::string, int>> code = {
        {"int main(int argc, char** argv) {", 0},
        {"std::vector<std::string> arguments(argv + 1, argv + argc); if (arguments.empty())", 4},
        {"return Usage();", 8},
        {"for (const std::string& a : arguments) Print(a, std::cout, Options::FromEnvironment());", 4},
        {"return 0;", 4},
        {"}", 0},
    };
    std::vector<Expected> expected;
    int y = 20;
    for (const auto& [text, indent] : code) {
        expected.push_back(Lines1(p.Add(text, 20 + indent * kHeight / 2, y)));
        y += kStep;
    }
    y += 20;
    for (const std::string item :
         {"1. 打开设置窗口，在左边的列表中选择快捷键一项，然后按下", "2. 新的快捷键", "- 保存以后重新启动程序",
          // A dialog's sentences, the first its widest line.
          "你的会话将在十分钟后过期，请及时保存。", "正在上传，请不要关闭窗口。"}) {
        expected.push_back(Lines1(p.Add(item, 20, y)));
        y += kStep;
    }
    ExpectBlocks(p, expected);
}

// Code beside its line numbers: a row a line, the number and the code in their cells, whatever the
// code's indentation; JSON lines stay apart however long.
TEST(Layout, NumberedCodeIsARowALine) {
    Page p;
    const std::vector<std::pair<std::string, int>> code = {
        {"{", 0},
        {"\"name\": \"qinglan-demo\", \"description\": \"a demo of the layout\",", 2},
        {"\"version\": \"1.4.2\", \"private\": true, \"license\": \"MIT\",", 2},
        {"\"scripts\": {", 2},
        {"\"start\": \"node server.js\",", 4},
        {"}", 2},
    };
    std::vector<Expected> expected;
    int y = 20;
    for (size_t k = 0; k < code.size(); ++k) {
        const int number = p.Add(std::to_string(216 + k), 20, y);
        const int line = p.Add(code[k].first, 80 + code[k].second * kHeight / 2, y);
        expected.push_back(Expected{LayoutBlock::Kind::TableRow, {number, line}, {{number}, {line}}});
        y += kStep;
    }
    ExpectBlocks(p, expected);
}

// Log entries that start alike with a date stay apart however long they are.
TEST(Layout, LogEntriesKeepTheirLines) {
    Page p;
    std::vector<Expected> expected;
    for (const char* line : {"2024-03-18 09:12:45 INFO connected to database (pool size 10)",
                             "2024-03-18 09:13:02 WARN slow query: 1532 ms, SELECT * FROM orders WHERE",
                             "2024-03-18 09:14:27 ERROR request failed: timeout after 30 s, retrying now",
                             "2024-03-18 09:14:28 INFO retrying (attempt 2 of 3)"})
        expected.push_back(Lines1(p.Add(line, 20, 20 + static_cast<int>(expected.size()) * kStep)));
    ExpectBlocks(p, expected);
}

// Panels side by side whose lines do not line up (a menu beside a chat, each at its own pitch): no table,
// each panel read whole.
TEST(Layout, PanelsSideBySideAreReadOneAfterTheOther) {
    Page p;
    const int nav1 = p.Add("消息", 20, 20), chat1 = p.Add("这周末值班的是谁？", 200, 28);
    const int nav2 = p.Add("云盘", 20, 60), chat2 = p.Add("是我，有事可以打我电话。", 420, 76);
    const int nav3 = p.Add("审批", 20, 100), chat3 = p.Add("好的", 560, 124);
    const int nav4 = p.Add("回收站", 20, 140);
    ExpectBlocks(p,
                 {Lines1(nav1), Lines1(nav2), Lines1(nav3), Lines1(nav4), Lines1(chat1), Lines1(chat2), Lines1(chat3)});
}

// The text a reader gets from the blocks, as the program joins them: a block a line, a table row's cells
// with tabs (empty ones kept), a paragraph's wrapped lines with a space where Latin text meets.
std::string TextOf(const Page& page) {
    std::string out;
    const auto joined = [&](const std::vector<int>& lines) {
        std::string text;
        for (int i : lines) {
            const std::string& t = page.lines[static_cast<size_t>(i)].text;
            if (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80 &&
                static_cast<unsigned char>(t[0]) < 0x80)
                text += ' ';
            text += t;
        }
        return text;
    };
    for (const LayoutBlock& b : AnalyzeLayout(page.lines)) {
        if (!out.empty()) out += '\n';
        if (b.kind == LayoutBlock::Kind::Paragraph) {
            out += joined(b.lines);
            continue;
        }
        for (size_t c = 0; c < b.cells.size(); ++c) out += (c ? "\t" : "") + joined(b.cells[c]);
    }
    return out;
}

// Items placed on rows: each row a y and its items' left edges and texts.
struct Item {
    int x;
    std::string text;
};
struct PlacedRow {
    int y;
    std::vector<Item> items;
};
Page Rows(const std::vector<PlacedRow>& rows) {
    Page p;
    for (const PlacedRow& r : rows)
        for (const Item& it : r.items) p.Add(it.text, it.x, r.y);
    return p;
}
// Right-aligned at `right`.
Item Right(int right, const std::string& text) { return {right - Page::Width(text), text}; }

struct LayoutCase {
    const char* kind;
    Page page;
    std::string text;
};

// Panes side by side: each pane's lines at its own pitch, one pane then the other.
Page Panes(const std::vector<std::string>& left, int leftPitch, const std::vector<std::string>& right, int rightX,
           int rightPitch) {
    Page p;
    for (size_t k = 0; k < left.size(); ++k) p.Add(left[k], 20, 20 + static_cast<int>(k) * leftPitch);
    for (size_t k = 0; k < right.size(); ++k) p.Add(right[k], rightX, 24 + static_cast<int>(k) * rightPitch);
    return p;
}

// One case a kind of screen: the boxes of its lines in, the text a reader expects out. Rows stay rows
// (cells with tabs, empty cells kept), columns only where panes or running text stand side by side.
TEST(Layout, EachKindOfScreenReadsAsAPersonReadsIt) {
    int y = 20;
    Page article;
    for (int i :
         article.Paragraph("左栏的文字从这里开始，它是一段很长的文字，会折成好几行，读者先读完左栏。", 20, y, 300))
        (void)i;
    y = 20;
    for (int i : article.Paragraph("右栏的文字在左栏读完以后才读，它也是一段很长的文字，同样折成好几行。", 380, y, 300))
        (void)i;

    std::vector<LayoutCase> cases;
    cases.push_back({"spreadsheet with row numbers and empty cells",
                     Rows({{20, {{60, "A"}, {180, "B"}, {360, "C"}, {480, "D"}}},
                           {50, {Right(40, "1"), {60, "日期"}, {180, "摘要"}, {360, "收入"}, {480, "支出"}}},
                           {80, {Right(40, "2"), {60, "2024-03-01"}, {180, "客户回款"}, Right(440, "5,164.00")}},
                           {110, {Right(40, "3"), {60, "2024-03-02"}, {180, "房租"}, Right(560, "3,000.00")}},
                           {140, {Right(40, "4"), {60, "2024-03-05"}, {180, "差旅报销"}, Right(560, "812.50")}}}),
                     "\tA\tB\tC\tD\n1\t日期\t摘要\t收入\t支出\n2\t2024-03-01\t客户回款\t5,164.00\t\n"
                     "3\t2024-03-02\t房租\t\t3,000.00\n4\t2024-03-05\t差旅报销\t\t812.50"});
    cases.push_back({"property sheet: a label and its value a row",
                     Rows({{20, {{20, "文件类型："}, {160, "Microsoft Word 文档 (.docx)"}}},
                           {50, {{20, "位置："}, {160, "C:\\Users\\li\\Documents"}}},
                           {80, {{20, "大小："}, {160, "1.25 MB (1,311,744 字节)"}}},
                           {120, {{20, "创建时间："}, {160, "2024年3月18日，9:12:45"}}}}),
                     "文件类型：\tMicrosoft Word 文档 (.docx)\n位置：\tC:\\Users\\li\\Documents\n"
                     "大小：\t1.25 MB (1,311,744 字节)\n创建时间：\t2024年3月18日，9:12:45"});
    cases.push_back({"form with right-aligned labels",
                     Rows({{20, {Right(140, "用户名："), {160, "zhangwei"}}},
                           {54, {Right(140, "邮箱地址："), {160, "office@example.com"}}},
                           {88, {Right(140, "端口："), {160, "8080"}}}}),
                     "用户名：\tzhangwei\n邮箱地址：\toffice@example.com\n端口：\t8080"});
    cases.push_back({"ribbon: a row of items across groups, the groups' names under them",
                     Rows({{20, {{20, "粘贴"}, {90, "格式刷"}, {220, "加粗"}, {300, "字体颜色"}}},
                           {50, {{20, "剪切"}, {220, "倾斜"}}},
                           {90, {{40, "剪贴板"}, {250, "字体"}}}}),
                     "粘贴\t格式刷\t加粗\t字体颜色\n剪切\t倾斜\n剪贴板\t字体"});
    cases.push_back({"menu bar and a menu with its shortcuts",
                     Rows({{20, {{20, "File"}, {90, "Edit"}, {160, "View"}, {230, "Help"}}},
                           {60, {{100, "Undo"}, Right(400, "Ctrl+Z")}},
                           {90, {{100, "Cut"}, Right(400, "Ctrl+X")}},
                           {120, {{100, "Select All"}}},
                           {150, {{100, "Find..."}, Right(400, "Ctrl+F")}}}),
                     "File\tEdit\tView\tHelp\nUndo\tCtrl+Z\nCut\tCtrl+X\nSelect All\t\nFind...\tCtrl+F"});
    cases.push_back(
        {"file list: name, date, type and size columns",
         Rows({{20, {{20, "名称"}, {200, "修改日期"}, {380, "类型"}, {540, "大小"}}},
               {50, {{20, "项目资料"}, {200, "2024/3/18 9:12"}, {380, "文件夹"}}},
               {80, {{20, "main.py"}, {200, "2024/3/19 10:02"}, {380, "Python 文件"}, Right(620, "4 KB")}}}),
         "名称\t修改日期\t类型\t大小\n项目资料\t2024/3/18 9:12\t文件夹\t\n"
         "main.py\t2024/3/19 10:02\tPython 文件\t4 KB"});
    cases.push_back({"code beside its line numbers",
                     Rows({{20, {Right(40, "12"), {60, "def get_book(book_id: int):"}}},
                           {44, {Right(40, "13"), {100, "if book_id not in books:"}}},
                           {68, {Right(40, "14"), {140, "raise HTTPException(status_code=404)"}}},
                           {92, {Right(40, "15"), {100, "return books[book_id]"}}}}),
                     "12\tdef get_book(book_id: int):\n13\tif book_id not in books:\n"
                     "14\traise HTTPException(status_code=404)\n15\treturn books[book_id]"});
    cases.push_back({"SQL with aligned aliases",
                     Rows({{20, {{20, "SELECT"}}},
                           {44, {{60, "c.name"}, {260, "AS 客户名称,"}}},
                           {68, {{60, "COUNT(*)"}, {260, "AS 订单数,"}}},
                           {92, {{60, "SUM(o.total)"}, {260, "AS 销售额"}}},
                           {116, {{20, "FROM orders o JOIN customers c ON c.id = o.customer_id"}}}}),
                     "SELECT\nc.name\tAS 客户名称,\nCOUNT(*)\tAS 订单数,\nSUM(o.total)\tAS 销售额\n"
                     "FROM orders o JOIN customers c ON c.id = o.customer_id"});
    cases.push_back({"terminal: ls -l in pieces",
                     Rows({{20, {{20, "li@dev:~$ ls -l"}}},
                           {44, {{20, "-rw-r--r-- 1 li li"}, Right(300, "4096"), {320, "3月 18 09:12 项目资料"}}},
                           {68, {{20, "-rw-r--r-- 1 li li"}, Right(300, "12"), {320, "3月 19 10:02 main.py"}}}}),
                     "li@dev:~$ ls -l\n-rw-r--r-- 1 li li\t4096\t3月 18 09:12 项目资料\n"
                     "-rw-r--r-- 1 li li\t12\t3月 19 10:02 main.py"});
    cases.push_back({"terminal: a prompt after output that reached the edge",
                     Rows({{20, {{20, "-rw-r--r-- 1 li li 92160 3月22 16:20 2024年度预算.xlsx"}}},
                           {44, {{20, "li@dev:~/项目资料$ echo \"部署完成\""}}}}),
                     "-rw-r--r-- 1 li li 92160 3月22 16:20 2024年度预算.xlsx\nli@dev:~/项目资料$ echo \"部署完成\""});
    Page news;
    y = 20;
    news.Paragraph(
        "今天的新闻正文从这里开始，这是一段很长的文字，它折成了好几行，读者读完了正文，再去读右边的热门新闻，"
        "而不是一行一行地交错着读。",
        20, y, 480);
    y = 24;
    for (const char* headline : {"热门新闻", "地铁新线路本周末试运营", "图书馆延长开放时间", "全国中学生运动会开幕"}) {
        news.Add(headline, 560, y);
        y += 44;
    }
    cases.push_back(
        {"news page beside its sidebar of headlines", news,
         "今天的新闻正文从这里开始，这是一段很长的文字，它折成了好几行，读者读完了正文，再去读右边的热门新闻，"
         "而不是一行一行地交错着读。\n热门新闻\n地铁新线路本周末试运营\n图书馆延长开放时间\n全国中学生运动会开幕"});
    cases.push_back(
        {"editor beside its file list",
         Panes({"app", "main.py", "models.py", "tests", "README.md"}, 34,
               {"from fastapi import FastAPI", "app = FastAPI(title=\"books\")", "books = {}", "@app.get(\"/books\")",
                "def list_books():", "return books"},
               240, 26),
         "app\nmain.py\nmodels.py\ntests\nREADME.md\nfrom fastapi import FastAPI\n"
         "app = FastAPI(title=\"books\")\nbooks = {}\n@app.get(\"/books\")\ndef list_books():\nreturn books"});
    cases.push_back({"two-column article", article,
                     "左栏的文字从这里开始，它是一段很长的文字，会折成好几行，读者先读完左栏。\n"
                     "右栏的文字在左栏读完以后才读，它也是一段很长的文字，同样折成好几行。"});
    // Justified columns close together (a gutter of 0.6 line heights), their lines on common baselines,
    // under a title that reaches across the gutter.
    Page justified;
    justified.Add("两栏排版的文章标题比左栏更宽一些", 20, 20);
    y = 60;
    justified.Paragraph("左栏的文字从这里开始，它是一段两端对齐的文字，会折成好几行，读者先读完左栏。", 20, y, 300);
    y = 60;
    justified.Paragraph("右栏的文字在左栏读完以后才读，它也是两端对齐的文字，行距和左栏完全一样。", 332, y, 300);
    cases.push_back({"two-column article, justified, a narrow gutter", justified,
                     "两栏排版的文章标题比左栏更宽一些\n"
                     "左栏的文字从这里开始，它是一段两端对齐的文字，会折成好几行，读者先读完左栏。\n"
                     "右栏的文字在左栏读完以后才读，它也是两端对齐的文字，行距和左栏完全一样。"});
    // A menu bar's items as close as that, above a list of places beside a form at another pitch: the
    // gap is no gutter there, and the menu bar stays one row.
    Page window;
    for (const Item& it : std::vector<Item>{{20, "文件"}, {72, "编辑"}, {124, "视图"}, {176, "帮助"}})
        window.Add(it.text, it.x, 20);
    y = 60;
    for (const char* place : {"首页", "云盘", "收藏", "设置", "相册"}) {
        window.Add(place, 20, y);
        y += 32;
    }
    window.Add("服务器地址：", 100, 70);
    window.Add("192.168.7.111", 240, 70);
    window.Add("保存位置：", 100, 112);
    window.Add("/home/user", 240, 112);
    cases.push_back({"menu bar with close items above a list beside a form", window,
                     "文件\t编辑\t视图\t帮助\n首页\n云盘\n收藏\n设置\n相册\n服务器地址：\t192.168.7.111\n"
                     "保存位置：\t/home/user"});
    cases.push_back({"chat: bubbles left and right, read top to bottom",
                     Rows({{20, {{20, "明天几点出发？"}}},
                           {60, {{400, "早上八点，在地铁站集合"}}},
                           {100, {{20, "好的，我带伞"}}},
                           {140, {{440, "收到"}}}}),
                     "明天几点出发？\n早上八点，在地铁站集合\n好的，我带伞\n收到"});
    cases.push_back(
        {"vertical list: an item a line",
         Rows({{20, {{20, "首页"}}}, {50, {{20, "消息"}}}, {80, {{20, "联系人"}}}, {110, {{20, "回收站"}}}}),
         "首页\n消息\n联系人\n回收站"});
    for (const LayoutCase& c : cases) EXPECT_EQ(TextOf(c.page), c.text) << c.kind;
}

}  // namespace
}  // namespace ql::localsvc
