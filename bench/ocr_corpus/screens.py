#!/usr/bin/env python3
"""Screens as people capture them, rendered by headless Chromium with real font rasterisation: hinted
glyphs, grey or sub-pixel (RGB) anti-aliasing, several fonts at 12 to 20 px, light and dark themes. The
kinds where reading order matters: a spreadsheet with row numbers, a file's property sheet, a form with
right-aligned labels, a ribbon, menus, a file list with name/date/size columns, panes side by side (a
news page with a sidebar, an editor beside its file list), a code editor with line numbers, SQL with
aligned aliases, a terminal in a monospaced CJK font, a two-column article, a table in a dialog, chats,
mixed text and whole screens.

    python3 bench/ocr_corpus/screens.py [--out build/screens-corpus] [--count 150] [--seed 1] [--kinds a,b]

Each picture NAME.png gets NAME.json: its kind, theme, font, size and anti-aliasing, and its text as
Chromium laid it out, read back from the page in reading order: units, each one line ("line"), the lines
of one wrapped paragraph ("para") or one visual row of cells ("row": a table's or a form's row, a menu
bar's items; its cells in order, an empty cell kept as ""), every line with its box. NAME.txt has the
visual lines in reading order (a row's cells joined with tabs). bench/ocr_eval.py --order reads them.
Needs what generate.py needs (scripts/deps.sh --bench).
"""
import argparse
import json
import os
import random
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate as G  # noqa: E402
import texts as T  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KINDS = ['spreadsheet', 'properties', 'form', 'ribbon', 'menu', 'filelist', 'panes', 'editor', 'sql', 'terminal',
         'columns', 'tabledialog', 'chat', 'mixed', 'screen']

# Runs in the page: the text as laid out, unit by unit in document order (which is the reading order the
# builders below write), each line with its box; what is not wholly inside the capture rectangle and its
# clipping ancestors is hidden and left out.
TRUTH_SCRIPT = r'''
window.readTruth = function (cx, cy, cw, ch) {
  const inside = (r, a, b, c, d) => r.left >= a - 0.5 && r.top >= b - 0.5 && r.right <= c + 0.5 && r.bottom <= d + 0.5;
  const visible = (el, r) => {
    if (!inside(r, cx, cy, cx + cw, cy + ch)) return false;
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      const st = getComputedStyle(a);
      if (st.overflowX !== 'visible' || st.overflowY !== 'visible') {
        const q = a.getBoundingClientRect();
        if (!inside(r, q.left, q.top, q.right, q.bottom)) return false;
      }
    }
    return true;
  };
  const range = document.createRange();
  const box = rs => ({left: Math.min(...rs.map(q => q.left)), top: Math.min(...rs.map(q => q.top)),
                      right: Math.max(...rs.map(q => q.right)), bottom: Math.max(...rs.map(q => q.bottom))});
  const out = r => [r.left - cx, r.top - cy, r.right - r.left, r.bottom - r.top];
  // One line: its text as shown (inner spaces kept) and its box, or null when it has no ink.
  const oneLine = el => {
    const text = el.textContent.replace(/\s+$/, '').replace(/^\s+/, '');
    if (!text) return null;
    range.selectNodeContents(el);
    const rs = Array.from(range.getClientRects()).filter(q => q.width > 0);
    if (!rs.length) return null;
    const r = box(rs);
    if (!rs.every(q => Math.abs(q.top - rs[0].top) < 0.5 * rs[0].height)) throw new Error('not one line: ' + text);
    return {text: text, r: r, lead: el.textContent.match(/^ */)[0].length};
  };
  // A wrapped paragraph's lines, character by character as Chromium broke them.
  const lines = el => {
    const result = [];
    let cur = null;
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const s = n.data;
      for (let i = 0; i < s.length; ) {
        const cp = s.codePointAt(i), len = cp > 0xffff ? 2 : 1;
        range.setStart(n, i); range.setEnd(n, i + len);
        const rs = Array.from(range.getClientRects()).filter(q => q.width > 0 || q.height > 0);
        i += len;
        if (!rs.length) { if (cur) cur.text += s.substr(i - len, len); continue; }
        const q = rs[rs.length - 1];
        if (!cur || q.top >= cur.r.bottom - 0.3 * (cur.r.bottom - cur.r.top)) {
          cur = {text: '', r: null, rects: []};
          result.push(cur);
        }
        cur.text += String.fromCodePoint(cp);
        if (/\S/.test(String.fromCodePoint(cp))) cur.rects.push(q);
        cur.r = box(cur.rects.length ? cur.rects : [q]);
      }
    }
    return result.map(l => ({text: l.text.trim(), r: l.r})).filter(l => l.text);
  };
  const units = [];
  const hide = el => { el.style.visibility = 'hidden'; };
  for (const el of document.querySelectorAll('.row, .t, .p')) {
    if (!el.classList.contains('row') && el.closest('.row')) continue;
    if (el.classList.contains('row')) {
      const cellEls = el.querySelectorAll('.c').length ? Array.from(el.querySelectorAll('.c')) :
                      Array.from(el.querySelectorAll('.t'));
      const cells = [];
      let ok = true;
      for (const c of cellEls) {
        const items = c.classList.contains('t') ? [c] : Array.from(c.querySelectorAll('.t'));
        const parts = [];
        for (const it of items) {
          const l = oneLine(it);
          if (!l) continue;
          if (!visible(it, l.r)) ok = false;
          parts.push(l);
        }
        cells.push({text: parts.map(p => p.text).join(' '),
                    box: parts.length ? out(box(parts.map(p => p.r))) : null});
      }
      if (!cells.some(c => c.text)) continue;
      if (!ok) { hide(el); continue; }
      // Empty cells at the row's end are no cells a reader sees.
      while (cells.length && !cells[cells.length - 1].text) cells.pop();
      units.push({type: 'row', sep: el.dataset.sep || 'tab', cells: cells});
    } else if (el.classList.contains('t')) {
      const l = oneLine(el);
      if (!l) continue;
      if (!visible(el, l.r)) { hide(el); continue; }
      units.push({type: 'line', lines: [{text: l.text, box: out(l.r), lead: el.classList.contains('pre') ? l.lead : 0}]});
    } else {
      const ls = lines(el);
      if (!ls.length) continue;
      if (!ls.every(l => visible(el, l.r))) { hide(el); continue; }
      units.push({type: 'para', lines: ls.map(l => ({text: l.text, box: out(l.r)}))});
    }
  }
  return units;
};
window.frameBox = function () {
  let x0 = 1e9, y0 = 1e9, x1 = 0, y1 = 0;
  for (const el of document.querySelectorAll('.frame')) {
    const r = el.getBoundingClientRect();
    x0 = Math.min(x0, r.left); y0 = Math.min(y0, r.top);
    x1 = Math.max(x1, r.right); y1 = Math.max(y1, r.bottom);
  }
  return {x: x0, y: y0, w: x1 - x0, h: y1 - y0};
};
'''

# Anti-aliasing as desktops set it: sub-pixel RGB with slight hinting, or grey with full or no hinting.
FONTCONFIG = '''<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><include ignore_missing="yes">/etc/fonts/fonts.conf</include>
<match target="font"><edit name="antialias" mode="assign"><bool>true</bool></edit>
<edit name="rgba" mode="assign"><const>%s</const></edit>
<edit name="hinting" mode="assign"><bool>%s</bool></edit>
<edit name="hintstyle" mode="assign"><const>%s</const></edit>
<edit name="lcdfilter" mode="assign"><const>lcddefault</const></edit></match></fontconfig>
'''
RENDERINGS = {'subpixel': ('rgb', 'true', 'hintslight'), 'grey': ('none', 'true', 'hintfull'),
              'grey-unhinted': ('none', 'false', 'hintnone')}

SANS = ["'Noto Sans CJK SC'", "'WenQuanYi Micro Hei'", "'WenQuanYi Zen Hei'", "'DejaVu Sans', 'Noto Sans CJK SC'",
        "'Liberation Sans', 'WenQuanYi Micro Hei'", "'Liberation Sans', 'Noto Sans CJK SC'"]
MONO = ["'DejaVu Sans Mono', 'Noto Sans Mono CJK SC'", "'Noto Sans Mono CJK SC'", "'WenQuanYi Zen Hei Mono'",
        "'Liberation Mono', 'WenQuanYi Zen Hei Mono'", "'WenQuanYi Micro Hei Mono'"]
# Terminals draw Chinese in cells of two columns: fonts whose Han glyphs are twice their Latin width.
TERMINAL_MONO = ["'Noto Sans Mono CJK SC'", "'WenQuanYi Zen Hei Mono'", "'WenQuanYi Micro Hei Mono'"]

LIGHT = G.LIGHT
DARK = G.DARK


class Ctx:
    def __init__(self, rng, kind, rendering):
        self.rng = rng
        self.kind = kind
        self.rendering = rendering
        self.dark = rng.random() < 0.35
        self.pal = dict(rng.choice(DARK if self.dark else LIGHT))
        self.accent = rng.choice(G.ACCENTS)
        self.font = rng.choice(SANS) + ', sans-serif'
        self.mono = rng.choice(MONO) + ', monospace'
        self.px = rng.choice([12, 13, 13, 14, 14, 15, 16, 18, 20])
        self.zh = rng.random() < 0.7

    def pick(self, seq, k=None):
        return self.rng.choice(seq) if k is None else self.rng.sample(seq, min(k, len(seq)))

    def ui(self):
        return T.ZH_UI if self.zh else T.EN_UI


def esc(s):
    return G.esc(s)


def t(text, style='', tag='span', cls=''):
    """One item of text on one line."""
    return '<%s class="t %s" style="white-space:pre;%s">%s</%s>' % (tag, cls, style, esc(text), tag)


def p(text, style=''):
    """Running text that the browser wraps."""
    return '<div class="p" style="%s">%s</div>' % (style, esc(text))


def row(inner, sep='tab', style='', tag='div'):
    """Items that a reader reads as one row: cells (sep tab) or a bar's items (sep space)."""
    return '<%s class="row" data-sep="%s" style="%s">%s</%s>' % (tag, sep, style, inner, tag)


def cell(inner, style='', tag='div'):
    return '<%s class="c" style="%s">%s</%s>' % (tag, style, inner, tag)


def icon(ctx, size='1em', colour=None):
    """A coloured square where a program draws an icon: no text."""
    return ('<span style="display:inline-block;width:%s;height:%s;border-radius:2px;background:%s;'
            'vertical-align:-0.15em;margin-right:0.4em;flex:none"></span>' % (size, size, colour or ctx.accent))


def frame(ctx, inner, style=''):
    q = ctx.pal
    return ('<div class="frame" style="display:inline-block;background:%s;color:%s;font-size:%dpx;%s">%s</div>'
            % (q['bg'], q['fg'], ctx.px, style, inner))


def window(ctx, title, inner, width=None, style=''):
    q = ctx.pal
    return frame(ctx, '<div style="padding:0.45em 0.9em;background:%s;border-bottom:1px solid %s">%s</div>%s'
                 % (q['panel'], q['border'], t(title, 'font-weight:bold', 'div'), inner),
                 'border:1px solid %s;%s%s' % (q['border'], 'width:%dpx;' % width if width else '', style))


def buttons(ctx, labels):
    q = ctx.pal
    return row(''.join('<span style="display:inline-block;padding:0.3em 1.2em;margin-left:0.8em;border:1px solid %s;'
                       'border-radius:3px;background:%s">%s</span>' % (q['border'], q['panel'], t(b)) for b in labels),
               'space', 'text-align:right;padding:0.6em 1em 0.8em')


# ---------------------------------------------------------------------------------------------
# Material

DESCRIPTIONS_ZH = ['办公用品采购', '客户回款', '差旅报销', '房租', '水电费', '工资发放', '设备维修', '广告投放', '利息收入',
                   '快递费', '会议场地', '软件订阅', '培训费', '退货退款', '项目预付款', '银行手续费']
DESCRIPTIONS_EN = ['Office supplies', 'Client payment', 'Travel refund', 'Rent', 'Utilities', 'Payroll',
                   'Repairs', 'Advertising', 'Interest', 'Courier', 'Venue', 'Software', 'Training', 'Refund']
FILE_NAMES = ['项目资料', '2024年度预算.xlsx', '会议纪要.docx', '合同扫描件.pdf', 'main.py', 'README.md', '部署说明.md',
              'photo_0815.jpg', '新建文件夹', '客户名单.csv', 'requirements.txt', 'report-final.pdf', '课件', 'backup.tar.gz',
              '产品图片', 'index.html', 'data.json', '周报_第12周.docx', 'setup.exe', '发票.png', 'notes.txt', 'models']
FILE_TYPES_ZH = {'.xlsx': 'Microsoft Excel 工作表', '.docx': 'Microsoft Word 文档', '.pdf': 'PDF 文件',
                 '.py': 'Python 文件', '.md': 'Markdown 文件', '.jpg': 'JPEG 图像', '.csv': 'CSV 文件',
                 '.txt': '文本文档', '.gz': 'GZ 压缩文件', '.html': 'HTML 文档', '.json': 'JSON 文件', '.exe': '应用程序',
                 '.png': 'PNG 图像', '': '文件夹'}
FILE_TYPES_EN = {'.xlsx': 'Excel Worksheet', '.docx': 'Word Document', '.pdf': 'PDF File', '.py': 'Python File',
                 '.md': 'Markdown File', '.jpg': 'JPEG Image', '.csv': 'CSV File', '.txt': 'Text Document',
                 '.gz': 'GZ Archive', '.html': 'HTML Document', '.json': 'JSON File', '.exe': 'Application',
                 '.png': 'PNG Image', '': 'File folder'}
NEWS_ZH = ['本市将新建三座公园，预计明年对外开放', '地铁新线路本周末开始试运营', '今年夏粮收购工作全面展开',
           '多地出台措施支持小微企业发展', '气象台发布高温橙色预警', '新能源汽车销量同比增长三成',
           '图书馆延长周末开放时间', '全国中学生运动会开幕', '老旧小区改造惠及十万户居民']
NEWS_EN = ['City to open three new parks next year', 'New metro line starts trial runs this weekend',
           'Heat warning issued for the coming days', 'Library extends weekend opening hours',
           'Electric car sales up by a third', 'Students gather for the national games']
SQL = [
    ('''SELECT
    c.name              AS 客户名称,
    COUNT(*)            AS 订单数,
    SUM(o.total)        AS 销售额,
    MAX(o.created_at)   AS 最近下单
FROM orders o
JOIN customers c ON c.id = o.customer_id
WHERE o.status = 'paid'
GROUP BY c.name
ORDER BY 销售额 DESC;'''),
    ('''SELECT u.id          AS user_id,
       u.email       AS email,
       p.plan        AS plan,
       p.renewed_at  AS renewed
FROM users u
LEFT JOIN plans p ON p.user_id = u.id
WHERE p.renewed_at >= '2024-01-01'
  AND u.deleted = 0
LIMIT 100;'''),
    ('''UPDATE inventory
SET    quantity   = quantity - 1,
       updated_at = NOW()
WHERE  sku        = 'A-1001'
  AND  quantity   > 0;'''),
    ('''CREATE TABLE 员工 (
    编号      INT PRIMARY KEY,
    姓名      VARCHAR(32) NOT NULL,
    部门      VARCHAR(16),
    入职日期  DATE,
    月薪      DECIMAL(10, 2)
);'''),
]
PYTHON = '''from fastapi import FastAPI, HTTPException
from pydantic import BaseModel

app = FastAPI(title="图书管理")
books = {}


class Book(BaseModel):
    title: str
    author: str
    year: int = 2024


@app.get("/books/{book_id}")
def get_book(book_id: int):
    if book_id not in books:
        raise HTTPException(status_code=404, detail="没有这本书")
    return books[book_id]


@app.post("/books")
def add_book(book: Book):
    book_id = len(books) + 1
    books[book_id] = book
    return {"id": book_id, "status": "200 OK"}


if __name__ == "__main__":
    import sys
    print(sys.argv[0], sys.argv[1:])
'''
CPP = '''#include <cstdio>
#include <vector>

// 统计每个分数段的人数
int main(int argc, char** argv) {
    std::vector<int> counts(10, 0);
    for (int i = 1; i < argc; ++i) {
        int score = std::atoi(argv[i]);
        if (score < 0 || score > 100) {
            std::fprintf(stderr, "bad score: %s\\n", argv[i]);
            return 1;
        }
        counts[score == 100 ? 9 : score / 10]++;
    }
    for (int k = 0; k < 10; ++k)
        std::printf("%3d-%3d: %d\\n", k * 10, k * 10 + 9, counts[k]);
    return 0;
}
'''
SHELL_COMMANDS = ['echo "hello, world"', 'git status', 'cd ~/项目资料', 'python3 main.py --port 8080',
                  'grep -rn "TODO" src/', 'tar czf backup.tar.gz 文档/', 'du -sh *', 'cat /etc/hostname',
                  'export LANG=zh_CN.UTF-8', 'mkdir -p "新建文件夹/2024"']


# ---------------------------------------------------------------------------------------------
# Kinds

def spreadsheet(ctx):
    rng, q = ctx.rng, ctx.pal
    grid = '#d4d4d4' if not ctx.dark else '#4a4a4a'
    head_bg = '#f3f3f3' if not ctx.dark else '#2d2d2d'
    cols = ['日期', '摘要', '收入', '支出', '余额'] if ctx.zh else ['Date', 'Description', 'Income', 'Expense', 'Balance']
    n = rng.randint(6, 16)
    first = rng.randint(1, 3)
    balance = rng.randint(1000, 50000)
    base = 'border:1px solid %s;padding:0.15em 0.5em;white-space:nowrap;height:1.45em' % grid
    hdr = base + ';background:%s;color:%s;text-align:center' % (head_bg, q['muted'])
    letters = 'ABCDEFGH'[:len(cols)]
    rows = [row('<td class="c" style="%s;width:2.5em"></td>' % hdr +
                ''.join('<td class="c" style="%s">%s</td>' % (hdr, t(L)) for L in letters), tag='tr')]
    if first == 1:
        rows.append(row('<td class="c" style="%s">%s</td>' % (hdr, t('1')) +
                        ''.join('<td class="c" style="%s;font-weight:bold">%s</td>' % (base, t(c)) for c in cols),
                        tag='tr'))
        first = 2
    fmt = rng.choice(['{:,.2f}', '{:.2f}', '{:,}'])
    for k in range(n):
        income = rng.randint(100, 20000) if rng.random() < 0.4 else 0
        expense = rng.randint(10, 8000) if not income or rng.random() < 0.2 else 0
        balance += income - expense
        values = [G.date(rng, rng.choice(['iso', 'slash', 'dot'])), ctx.pick(DESCRIPTIONS_ZH if ctx.zh else DESCRIPTIONS_EN),
                  fmt.format(income) if income else '', fmt.format(expense) if expense else '', fmt.format(balance)]
        tds = '<td class="c" style="%s">%s</td>' % (hdr, t(str(first + k)))
        for j, v in enumerate(values):
            align = 'right' if j >= 2 else 'left'
            tds += '<td class="c" style="%s;text-align:%s">%s</td>' % (base, align, t(v) if v else '')
        rows.append(row(tds, tag='tr'))
    formula = ''
    if rng.random() < 0.5:
        formula = ('<div style="display:flex;padding:0.2em 0.3em;border-bottom:1px solid %s">%s</div>'
                   % (grid, row(t('E%d' % rng.randint(2, 9), 'display:inline-block;width:4em') +
                                t('fx', 'display:inline-block;width:2em;font-style:italic;color:%s' % q['muted']) +
                                t('=E%d+C%d-D%d' % (3, 4, 4)), 'space')))
    tabs = ''
    if rng.random() < 0.5:
        tabs = row(''.join('<span style="padding:0.2em 1em;border-right:1px solid %s">%s</span>' % (grid, t(s))
                           for s in (['Sheet1', 'Sheet2', '汇总'] if ctx.zh else ['Sheet1', 'Sheet2', 'Summary'])),
                   'space', 'padding:0.3em 0;border-top:1px solid %s' % grid)
    table = '<table style="border-collapse:collapse">%s</table>' % ''.join(rows)
    return frame(ctx, formula + table + tabs, 'font-family:%s' % ctx.font)


def properties(ctx):
    rng, q = ctx.rng, ctx.pal
    name = ctx.pick([f for f in FILE_NAMES if '.' in f])
    ext = os.path.splitext(name)[1]
    size = rng.randint(10_000, 90_000_000)
    zh = ctx.zh

    def human(n):
        return '%.2f MB' % (n / 1048576) if n > 1048576 else '%d KB' % (n // 1024)

    stamp = lambda: (G.date(rng, 'zh') + '，' + G.clock(rng, True)) if zh else (  # noqa: E731
        G.date(rng, 'slash') + ', ' + G.clock(rng, True))
    rows_ = [('文件类型：', '%s (%s)' % (FILE_TYPES_ZH.get(ext, '文件'), ext)) if zh else
             ('Type of file:', '%s (%s)' % (FILE_TYPES_EN.get(ext, 'File'), ext)),
             ('打开方式：', rng.choice(['WPS 文字', 'Microsoft Word', '记事本', '照片'])) if zh else
             ('Opens with:', rng.choice(['Word', 'Notepad', 'Photos'])),
             None,
             ('位置：', rng.choice(['C:\\Users\\李明\\Documents', 'D:\\工作\\2024', '/home/user/文档'])) if zh else
             ('Location:', rng.choice(['C:\\Users\\alice\\Documents', '/home/alice/Documents'])),
             ('大小：', '%s (%s 字节)' % (human(size), '{:,}'.format(size))) if zh else
             ('Size:', '%s (%s bytes)' % (human(size), '{:,}'.format(size))),
             ('占用空间：', '%s (%s 字节)' % (human(size + 4096), '{:,}'.format(size + 4096 - size % 4096))) if zh else
             ('Size on disk:', '%s (%s bytes)' % (human(size + 4096), '{:,}'.format(size + 4096 - size % 4096))),
             None,
             ('创建时间：' if zh else 'Created:', stamp()),
             ('修改时间：' if zh else 'Modified:', stamp()),
             ('访问时间：' if zh else 'Accessed:', stamp())]
    label_w = rng.choice([5.5, 6.5, 8]) if zh else rng.choice([7, 8, 9])
    body = []
    tabs = ['常规', '安全', '详细信息', '以前的版本'] if zh else ['General', 'Security', 'Details', 'Previous Versions']
    body.append(row(''.join('<span style="padding:0.25em 0.8em;%s">%s</span>' % (
        'border:1px solid %s;border-bottom:none;background:%s' % (q['border'], q['bg']) if k == 0 else '', t(x))
        for k, x in enumerate(tabs)), 'space', 'padding:0.4em 0.6em 0;border-bottom:1px solid %s' % q['border']))
    body.append(row(icon(ctx, '2em') + t(name, 'margin-left:1.5em'), 'space',
                    'display:flex;align-items:center;padding:0.8em 1em'))
    for r in rows_:
        if r is None:
            body.append('<div style="border-top:1px solid %s;margin:0.4em 1em"></div>' % q['border'])
            continue
        body.append(row(t(r[0], 'display:inline-block;width:%sem' % label_w) + t(r[1]), 'tab', 'padding:0.3em 1em'))
    attrs = (['只读(R)', '隐藏(H)'] if zh else ['Read-only', 'Hidden'])
    body.append(row(t('属性：' if zh else 'Attributes:', 'display:inline-block;width:%sem' % label_w) +
                    ''.join('<span style="margin-right:1.5em">%s%s</span>' % (
                        '<span style="display:inline-block;width:0.8em;height:0.8em;border:1px solid %s;'
                        'margin-right:0.4em"></span>' % q['muted'], t(a)) for a in attrs) +
                    '<span style="border:1px solid %s;padding:0.15em 0.8em">%s</span>' % (
                        q['border'], t('高级(D)…' if zh else 'Advanced...')), 'tab', 'padding:0.5em 1em'))
    body.append(buttons(ctx, ['确定', '取消', '应用(A)'] if zh else ['OK', 'Cancel', 'Apply']))
    title = ('%s 属性' % name) if zh else ('%s Properties' % name)
    return window(ctx, title, ''.join(body), rng.randint(420, 560), 'font-family:%s' % ctx.font)


def form(ctx):
    rng, q = ctx.rng, ctx.pal
    n = rng.randint(3, 7)
    fields = G.fields(ctx_for_fields(ctx), n)
    label_w = rng.choice([6, 7, 8, 10])
    colon = '：' if ctx.zh else ':'
    body = []
    for f, v in fields:
        body.append(row(t(f + colon, 'display:inline-block;width:%sem;text-align:right;margin-right:1em' % label_w) +
                        '<span style="display:inline-block;min-width:14em;border:1px solid %s;background:%s;'
                        'padding:0.2em 0.5em">%s</span>' % (q['border'], q['bg'], t(v)),
                        'tab', 'padding:0.35em 1em'))
    if rng.random() < 0.6:
        opts = ctx.pick(ctx.ui()['checks'], 2)
        body.append(row(t(('选项' if ctx.zh else 'Options') + colon,
                          'display:inline-block;width:%sem;text-align:right;margin-right:1em' % label_w) +
                        ''.join('<span style="margin-right:1.5em"><span style="display:inline-block;width:0.8em;'
                                'height:0.8em;border-radius:50%%;border:1px solid %s;margin-right:0.4em"></span>%s</span>'
                                % (q['muted'], t(o)) for o in opts), 'tab', 'padding:0.35em 1em'))
    body.append(buttons(ctx, ctx.pick(ctx.ui()['buttons'], 2)))
    return window(ctx, ctx.pick(ctx.ui()['titles']), '<div style="padding:0.6em 0">%s</div>' % ''.join(body),
                  style='font-family:%s' % ctx.font)


def ctx_for_fields(ctx):
    """generate.fields() wants its own context's language and random source."""
    class C:
        pass
    c = C()
    c.lang, c.rng = ('zh' if ctx.zh else 'en'), ctx.rng
    c.pick = ctx.pick
    return c


def ribbon(ctx):
    rng, q = ctx.rng, ctx.pal
    zh = ctx.zh
    tabs = (['文件', '开始', '插入', '设计', '布局', '引用', '邮件', '审阅', '视图', '帮助'] if zh else
            ['File', 'Home', 'Insert', 'Design', 'Layout', 'References', 'Mailings', 'Review', 'View', 'Help'])
    groups = ([('剪贴板', ['粘贴', '剪切', '复制', '格式刷']), ('字体', ['加粗', '倾斜', '下划线', '字体颜色', '清除格式']),
               ('段落', ['项目符号', '编号', '左对齐', '居中', '行距']), ('样式', ['正文', '标题 1', '标题 2']),
               ('编辑', ['查找', '替换', '选择'])] if zh else
              [('Clipboard', ['Paste', 'Cut', 'Copy', 'Format Painter']), ('Font', ['Bold', 'Italic', 'Underline',
                                                                                      'Font Color']),
               ('Paragraph', ['Bullets', 'Numbering', 'Align Left', 'Center']), ('Styles', ['Normal', 'Heading 1']),
               ('Editing', ['Find', 'Replace', 'Select'])])
    groups = groups[:rng.randint(3, len(groups))]
    gap = rng.choice([0.8, 1.2, 1.8])
    tab_row = row(''.join('<span style="padding:0.3em %sem;%s">%s</span>' % (
        gap, 'border-bottom:2px solid %s;color:%s' % (ctx.accent, ctx.accent) if k == 1 else '', t(x))
        for k, x in enumerate(tabs)), 'space', 'padding:0.2em 0.4em;background:%s' % q['panel'])
    # Each group: its buttons in up to three rows, the rows of all groups on common lines, the groups'
    # names on a line under them.
    per = [[g[1][i::3] for i in range(3)] for g in groups]
    lines = []
    for r in range(3):
        cells = ''
        for k, g in enumerate(per):
            items = ''.join('<span style="margin-right:1em;white-space:nowrap">%s%s</span>' % (
                icon(ctx, '1.1em', rng.choice(G.ACCENTS)), t(b)) for b in g[r])
            cells += '<div class="c" style="padding:0.25em 0.8em;border-right:1px solid %s;min-height:1.5em">%s</div>' % (
                q['border'], items)
        lines.append(row(cells, 'space', 'display:grid;grid-template-columns:%s' % ' '.join(
            '%dem' % (1 + max(len(b) for b in g[1]) * (1.2 if zh else 0.65) * 2 + 4) for g in groups)))
    names = row(''.join('<div class="c" style="padding:0.2em 0.8em;text-align:center;color:%s;border-right:1px solid %s">'
                        '%s</div>' % (q['muted'], q['border'], t(g[0])) for g in groups), 'space',
                'display:grid;grid-template-columns:%s' % ' '.join(
                    '%dem' % (1 + max(len(b) for b in g[1]) * (1.2 if zh else 0.65) * 2 + 4) for g in groups))
    return frame(ctx, tab_row + '<div style="padding:0.3em 0.2em;border-bottom:1px solid %s">%s%s</div>' % (
        q['border'], ''.join(lines), names), 'font-family:%s;font-size:%dpx' % (ctx.font, min(ctx.px, 15)))


def menu(ctx):
    rng, q = ctx.rng, ctx.pal
    ui = ctx.ui()
    names = list(ui['menus'])
    opened = rng.choice(names)
    gap = rng.choice([0.6, 1.0, 1.5, 2.2])
    bar = row(''.join('<span style="padding:0.3em %sem;%s">%s</span>' % (
        gap, 'background:%s' % q['hover'] if n == opened else '', t(n)) for n in names), 'space',
        'padding:0.15em 0.3em;background:%s;border-bottom:1px solid %s' % (q['panel'], q['border']))
    items = []
    for j, it in enumerate(ui['menus'][opened]):
        sc = rng.choice(T.SHORTCUTS) if rng.random() < 0.5 else ''
        hl = 'background:%s;color:#fff;' % ctx.accent if j == 2 else ''
        inner = t(it) + (t(sc, 'margin-left:3em;opacity:.75') if sc else '')
        items.append(row(inner, 'tab', '%sdisplay:flex;justify-content:space-between;padding:0.3em 1.5em 0.3em 2.2em' % hl)
                     if sc else '<div style="%spadding:0.3em 1.5em 0.3em 2.2em">%s</div>' % (hl, t(it)))
        if rng.random() < 0.15:
            items.append('<div style="border-top:1px solid %s;margin:0.3em 0"></div>' % q['border'])
    drop = ('<div style="display:inline-block;margin-left:%dpx;background:%s;border:1px solid %s;min-width:13em;'
            'padding:0.3em 0;box-shadow:0 3px 10px rgba(0,0,0,.2)">%s</div>' % (
                rng.randint(0, 200), q['panel'], q['border'], ''.join(items)))
    return frame(ctx, bar + '<div style="padding-bottom:0.6em;min-width:%dpx">%s</div>' % (rng.randint(400, 800), drop),
                 'font-family:%s' % ctx.font)


def file_rows(ctx, n):
    rng = ctx.rng
    out = []
    for name in ctx.pick(FILE_NAMES, n):
        ext = os.path.splitext(name)[1] if '.' in name else ''
        kind = (FILE_TYPES_ZH if ctx.zh else FILE_TYPES_EN).get(ext, '文件' if ctx.zh else 'File')
        size = '' if not ext else ('{:,} KB'.format(rng.randint(1, 99999)))
        when = '%d/%d/%d %d:%02d' % (rng.randint(2019, 2025), rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23),
                                     rng.randint(0, 59))
        out.append((name, when, kind, size))
    return out


def filelist(ctx, width=None, with_nav=None):
    rng, q = ctx.rng, ctx.pal
    head = ['名称', '修改日期', '类型', '大小'] if ctx.zh else ['Name', 'Date modified', 'Type', 'Size']
    cellstyle = 'padding:0.25em 1.2em 0.25em 0.5em;white-space:nowrap'
    rows_ = [row(''.join('<th class="c" style="%s;text-align:left;font-weight:normal;color:%s;border-right:1px solid %s">'
                         '%s</th>' % (cellstyle, q['muted'], q['border'], t(h)) for h in head), tag='tr')]
    for k, (name, when, kind, size) in enumerate(file_rows(ctx, rng.randint(5, 14))):
        bg = 'background:%s' % q['hover'] if k == 2 else ''
        rows_.append(row('<td class="c" style="%s">%s%s</td><td class="c" style="%s">%s</td><td class="c" style="%s">%s</td>'
                         '<td class="c" style="%s;text-align:right">%s</td>' % (
                             cellstyle, icon(ctx, '1em', '#e8b339' if '.' not in name else '#4a90d9'), t(name), cellstyle,
                             t(when), cellstyle, t(kind), cellstyle, t(size) if size else ''),
                         style=bg, tag='tr'))
    table = '<table style="border-collapse:collapse">%s</table>' % ''.join(rows_)
    nav = ''
    if with_nav if with_nav is not None else rng.random() < 0.5:
        places = (['快速访问', '桌面', '下载', '文档', '图片', '此电脑', '本地磁盘 (C:)', '网络'] if ctx.zh else
                  ['Quick access', 'Desktop', 'Downloads', 'Documents', 'Pictures', 'This PC', 'Local Disk (C:)'])
        nav = ('<div style="width:11em;flex:none;border-right:1px solid %s;padding:0.4em 0">%s</div>' % (
            q['border'], ''.join('<div style="padding:0.35em 0.8em">%s%s</div>' % (icon(ctx, '0.9em', '#8a9bb0'), t(x))
                                 for x in places[:rng.randint(4, len(places))])))
    path = row(t(rng.choice(['此电脑 > 文档 > 项目资料', '/home/user/文档', 'D:\\工作\\2024']) if ctx.zh else
                 rng.choice(['This PC > Documents', '/home/alice/Documents'])),
               'space', 'padding:0.35em 0.8em;border-bottom:1px solid %s' % q['border'])
    return frame(ctx, path + '<div style="display:flex">%s<div style="padding:0.2em 0.4em">%s</div></div>' % (nav, table),
                 'font-family:%s' % ctx.font)


def panes(ctx):
    rng, q = ctx.rng, ctx.pal
    if rng.random() < 0.5:
        # A news page: the article on the left, a sidebar of headlines on the right.
        zh = ctx.zh
        title = rng.choice(T.ARTICLE_TITLES_ZH if zh else T.ARTICLE_TITLES_EN)
        paras = [G.paragraph(ctx_lang(ctx), rng.randint(2, 4)) for _ in range(rng.randint(2, 3))]
        main_w = rng.randint(420, 640)
        main = ('<div style="width:%dpx;flex:none">%s%s%s</div>' % (
            main_w, p(title, 'font-size:1.5em;font-weight:bold;margin-bottom:0.4em'),
            t('%s · %s' % (G.name_zh(rng) if zh else rng.choice(T.EN_NAMES), G.date(rng, 'zh' if zh else 'slash')),
              'color:%s;font-size:0.85em' % q['muted'], 'div'),
            ''.join(p(x, 'margin-top:0.8em;line-height:1.7') for x in paras)))
        side = ('<div style="width:%dpx;flex:none;border-left:1px solid %s;padding-left:1.2em">%s%s</div>' % (
            rng.randint(200, 280), q['border'], t('热门新闻' if zh else 'Most read', 'font-weight:bold', 'div'),
            ''.join(p(x, 'margin-top:0.7em;font-size:0.9em') for x in ctx.pick(NEWS_ZH if zh else NEWS_EN, rng.randint(3, 6)))))
        body = '<div style="display:flex;gap:%dpx;align-items:flex-start;padding:1em 1.4em">%s%s</div>' % (
            rng.randint(24, 48), main, side)
        return frame(ctx, body, 'font-family:%s' % ctx.font)
    # An editor beside its file list: a tree of files on the left, code on the right.
    tree = ['app', '  main.py', '  models.py', '  routes.py', 'tests', '  test_main.py', 'requirements.txt', '部署说明.md',
            'README.md']
    src = PYTHON.split('\n')
    start = rng.randrange(0, 12)
    lines = src[start:start + rng.randint(8, 16)]
    left = ('<div style="width:12em;flex:none;background:%s;border-right:1px solid %s;padding:0.5em 0">%s%s</div>' % (
        q['panel'], q['border'], t('资源管理器' if ctx.zh else 'EXPLORER', 'font-size:0.85em;color:%s;padding:0 0.8em' % q['muted'], 'div'),
        ''.join('<div style="padding:0.2em 0.8em 0.2em %.1fem">%s</div>' % (0.8 + 1.2 * (len(x) - len(x.lstrip())) / 2,
                                                                            t(x.strip())) for x in tree)))
    right = '<div style="padding:0.5em 1em;font-family:%s">%s</div>' % (ctx.mono, code_lines(ctx, lines, rng.random() < 0.5))
    return frame(ctx, '<div style="display:flex">%s%s</div>' % (left, right), 'font-family:%s' % ctx.font)


def ctx_lang(ctx):
    class C:
        pass
    c = C()
    c.lang, c.rng, c.pick = ('zh' if ctx.zh else 'en'), ctx.rng, ctx.pick
    return c


def code_lines(ctx, lines, numbered, first=1):
    """Lines of code, each its own line (its indentation kept in the truth), beside their numbers."""
    q = ctx.pal
    out = []
    for k, line in enumerate(lines):
        if not line.strip():
            out.append('<div style="height:1.5em"></div>')
            continue
        code = t(line.rstrip(), cls='pre', tag='span')
        if numbered:
            out.append(row('<span class="c" style="display:inline-block;width:2.5em;text-align:right;margin-right:1.5em;'
                           'color:%s">%s</span><span class="c">%s</span>' % (q['muted'], t(str(first + k)), code),
                           'tab', 'line-height:1.5'))
        else:
            out.append('<div style="line-height:1.5">%s</div>' % code)
    return ''.join(out)


def editor(ctx):
    rng, q = ctx.rng, ctx.pal
    src = rng.choice([PYTHON, CPP]).split('\n')
    start = rng.randrange(0, max(1, len(src) - 12))
    lines = src[start:start + rng.randint(8, 20)]
    bg = '#1e1e1e' if ctx.dark else rng.choice(['#ffffff', '#fafafa', '#fdf6e3'])
    numbered = rng.random() < 0.8
    return frame(ctx, '<div style="padding:0.6em 1em;background:%s">%s</div>' % (
        bg, code_lines(ctx, lines, numbered, rng.randint(1, 120))), 'font-family:%s;min-width:%dpx' % (
        ctx.mono, rng.randint(300, 600)))


def sql(ctx):
    rng = ctx.rng
    lines = rng.choice(SQL).split('\n')
    numbered = rng.random() < 0.5
    return frame(ctx, '<div style="padding:0.6em 1em">%s</div>' % code_lines(ctx, lines, numbered),
                 'font-family:%s' % ctx.mono)


def terminal(ctx):
    rng = ctx.rng
    user, host = rng.choice([('li', 'dev'), ('user', 'qinglan'), ('alice', 'box')])
    folder = rng.choice(['~/项目资料', '~/work', '~'])
    out = []
    prompt = '%s@%s:%s$ ' % (user, host, folder)
    out.append(prompt + 'ls -l')
    names = ctx.pick(FILE_NAMES, rng.randint(4, 10))
    out.append('总用量 %d' % rng.randint(8, 400) if rng.random() < 0.5 else 'total %d' % rng.randint(8, 400))
    for nm in names:
        d = '.' not in nm
        perm = 'drwxr-xr-x' if d else rng.choice(['-rw-r--r--', '-rwxr-xr-x', '-rw-rw-r--'])
        size = 4096 if d else rng.randint(12, 9999999)
        month = rng.choice(['1月', '3月', '6月', '11月', '12月']) if rng.random() < 0.5 else rng.choice(
            ['Jan', 'Mar', 'Jun', 'Nov', 'Dec'])
        out.append('%s %2d %s %s %8d %s %2d %s %s' % (perm, 2 if d else 1, user, user, size, month, rng.randint(1, 28),
                                                      G.clock(rng), nm))
    for _ in range(rng.randint(1, 3)):
        cmd = rng.choice(SHELL_COMMANDS)
        out.append(prompt + cmd)
        if cmd.startswith('echo'):
            out.append('hello, world')
        elif cmd.startswith('du'):
            for nm in ctx.pick(FILE_NAMES, 3):
                out.append('%dK\t%s' % (rng.randint(4, 9999), nm))
    out.append(prompt)
    fg, bg = ('#d0d0d0', '#1c1c1c') if ctx.dark or rng.random() < 0.6 else ('#222', '#ffffff')
    font = rng.choice(TERMINAL_MONO) + ', monospace'
    body = ''.join('<div style="line-height:1.25">%s</div>' % t(x.rstrip(), cls='pre') for x in out if x.strip())
    return ('<div class="frame" style="display:inline-block;background:%s;color:%s;font-family:%s;font-size:%dpx;'
            'padding:0.3em 0.5em">%s</div>' % (bg, fg, font, ctx.px, body))


def columns(ctx):
    rng = ctx.rng
    lc = ctx_lang(ctx)
    title = rng.choice(T.ARTICLE_TITLES_ZH if ctx.zh else T.ARTICLE_TITLES_EN)
    col = rng.randint(260, 420)
    sides = []
    for _ in range(2):
        sides.append('<div style="width:%dpx">%s</div>' % (col, ''.join(
            p(G.paragraph(lc, rng.randint(2, 4)), 'margin-bottom:0.9em;line-height:%.1f;text-align:%s' % (
                rng.choice([1.5, 1.7]), rng.choice(['left', 'justify']))) for _ in range(rng.randint(1, 3)))))
    body = (p(title, 'font-size:1.5em;font-weight:bold;margin-bottom:0.8em') +
            '<div style="display:flex;gap:%dpx;align-items:flex-start">%s</div>' % (rng.randint(20, 48), ''.join(sides)))
    return frame(ctx, '<div style="padding:1em 1.4em">%s</div>' % body, 'font-family:%s' % ctx.font)


def tabledialog(ctx):
    rng, q = ctx.rng, ctx.pal
    zh = ctx.zh
    head = ['编号', '商品名称', '规格', '数量', '单价', '金额'] if zh else ['No.', 'Item', 'Spec', 'Qty', 'Price', 'Amount']
    cellstyle = 'padding:0.3em 0.9em;border:1px solid %s;white-space:nowrap' % q['border']
    rows_ = [row(''.join('<th class="c" style="%s;background:%s">%s</th>' % (cellstyle, q['panel'], t(h)) for h in head),
                 tag='tr')]
    total = 0
    for k in range(rng.randint(3, 9)):
        qty, unit = rng.randint(1, 50), rng.randint(5, 999) + rng.choice([0, 0.5, 0.9])
        total += qty * unit
        vals = ['A-%d' % rng.randint(1000, 1999), rng.choice(['不锈钢保温杯', '无线鼠标', '办公椅', '笔记本', 'A4 复印纸',
                                                             '签字笔']) if zh else rng.choice(T.PRODUCTS_EN),
                rng.choice(['500ml', '黑色', '标准', '80g', '0.5mm', '']), str(qty), '%.2f' % unit, '%.2f' % (qty * unit)]
        rows_.append(row(''.join('<td class="c" style="%s;text-align:%s">%s</td>' % (
            cellstyle, 'right' if j >= 3 else 'left', t(v) if v else '') for j, v in enumerate(vals)), tag='tr'))
    table = '<table style="border-collapse:collapse;margin:0.8em 1em">%s</table>' % ''.join(rows_)
    foot = row(t(('合计：' if zh else 'Total: ') + '%.2f' % total, 'font-weight:bold'), 'space', 'padding:0 1em')
    return window(ctx, '订单明细' if zh else 'Order details', table + foot + buttons(
        ctx, ['导出', '关闭'] if zh else ['Export', 'Close']), style='font-family:%s' % ctx.font)


def chat(ctx):
    rng, q = ctx.rng, ctx.pal
    zh = ctx.zh
    lines = T.CHAT_ZH if zh else T.CHAT_EN
    start = rng.randrange(len(lines))
    width = rng.randint(360, 640)
    out = [t(G.name_zh(rng) if zh else rng.choice(T.EN_NAMES), 'font-weight:bold;padding:0.6em 1em;border-bottom:1px solid %s'
             % q['border'], 'div')]
    for k in range(rng.randint(3, 7)):
        if rng.random() < 0.3:
            out.append('<div style="text-align:center;margin:0.6em 0">%s</div>' % t(
                G.clock(rng), 'color:%s;font-size:0.85em' % q['muted']))
        mine = rng.random() < 0.5
        bg, fg = ('#95ec69', '#111') if mine else (('#3a3b3c', '#e8eaed') if ctx.dark else ('#ffffff', '#1f2328'))
        out.append('<div style="text-align:%s;margin:0.5em 1em"><div style="display:inline-block;max-width:%dpx;'
                   'background:%s;color:%s;padding:0.45em 0.8em;border-radius:6px;text-align:left">%s</div></div>' % (
                       'right' if mine else 'left', int(width * 0.65), bg, fg, p(lines[(start + k) % len(lines)])))
    chat_bg = q['bg'] if ctx.dark else rng.choice(['#f5f5f5', '#ededed', q['bg']])
    return ('<div class="frame" style="display:inline-block;width:%dpx;background:%s;color:%s;font-size:%dpx;'
            'font-family:%s;padding-bottom:0.5em">%s</div>' % (width, chat_bg, q['fg'], ctx.px, ctx.font, ''.join(out)))


def mixed(ctx):
    rng = ctx.rng
    pool = T.MIXED_SENTENCES + T.MIXED_EN_LINES
    width = rng.randint(360, 760)
    items = ctx.pick(pool, rng.randint(3, 7))
    if rng.random() < 0.5:
        body = ''.join(p(s, 'margin:0.4em 0') for s in items)
    else:
        body = ''.join('<div style="display:flex;margin:0.35em 0"><span style="margin-right:0.5em">•</span>%s</div>'
                       % p(s) for s in items)
    return frame(ctx, '<div style="width:%dpx;padding:0.8em 1.2em">%s</div>' % (width, body), 'font-family:%s' % ctx.font)


def screen(ctx):
    """A whole window: menu bar, toolbar, a tree of places, a file list or a table, a status bar."""
    rng, q = ctx.rng, ctx.pal
    w, h = rng.choice([(1920, 1080), (1366, 768), (1280, 720), (1600, 900)])
    ctx.px = rng.choice([12, 13, 14, 15])
    ui = ctx.ui()
    menubar = row(''.join('<span style="margin-right:1.2em">%s</span>' % t(n) for n in ui['menus']), 'space',
                  'padding:0.3em 1em;background:%s;border-bottom:1px solid %s' % (q['panel'], q['border']))
    tools = row(''.join('<span style="margin-right:1.4em">%s%s</span>' % (icon(ctx, '1em', rng.choice(G.ACCENTS)), t(b))
                        for b in ctx.pick(ui['buttons'], rng.randint(4, 7))), 'space',
                'padding:0.35em 1em;border-bottom:1px solid %s' % q['border'])
    side = ''.join('<div style="padding:0.4em 1.2em;%s">%s</div>' % (
        'background:%s;color:#fff' % ctx.accent if k == 1 else '', t(s))
        for k, s in enumerate(ctx.pick(ui['sidebar'], rng.randint(6, 12))))
    kind = rng.choice(['files', 'sheet', 'props'])
    inner = {'files': lambda: filelist(ctx, with_nav=False), 'sheet': lambda: spreadsheet(ctx),
             'props': lambda: form(ctx)}[kind]().replace('class="frame"', 'class="inner"', 1)
    status = row(t(ctx.pick(ui['status'])) + t(('共 %d 项' if ctx.zh else '%d items') % rng.randint(3, 999),
                                               'margin-left:3em'), 'space',
                 'padding:0.3em 1em;border-top:1px solid %s;color:%s' % (q['border'], q['muted']))
    title = '%s - %s' % (rng.choice(T.FILES), rng.choice(['青岚办公', '文件管理器', 'Files', '数据中心']))
    body = ('<div class="frame" style="position:absolute;left:0;top:0;width:%dpx;height:%dpx;display:flex;'
            'flex-direction:column;background:%s;color:%s;font-size:%dpx;font-family:%s;overflow:hidden">'
            '%s%s%s<div style="flex:1;display:flex;overflow:hidden"><div style="width:220px;flex:none;background:%s;'
            'border-right:1px solid %s;padding-top:0.5em">%s</div><div style="flex:1;padding:16px;overflow:hidden">%s'
            '</div></div>%s</div>' % (w, h, q['bg'], q['fg'], ctx.px, ctx.font,
                                       t(title, 'display:block;background:%s;color:#fff;padding:0.45em 1em;font-weight:bold'
                                         % ctx.accent, 'div'), menubar, tools, q['panel'], q['border'], side, inner,
                                       status))
    return body, (w, h)


BUILDERS = {'spreadsheet': spreadsheet, 'properties': properties, 'form': form, 'ribbon': ribbon, 'menu': menu,
            'filelist': filelist, 'panes': panes, 'editor': editor, 'sql': sql, 'terminal': terminal,
            'columns': columns, 'tabledialog': tabledialog, 'chat': chat, 'mixed': mixed, 'screen': screen}


# ---------------------------------------------------------------------------------------------

def render(browser, ctx, html_path, png_path):
    rng = ctx.rng
    built = BUILDERS[ctx.kind](ctx)
    if isinstance(built, tuple):
        body, (vw, vh) = built
        full = True
        page_bg = ctx.pal['bg']
    else:
        body = '<div style="position:absolute;left:40px;top:40px">%s</div>' % built
        vw, vh = 1920, 1080
        full = False
        page_bg = rng.choice(G.DESKTOP + [ctx.pal['bg']] * 3)
    doc = ('<!doctype html><html><head><meta charset="utf-8"><style>html,body{margin:0;padding:0;overflow:hidden;'
           'background:%s}body{font-family:%s;line-height:1.4}</style><script>%s</script></head><body>%s</body></html>'
           % (page_bg, ctx.font, TRUTH_SCRIPT, body))
    with open(html_path, 'w', encoding='utf-8') as f:
        f.write(doc)
    browser.call('Emulation.setDeviceMetricsOverride', {'width': vw, 'height': vh, 'deviceScaleFactor': 1,
                                                        'mobile': False}, session=True)
    browser.events.clear()
    browser.call('Page.navigate', {'url': 'file://' + html_path}, session=True)
    browser.wait_event('Page.loadEventFired')
    browser.evaluate('document.fonts.ready.then(() => 0)')
    if full:
        cx, cy, cw, ch = 0, 0, vw, vh
    else:
        box = browser.evaluate('frameBox()')
        m = rng.choice([0, 4, 8, 16, 30])
        cx, cy = max(0, int(box['x']) - m), max(0, int(box['y']) - m)
        cw = min(vw, int(box['x'] + box['w'] + 0.999) + m) - cx
        ch = min(vh, int(box['y'] + box['h'] + 0.999) + m) - cy
    units = browser.evaluate('readTruth(%d, %d, %d, %d)' % (cx, cy, cw, ch))
    shot = browser.call('Page.captureScreenshot', {'format': 'png', 'clip': {'x': cx, 'y': cy, 'width': cw,
                                                                             'height': ch, 'scale': 1}}, session=True)
    with open(png_path, 'wb') as f:
        import base64
        f.write(base64.b64decode(shot['data']))
    return (cw, ch), units


def visual_lines(units):
    """The truth's lines as a reader sees them: a row's cells joined with tabs."""
    out = []
    for u in units:
        if u['type'] == 'row':
            out.append('\t'.join(c['text'] for c in u['cells']))
        else:
            out += [ln['text'] for ln in u['lines']]
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--out', default=os.path.join(ROOT, 'build', 'screens-corpus'))
    ap.add_argument('--count', type=int, default=150)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--kinds', default=','.join(KINDS))
    ap.add_argument('--chromium', default='chromium')
    args = ap.parse_args()
    exe = G.check_tools(args.chromium)
    kinds = [k for k in args.kinds.split(',') if k]
    unknown = set(kinds) - set(KINDS)
    if unknown:
        sys.exit('screens: unknown kinds %s' % ', '.join(sorted(unknown)))
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix='screens-corpus-')
    jobs = []
    for i in range(args.count):
        rng = random.Random('screens:%d:%d' % (args.seed, i))
        rendering = rng.choice(['subpixel', 'subpixel', 'grey', 'grey-unhinted'])
        jobs.append(('%s-%04d' % (kinds[i % len(kinds)], i), rng, kinds[i % len(kinds)], rendering))
    index, t0 = [], time.monotonic()
    try:
        # One browser per anti-aliasing: fontconfig is read when it starts.
        for rendering, (rgba, hint, style) in RENDERINGS.items():
            mine = [j for j in jobs if j[3] == rendering]
            if not mine:
                continue
            conf = os.path.join(work, 'fonts-%s.conf' % rendering)
            with open(conf, 'w') as f:
                f.write(FONTCONFIG % (rgba, hint, style))
            env = dict(os.environ, FONTCONFIG_FILE=conf)
            browser = G.Browser(exe, hinting='fontconfig', env=env)
            try:
                for name, rng, kind, _ in mine:
                    ctx = Ctx(rng, kind, rendering)
                    size, units = render(browser, ctx, os.path.join(work, 'page.html'), os.path.join(out, name + '.png'))
                    lines = visual_lines(units)
                    with open(os.path.join(out, name + '.txt'), 'w', encoding='utf-8') as f:
                        f.write(''.join(x + '\n' for x in lines))
                    meta = dict(name=name, category=kind, width=size[0], height=size[1],
                                theme='dark' if ctx.dark else 'light', px=ctx.px, font=ctx.font, rendering=rendering,
                                units=units)
                    with open(os.path.join(out, name + '.json'), 'w', encoding='utf-8') as f:
                        json.dump(meta, f, ensure_ascii=False, indent=1)
                    index.append({k: meta[k] for k in ('name', 'category', 'width', 'height', 'theme', 'px',
                                                       'rendering')})
                    if len(index) % 20 == 0:
                        print('%d/%d pictures, %.0f s' % (len(index), len(jobs), time.monotonic() - t0), file=sys.stderr)
            finally:
                browser.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(out, 'corpus.json'), 'w', encoding='utf-8') as f:
        json.dump(dict(seed=args.seed, generator='screens', pictures=sorted(index, key=lambda m: m['name'])), f,
                  ensure_ascii=False, indent=1)
    print('%d pictures in %s' % (len(index), out))


if __name__ == '__main__':
    main()
