#!/usr/bin/env python3
"""Renders screen pictures with known text for measuring OCR: dialogs, menus, chats, tables, articles,
code, mixed Chinese/English text, numbers with full-width punctuation, whole screens, and tight snippets
(one line captured with a few pixels around it: Chinese, English, URLs, paths, code, lone braces).

    python3 bench/ocr_corpus/generate.py [--out build/ocr-corpus] [--count 240] [--seed 1]
    python3 bench/ocr_corpus/generate.py --sample tests/localservices/data/ocr-sample
    python3 bench/ocr_corpus/generate.py --out build/layout-corpus --count 120 \
        --categories chat,columns,table,wrapped_zh,wrapped_en,code     # for bench/layout_eval.py

Each picture NAME.png gets NAME.txt (its lines in reading order, one a line, UTF-8) and NAME.json
(category, size, theme, font size and every line with its box in pixels, its block: lines of one wrapped
paragraph share one, and a table cell's table, row and column). corpus.json lists them all.
The same seed gives the same pictures on the same fonts and Chromium.

Needs headless Chromium and CJK fonts, which the build and the tests do not:
    sudo apt-get install chromium fonts-noto-cjk fonts-wqy-microhei fonts-wqy-zenhei \\
        fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fonts-noto-mono
(or scripts/deps.sh --bench). Chromium is driven over its DevTools pipe: one browser for the whole
run, each page laid out, its text lines measured in the page, lines that do not fit hidden and left
out of the truth, then captured.
"""
import argparse
import base64
import html
import json
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import texts as T  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INSTALL_LINE = ('sudo apt-get install chromium fonts-noto-cjk fonts-wqy-microhei fonts-wqy-zenhei '
                'fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fonts-noto-mono')
CATEGORIES = ['dialog', 'menu', 'chat', 'table', 'article', 'code', 'mixed', 'numbers', 'screen', 'snippet']
# For the layout's measure (bench/layout_eval.py): not in the default run.
LAYOUT_CATEGORIES = ['chat', 'columns', 'table', 'wrapped_zh', 'wrapped_en', 'code']
REQUIRED_FONTS = ['Noto Sans CJK SC', 'WenQuanYi Micro Hei', 'DejaVu Sans']


# ---------------------------------------------------------------------------------------------
# Chromium over the DevTools pipe (fd 3 in, fd 4 out, NUL-terminated JSON messages)

class Browser:
    def __init__(self, exe, hinting='none', env=None):
        """hinting: Chromium's --font-render-hinting (none, slight, medium, full; 'fontconfig' leaves it to the
        fontconfig file of `env`, which also says grey or sub-pixel anti-aliasing)."""
        self.profile = tempfile.mkdtemp(prefix='ocr-corpus-chromium-')
        cmd_r, self.cmd_w = os.pipe()
        self.evt_r, evt_w = os.pipe()

        def to_fd_3_and_4():
            a, b = os.dup(cmd_r), os.dup(evt_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        args = [exe, '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--disable-extensions', '--hide-scrollbars', '--force-device-scale-factor=1',
                '--user-data-dir=' + self.profile, '--remote-debugging-pipe', 'about:blank']
        if hinting != 'fontconfig':
            args.insert(-3, '--font-render-hinting=' + hinting)
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env,
                                     stderr=subprocess.DEVNULL, pass_fds=(3, 4), preexec_fn=to_fd_3_and_4)
        os.close(cmd_r)
        os.close(evt_w)
        self.buf = b''
        self.next_id = 0
        self.events = []
        target = self.call('Target.createTarget', {'url': 'about:blank'})['targetId']
        self.session = self.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        self.call('Page.enable', session=True)
        self.call('Runtime.enable', session=True)

    def _read_message(self, deadline):
        while b'\0' not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.evt_r], [], [], left)[0]:
                raise RuntimeError('Chromium did not answer in time')
            chunk = os.read(self.evt_r, 1 << 20)
            if not chunk:
                raise RuntimeError('Chromium went away')
            self.buf += chunk
        msg, self.buf = self.buf.split(b'\0', 1)
        return json.loads(msg)

    def call(self, method, params=None, session=False, timeout=60):
        self.next_id += 1
        msg = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session:
            msg['sessionId'] = self.session
        data = json.dumps(msg).encode() + b'\0'
        while data:
            data = data[os.write(self.cmd_w, data):]
        deadline = time.monotonic() + timeout
        while True:
            m = self._read_message(deadline)
            if m.get('id') == self.next_id:
                if 'error' in m:
                    raise RuntimeError('%s: %s' % (method, m['error']))
                return m.get('result', {})
            if 'method' in m:
                self.events.append(m['method'])

    def wait_event(self, name, timeout=60):
        deadline = time.monotonic() + timeout
        while name not in self.events:
            m = self._read_message(deadline)
            if 'method' in m:
                self.events.append(m['method'])
        self.events.clear()

    def evaluate(self, expression):
        r = self.call('Runtime.evaluate', {'expression': expression, 'awaitPromise': True, 'returnByValue': True},
                      session=True)
        if 'exceptionDetails' in r:
            raise RuntimeError('page script failed: %s' % json.dumps(r['exceptionDetails'])[:500])
        return r['result'].get('value')

    def close(self):
        try:
            self.call('Browser.close', timeout=10)
        except (RuntimeError, OSError):
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.cmd_w)
        os.close(self.evt_r)
        shutil.rmtree(self.profile, ignore_errors=True)


# Runs in the page: breaks .wrap elements into lines of at most data-w pixels (CJK anywhere, Latin at
# spaces, no closing punctuation at a line start), measures every .t line and hides what is not
# wholly inside the capture rectangle and its clipping ancestors.
PAGE_SCRIPT = r'''
window.ocrLayout = function () {
  const closing = '，。、；：！？）》」』”’…%,.;:!?)]';
  const probe = document.createElement('span');
  probe.style.whiteSpace = 'pre';
  probe.style.position = 'absolute';
  probe.style.visibility = 'hidden';
  let wrapIndex = 0;
  for (const box of document.querySelectorAll('.wrap')) {
    const maxW = parseFloat(box.dataset.w);
    const hyphenate = box.dataset.hyph === '1';
    const blk = 'w' + (wrapIndex++);
    const text = box.dataset.text;
    box.appendChild(probe);
    const units = text.match(/[^\s\u2E80-\u9FFF\uF900-\uFAFF\uFF00-\uFFEF\u3000-\u303F]+\s*|\s+|[\s\S]/gu) || [];
    const width = s => { probe.textContent = s; return probe.getBoundingClientRect().width; };
    const lines = [];
    let line = '';
    for (const u of units) {
      const trial = line + u;
      const word = u.trimEnd();
      if (hyphenate && line && width(trial.trimEnd()) > maxW && /^[A-Za-z]{7,}$/.test(word)) {
        // A long word broken with a hyphen where at least three letters fit on the line.
        let k = word.length - 3;
        while (k >= 3 && width(line + word.slice(0, k) + '-') > maxW) --k;
        if (k >= 3) {
          lines.push({text: line + word.slice(0, k) + '-', hyph: true});
          line = u.slice(k);
          continue;
        }
      }
      if (line && width(trial.trimEnd()) > maxW && !closing.includes(u[0])) {
        lines.push({text: line.trimEnd()});
        line = u.trimStart();
      } else {
        line = trial;
      }
    }
    if (line.trim()) lines.push({text: line.trimEnd()});
    probe.remove();
    for (const l of lines) {
      const d = document.createElement('div');
      d.className = 't ' + (box.dataset.cls || '');
      d.textContent = l.text;
      d.dataset.blk = blk;
      if (l.hyph) d.dataset.hyph = '1';
      box.appendChild(d);
    }
  }
  let x0 = 1e9, y0 = 1e9, x1 = 0, y1 = 0;
  for (const el of document.querySelectorAll('.frame')) {
    const r = el.getBoundingClientRect();
    x0 = Math.min(x0, r.left); y0 = Math.min(y0, r.top);
    x1 = Math.max(x1, r.right); y1 = Math.max(y1, r.bottom);
  }
  return {x: x0, y: y0, w: x1 - x0, h: y1 - y0};
};
window.ocrLines = function (cx, cy, cw, ch) {
  const out = [];
  const range = document.createRange();
  const inside = (r, a, b, c, d) => r.left >= a - 0.5 && r.top >= b - 0.5 && r.right <= c + 0.5 && r.bottom <= d + 0.5;
  for (const el of document.querySelectorAll('.t')) {
    const text = el.textContent.trim();
    if (!text) continue;
    range.selectNodeContents(el);
    const rects = Array.from(range.getClientRects()).filter(r => r.width > 0);
    if (!rects.length) { el.style.visibility = 'hidden'; continue; }
    const r = {left: Math.min(...rects.map(q => q.left)), top: Math.min(...rects.map(q => q.top)),
               right: Math.max(...rects.map(q => q.right)), bottom: Math.max(...rects.map(q => q.bottom))};
    // One row of text: every piece starts on the first piece's row.
    let ok = rects.every(q => Math.abs(q.top - rects[0].top) < 0.5 * rects[0].height) &&
             inside(r, cx, cy, cx + cw, cy + ch);
    for (let a = el.parentElement; ok && a && a !== document.body; a = a.parentElement) {
      const st = getComputedStyle(a);
      if (st.overflowX !== 'visible' || st.overflowY !== 'visible') {
        const q = a.getBoundingClientRect();
        ok = inside(r, q.left, q.top, q.right, q.bottom);
      }
    }
    if (!ok) { el.style.visibility = 'hidden'; continue; }
    // The block the line belongs to (a wrapped paragraph's lines share one), and a table cell's place.
    const td = el.closest('td,th');
    const tables = Array.from(document.querySelectorAll('table'));
    out.push({text: text, x: r.left - cx, y: r.top - cy, w: r.right - r.left, h: r.bottom - r.top,
              px: parseFloat(getComputedStyle(el).fontSize), blk: el.dataset.blk || ('t' + out.length),
              hyph: el.dataset.hyph === '1',
              cell: td ? [tables.indexOf(td.closest('table')), td.parentElement.rowIndex, td.cellIndex] : null});
    el.dataset.n = out.length - 1;
  }
  return out;
};
window.ocrHide = function (indices) {
  for (const i of indices) document.querySelector('.t[data-n="' + i + '"]').style.visibility = 'hidden';
};
'''


# ---------------------------------------------------------------------------------------------
# Look: themes, colours, fonts

LIGHT = [dict(bg='#ffffff', fg='#1f2328', muted='#6e7781', panel='#f6f8fa', border='#d0d7de', hover='#e8f0fe'),
         dict(bg='#fafafa', fg='#222222', muted='#888888', panel='#f0f0f0', border='#dddddd', hover='#e6f4ff'),
         dict(bg='#f5f5f5', fg='#333333', muted='#777777', panel='#ffffff', border='#cccccc', hover='#dbeafe'),
         dict(bg='#fffdf7', fg='#3b3a36', muted='#8a8578', panel='#f3efe4', border='#e2dccb', hover='#fdf1d6')]
DARK = [dict(bg='#1e1e1e', fg='#d4d4d4', muted='#8c8c8c', panel='#252526', border='#3c3c3c', hover='#094771'),
        dict(bg='#202124', fg='#e8eaed', muted='#9aa0a6', panel='#2d2e31', border='#44474a', hover='#3c4043'),
        dict(bg='#0d1117', fg='#c9d1d9', muted='#8b949e', panel='#161b22', border='#30363d', hover='#1f6feb'),
        dict(bg='#2b2d30', fg='#dfe1e5', muted='#868a91', panel='#1e1f22', border='#43454a', hover='#2e436e')]
ACCENTS = ['#1677ff', '#07c160', '#fa8c16', '#eb2f96', '#722ed1', '#13a8a8', '#e03131', '#2f54eb', '#389e0d',
           '#d4380d', '#0958d9', '#c41d7f']
TINTS = ['#fff7e6', '#e6f4ff', '#f6ffed', '#fff0f6', '#f9f0ff', '#e6fffb', '#fffbe6', '#f0f5ff']
DEEP = ['#1d3557', '#264653', '#3d2c5e', '#5c2a2a', '#1b4332', '#343a40']
DESKTOP = ['#2d5f8b', '#4a6d5a', '#6b5b95', '#3a3a3a', '#a0522d', '#dfe6ee', '#88a4c8', '#2e2e38']

SANS = ["'Noto Sans CJK SC', sans-serif", "'WenQuanYi Micro Hei', sans-serif", "'WenQuanYi Zen Hei', sans-serif",
        "'DejaVu Sans', 'Noto Sans CJK SC', sans-serif", "'Liberation Sans', 'WenQuanYi Micro Hei', sans-serif",
        "'Liberation Sans', 'Noto Sans CJK SC', sans-serif"]
SERIF = ["'Noto Serif CJK SC', serif", "'Liberation Serif', 'Noto Serif CJK SC', serif",
         "'DejaVu Serif', 'Noto Sans CJK SC', serif"]
MONO = ["'DejaVu Sans Mono', 'Noto Sans Mono CJK SC', monospace", "'Liberation Mono', 'WenQuanYi Zen Hei Mono', monospace",
        "'Noto Sans Mono CJK SC', monospace", "'Noto Mono', 'WenQuanYi Micro Hei Mono', monospace"]


class Ctx:
    """Random choices for one picture."""

    def __init__(self, rng, category, dark=None):
        self.rng = rng
        self.category = category
        self.dark = rng.random() < 0.35 if dark is None else dark
        self.pal = dict(rng.choice(DARK if self.dark else LIGHT))
        self.accent = rng.choice(ACCENTS)
        self.font = rng.choice(SANS)
        self.mono = rng.choice(MONO)
        self.serif = rng.choice(SERIF)
        self.lang = rng.choices(['zh', 'en', 'mix'], [0.6, 0.25, 0.15])[0]
        # Screen text: mostly 12-16 px, the whole 11-28 range present.
        self.px = rng.choices([11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 28],
                              [3, 10, 12, 12, 8, 8, 5, 3, 2, 2, 1])[0]
        self.deep = False  # light text on a deep colour
        self.size = None  # a whole screen's size, when it is not to be drawn at random

    def pick(self, seq, k=None):
        return self.rng.choice(seq) if k is None else self.rng.sample(seq, min(k, len(seq)))

    def ui(self):
        return T.EN_UI if self.lang == 'en' else T.ZH_UI


def esc(s):
    return html.escape(s, quote=True)


def t(text, style='', tag='div', cls=''):
    return '<%s class="t %s" style="%s">%s</%s>' % (tag, cls, style, esc(text), tag)


def wrap(text, width, style='', cls='', hyphenate=False):
    return '<div class="wrap" data-w="%d" data-text="%s" data-cls="%s" data-hyph="%d" style="%s"></div>' % (
        width, esc(text), esc(cls), int(hyphenate), style)


# ---------------------------------------------------------------------------------------------
# Numbers, dates, names

def name_zh(rng):
    return rng.choice(T.SURNAMES) + rng.choice(T.GIVEN)


def date(rng, style=None):
    y, m, d = rng.randint(2019, 2026), rng.randint(1, 12), rng.randint(1, 28)
    style = style or rng.choice(['iso', 'zh', 'slash', 'dot'])
    return {'iso': '%d-%02d-%02d' % (y, m, d), 'zh': '%d年%d月%d日' % (y, m, d),
            'slash': '%02d/%02d/%d' % (m, d, y), 'dot': '%d.%02d.%02d' % (y, m, d)}[style]


def clock(rng, seconds=False):
    s = '%02d:%02d' % (rng.randint(0, 23), rng.randint(0, 59))
    return s + ':%02d' % rng.randint(0, 59) if seconds else s


def price(rng, lo=1, hi=9999, cny=True, value=None):
    v = rng.randint(lo * 100, hi * 100) / 100 if value is None else value
    if value is None and rng.random() < 0.3:
        v = round(v)
    body = '{:,.2f}'.format(v)
    if not cny:
        return '$' + body
    sign = rng.choice(['￥', '¥', ''])
    return sign + body + ('元' if not sign and rng.random() < 0.5 else '')


def version(rng):
    return '%d.%d.%d' % (rng.randint(1, 12), rng.randint(0, 20), rng.randint(0, 99))


def fill(ctx, s):
    rng = ctx.rng
    return s.format(file=rng.choice(T.FILES), n=rng.randint(2, 48), ver=version(rng), mb=rng.randint(12, 980),
                    printer=rng.choice(T.PRINTERS), time=date(rng, 'iso') + ' ' + clock(rng))


def fields(ctx, n):
    values = T.FIELD_VALUES_EN if ctx.lang == 'en' else T.FIELD_VALUES_ZH
    return [(f, values[f](ctx.rng)) for f in ctx.pick(sorted(values), n)]


def notice(ctx, lang=None):
    rng = ctx.rng
    city, city2 = ctx.pick(T.CITIES, 2)
    return ctx.pick(T.NOTICES_EN if (lang or ctx.lang) == 'en' else T.NOTICES_ZH).format(
        city=city, city2=city2, city_en=rng.choice(T.CITIES_EN), hi=rng.randint(18, 38), lo=rng.randint(-5, 17),
        wind=rng.choice(['东', '南', '西', '北', '东南', '西北']), lv=rng.randint(1, 6), n=rng.randint(1, 16),
        date=date(rng), name=name_zh(rng), flight=rng.choice(['CA', 'MU', 'CZ', 'HU', 'SQ']) + str(rng.randint(100, 9999)),
        time=clock(rng), dept=rng.choice(T.DEPARTMENTS), h=rng.randint(1, 5), kwh='{:,}'.format(rng.randint(1000, 99999)),
        p='%.1f' % rng.uniform(0.5, 20), price=price(rng, 50, 1500), hours='%.1f' % rng.uniform(1, 9),
        tail='%04d' % rng.randint(0, 9999), code='%06d' % rng.randint(0, 999999), gate=rng.choice('ABCDE') + str(rng.randint(1, 40)),
        room=rng.randint(101, 999), usd=price(rng, 5, 900, cny=False))


def sentence(ctx, lang=None):
    lang = lang or ctx.lang
    if lang == 'zh':
        return ctx.pick(T.ZH_SENTENCES)
    if lang == 'en':
        return ctx.pick(T.EN_SENTENCES)
    return ctx.pick(T.MIXED_SENTENCES + T.MIXED_EN_LINES)


def paragraph(ctx, n, lang=None):
    lang = lang or ctx.lang
    parts = [sentence(ctx, lang) for _ in range(n)]
    return (' ' if lang == 'en' else '').join(parts)


# ---------------------------------------------------------------------------------------------
# Fragments: each returns HTML whose outer element has class "frame" when it stands alone

def button(ctx, label, primary=False):
    p = ctx.pal
    if primary:
        style = 'background:%s;color:#fff;border:1px solid %s' % (ctx.accent, ctx.accent)
    else:
        style = 'background:%s;color:%s;border:1px solid %s' % (p['panel'], p['fg'], p['border'])
    return ('<span style="display:inline-block;padding:0.35em 1.3em;border-radius:4px;margin-left:1.2em;%s">%s</span>'
            % (style, t(label, tag='span')))


def dialog(ctx, width=None):
    rng, p, ui = ctx.rng, ctx.pal, ctx.ui()
    px = ctx.px
    width = width or rng.randint(300, 560)
    title = ctx.pick(ui['titles'])
    title_bar_colored = rng.random() < 0.4
    tb_style = ('background:%s;color:#fff' % ctx.accent) if title_bar_colored else (
        'background:%s;color:%s;border-bottom:1px solid %s' % (p['panel'], p['fg'], p['border']))
    body = []
    for m in ctx.pick(ui['messages'], rng.randint(1, 2)):
        body.append(wrap(fill(ctx, m), width - 4 * px, 'margin:0.3em 0'))
    kind = rng.random()
    if kind < 0.35:
        for f, value in fields(ctx, rng.randint(1, 3)):
            body.append('<div style="display:flex;align-items:center;margin:0.5em 0">%s'
                        '<div style="margin-left:2.5em;flex:1;border:1px solid %s;background:%s;padding:0.25em 0.5em">'
                        '%s</div></div>' % (t(f, 'min-width:5em'), p['border'], p['bg'], t(value, tag='span')))
    elif kind < 0.6:
        for c in ctx.pick(ui['checks'], rng.randint(1, 3)):
            body.append('<div style="margin:0.4em 0;display:flex;align-items:center"><span style="display:inline-block;'
                        'width:0.9em;height:0.9em;border:1px solid %s;margin-right:0.6em;background:%s"></span>%s</div>'
                        % (p['muted'], ctx.accent if rng.random() < 0.5 else p['bg'], t(c, tag='span')))
    buttons = ctx.pick(ui['buttons'], rng.randint(1, 3))
    btns = ''.join(button(ctx, b, i == 0) for i, b in enumerate(buttons))
    return ('<div class="frame" style="width:%dpx;background:%s;color:%s;border:1px solid %s;border-radius:6px;'
            'box-shadow:0 4px 18px rgba(0,0,0,.25);overflow:hidden;font-size:%dpx">'
            '<div style="padding:0.5em 1em;font-weight:bold;%s">%s</div>'
            '<div style="padding:0.8em 1.5em">%s</div>'
            '<div style="padding:0.6em 1em 1em;text-align:right">%s</div></div>'
            % (width, p['bg'], p['fg'], p['border'], px, tb_style, t(title), ''.join(body), btns))


def menu(ctx):
    rng, p, ui = ctx.rng, ctx.pal, ctx.ui()
    names = list(ui['menus'])
    opened = rng.choice(names)
    bar = ''.join('<span style="padding:0.3em 0.45em;%s">%s</span>' % (
        ('background:%s' % p['hover']) if n == opened else '', t(n, tag='span')) for n in names)
    items = []
    for j, it in enumerate(ui['menus'][opened]):
        sc = rng.choice(T.SHORTCUTS) if rng.random() < 0.5 else ''
        hl = j == rng.randint(0, len(ui['menus'][opened]))
        style = 'background:%s;color:#fff' % ctx.accent if hl else ''
        dis = 'color:%s' % p['muted'] if (not hl and rng.random() < 0.15) else ''
        items.append('<div style="display:flex;justify-content:space-between;padding:0.3em 1.2em 0.3em 2em;%s">'
                     '%s%s</div>' % (style, t(it, dis, 'span'),
                                     t(sc, 'margin-left:4em;opacity:.8', 'span') if sc else ''))
        if rng.random() < 0.15:
            items.append('<div style="border-top:1px solid %s;margin:0.3em 0"></div>' % p['border'])
    return ('<div class="frame" style="background:%s;color:%s;font-size:%dpx;padding-bottom:0.5em;min-width:%dpx">'
            '<div style="background:%s;padding:0.15em 0.4em;border-bottom:1px solid %s">%s</div>'
            '<div style="display:inline-block;margin-left:%dpx;background:%s;border:1px solid %s;'
            'box-shadow:0 3px 10px rgba(0,0,0,.2);padding:0.3em 0;min-width:12em">%s</div></div>'
            % (p['bg'], p['fg'], ctx.px, rng.randint(320, 700), p['panel'], p['border'], bar,
               rng.randint(0, 120), p['panel'], p['border'], ''.join(items)))


def chat(ctx, width=None, messages=None):
    rng, p = ctx.rng, ctx.pal
    width = width or rng.randint(360, 720)
    lines = T.CHAT_EN if ctx.lang == 'en' else T.CHAT_ZH
    start = rng.randrange(len(lines))
    n = messages or rng.randint(2, 7)
    mine_bg, mine_fg = rng.choice([('#95ec69', '#111'), (ctx.accent, '#fff'), ('#1f6feb', '#fff'),
                                   ('#dcf8c6', '#222')])
    other_bg, other_fg = ('#3a3b3c', '#e8eaed') if ctx.dark else ('#ffffff', '#1f2328')
    other_name = name_zh(rng) if ctx.lang != 'en' else rng.choice(T.EN_NAMES)
    out = ['<div style="padding:0.6em 1em;border-bottom:1px solid %s;font-weight:bold;background:%s">%s</div>'
           % (p['border'], p['panel'], t(other_name))]
    out.append('<div style="padding:0.5em 1em">')
    for k in range(n):
        if rng.random() < 0.25:
            stamp = rng.choice(['昨天 ', '星期三 ', '', date(rng, 'zh') + ' ']) if ctx.lang != 'en' else ''
            out.append('<div style="text-align:center;margin:0.6em 0">%s</div>'
                       % t(stamp + clock(rng), 'display:inline-block;color:%s;font-size:0.85em' % p['muted'], 'span'))
        mine = rng.random() < 0.5
        msg = lines[(start + k) % len(lines)]
        if rng.random() < 0.2:
            msg = sentence(ctx)
        bg, fg = (mine_bg, mine_fg) if mine else (other_bg, other_fg)
        bubble = ('<div style="display:inline-block;background:%s;color:%s;padding:0.45em 0.8em;border-radius:8px;'
                  'text-align:left;box-shadow:0 1px 2px rgba(0,0,0,.12)">%s</div>'
                  % (bg, fg, wrap(msg, int(width * 0.62))))
        out.append('<div style="text-align:%s;margin:0.5em 0">%s</div>' % ('right' if mine else 'left', bubble))
    out.append('</div>')
    if rng.random() < 0.5:
        hint = '输入消息…' if ctx.lang != 'en' else 'Type a message'
        out.append('<div style="border-top:1px solid %s;padding:0.7em 1em">%s</div>'
                   % (p['border'], t(hint, 'color:%s' % p['muted'])))
    chat_bg = p['bg'] if ctx.dark or ctx.deep else rng.choice(['#f5f5f5', '#ededed', '#e5ddd5', p['bg']])
    return ('<div class="frame" style="width:%dpx;background:%s;color:%s;font-size:%dpx">%s</div>'
            % (width, chat_bg, p['fg'], ctx.px, ''.join(out)))


def table(ctx, rows=None):
    rng, p = ctx.rng, ctx.pal
    zh = ctx.lang != 'en'
    kind = rng.choice(['orders', 'staff', 'stock'])
    if kind == 'orders':
        head = ['订单号', '商品', '数量', '金额', '状态', '下单时间'] if zh else ['Order', 'Item', 'Qty', 'Amount', 'Status', 'Date']

        def row():
            return ['%d%06d' % (rng.randint(2019, 2026), rng.randint(0, 999999)),
                    rng.choice(T.PRODUCTS_ZH if zh else T.PRODUCTS_EN), str(rng.randint(1, 50)),
                    price(rng, 5, 5000, zh), rng.choice(T.STATUS_ZH if zh else T.STATUS_EN),
                    date(rng, 'iso') + ' ' + clock(rng)]
    elif kind == 'staff':
        head = ['姓名', '部门', '城市', '电话', '入职日期'] if zh else ['Name', 'Team', 'City', 'Phone', 'Start']

        def row():
            return [name_zh(rng) if zh else rng.choice(T.EN_NAMES) + ' ' + rng.choice(['Lee', 'Wang', 'Smith', 'Chen']),
                    rng.choice(T.DEPARTMENTS) if zh else rng.choice(['Sales', 'Design', 'Support', 'Finance']),
                    rng.choice(T.CITIES) if zh else rng.choice(['Shanghai', 'Berlin', 'Boston', 'Shenzhen']),
                    '1%d%d-%04d-%04d' % (rng.randint(3, 9), rng.randint(0, 9), rng.randint(0, 9999), rng.randint(0, 9999)),
                    date(rng, 'zh' if zh else 'iso')]
    else:
        head = ['代码', '名称', '最新价', '涨跌幅', '成交量'] if zh else ['Code', 'Name', 'Last', 'Change', 'Volume']

        def row():
            ch = rng.uniform(-9.9, 9.9)
            return ['%06d' % rng.randint(1, 688999), rng.choice(T.CITIES) + rng.choice(['科技', '银行', '电力', '医药', '能源']),
                    '%.2f' % rng.uniform(2, 300), '%+.2f%%' % ch, '%.1f万' % rng.uniform(1, 9999) if zh else
                    '{:,}'.format(rng.randint(1000, 9999999))]
    n = rows or rng.randint(3, 10)
    head_bg = rng.choice([ctx.accent, p['panel']])
    head_fg = '#fff' if head_bg == ctx.accent else p['fg']
    cell = 'padding:0.45em 1.4em;border-bottom:1px solid %s;white-space:nowrap;text-align:left' % p['border']
    out = ['<tr style="background:%s;color:%s;font-weight:bold">%s</tr>'
           % (head_bg, head_fg, ''.join('<th style="%s">%s</th>' % (cell, t(h, tag='span')) for h in head))]
    for k in range(n):
        zebra = 'background:%s' % p['panel'] if k % 2 and rng.random() < 0.7 else ''
        out.append('<tr style="%s">%s</tr>' % (zebra, ''.join('<td style="%s">%s</td>' % (cell, t(v, tag='span'))
                                                              for v in row())))
    return ('<table class="frame" style="border-collapse:collapse;background:%s;color:%s;font-size:%dpx">%s</table>'
            % (p['bg'], p['fg'], ctx.px, ''.join(out)))


def article(ctx, width=None, paragraphs=None):
    rng, p = ctx.rng, ctx.pal
    zh = ctx.lang != 'en'
    width = width or rng.randint(360, 900)
    px = ctx.px if ctx.px >= 13 else 14
    font = ctx.serif if rng.random() < 0.3 else ctx.font
    title = rng.choice(T.ARTICLE_TITLES_ZH if zh else T.ARTICLE_TITLES_EN)
    essay = None
    if ctx.lang != 'mix' and rng.random() < 0.5:
        title, essay = rng.choice(T.ESSAYS_ZH if zh else T.ESSAYS_EN)
    meta = ('%s · %s · 阅读 %d' % (name_zh(rng), date(rng, 'zh'), rng.randint(100, 99999)) if zh else
            'By %s · %s · %d min read' % (rng.choice(T.EN_NAMES), date(rng, 'slash'), rng.randint(2, 15)))
    out = [wrap(title, width, 'font-size:%dpx;font-weight:bold;margin-bottom:0.4em' % min(28, int(px * 1.6))),
           t(meta, 'color:%s;font-size:0.85em;margin-bottom:1em' % p['muted'])]
    n = paragraphs or rng.randint(1, 4)
    texts = essay[:n] if essay else [paragraph(ctx, rng.randint(2, 5)) for _ in range(n)]
    indent = '2em' if zh and rng.random() < 0.5 else '0'
    for text in texts:
        out.append(wrap(text, width, 'margin-bottom:0.9em;line-height:1.7;padding-left:%s' % indent))
    bg = p['bg'] if ctx.dark or ctx.deep or rng.random() < 0.6 else rng.choice(TINTS)
    return ('<div class="frame" style="width:%dpx;padding:1.2em 1.6em;background:%s;color:%s;font-size:%dpx;'
            'font-family:%s">%s</div>' % (width + 8, bg, p['fg'], px, font, ''.join(out)))


def code(ctx, max_lines=None):
    rng, p = ctx.rng, ctx.pal
    lang = rng.choice(list(T.CODE))
    src = T.CODE[lang].rstrip('\n').split('\n')
    start = rng.randrange(max(1, len(src) - 6))
    count = max_lines or rng.randint(4, 22)
    lines = src[start:start + count]
    if rng.random() < 0.4 and lang in ('python', 'shell', 'cpp', 'javascript'):
        c = rng.choice([x for x in T.CODE_ZH_COMMENTS if x.startswith('//' if lang in ('cpp', 'javascript') else '#')])
        lines.insert(rng.randrange(len(lines) + 1), c)
    kw = {'def', 'class', 'return', 'import', 'from', 'for', 'if', 'int', 'const', 'async', 'await', 'function',
          'SELECT', 'FROM', 'WHERE', 'JOIN', 'struct', 'done', 'do', 'in'}
    kw_color = '#569cd6' if ctx.dark else '#0033b3'
    str_color = '#ce9178' if ctx.dark else '#067d17'
    gutter = rng.random() < 0.6
    first = rng.randint(1, 300)
    rows = []
    for k, line in enumerate(lines):
        parts = []
        for word in line.split(' '):
            if word in kw:
                parts.append('<span style="color:%s">%s</span>' % (kw_color, esc(word)))
            elif word[:1] in '"\'`#' or word.startswith('//'):
                parts.append('<span style="color:%s">%s</span>' % (str_color, esc(word)))
            else:
                parts.append(esc(word))
        num = ('<div class="t" style="width:3em;text-align:right;color:%s;margin-right:2.5em;flex:none">%d</div>'
               % (p['muted'], first + k)) if gutter else ''
        rows.append('<div style="display:flex;line-height:1.5">%s<div class="t">%s</div></div>'
                    % (num, ' '.join(parts)))
    bg = '#1e1e1e' if ctx.dark else rng.choice(['#ffffff', '#fafafa', '#f6f8fa', '#fdf6e3'])
    fg = '#d4d4d4' if ctx.dark else '#24292f'
    return ('<div class="frame" style="background:%s;color:%s;font-family:%s;font-size:%dpx;padding:0.8em 1.2em;'
            'min-width:%dpx">%s</div>' % (bg, fg, ctx.mono, max(11, min(ctx.px, 20)), rng.randint(200, 700), ''.join(rows)))


def snippet(ctx):
    """One line, 20 to 40 px high: Chinese, English, URLs, paths, code, mixed punctuation, lone braces."""
    rng, p = ctx.rng, ctx.pal
    px = rng.choice([14, 16, 18, 20, 22, 24, 28])
    line = rng.choice(T.SNIPPETS + [sentence(ctx, 'zh'), sentence(ctx, 'en')])
    font = ctx.mono if (line in ('}', '};', '{') or '(' in line and ';' in line) else ctx.font
    return ('<div class="frame" style="display:inline-block;padding:0;background:%s;color:%s;font-size:%dpx;'
            'line-height:%.2f;font-family:%s">%s</div>' % (p['bg'], p['fg'], px, rng.uniform(1.15, 1.4), font, t(line)))


def mixed(ctx):
    rng, p = ctx.rng, ctx.pal
    kind = rng.choice(['notes', 'notify', 'line', 'list'])
    pool = T.MIXED_SENTENCES + T.MIXED_EN_LINES + [notice(ctx, 'en') for _ in range(3)]
    if kind == 'line':
        return ('<div class="frame" style="display:inline-block;padding:0.4em 0.7em;background:%s;color:%s;'
                'font-size:%dpx">%s</div>' % (p['bg'], p['fg'], ctx.px, t(rng.choice(pool))))
    if kind == 'notify':
        head = rng.choice(['系统通知', '新消息', 'Update', '提醒'])
        return ('<div class="frame" style="width:%dpx;background:%s;color:%s;border-left:4px solid %s;'
                'padding:0.7em 1em;font-size:%dpx;box-shadow:0 2px 8px rgba(0,0,0,.2)">%s%s%s</div>'
                % (rng.randint(320, 520), p['panel'], p['fg'], ctx.accent, ctx.px, t(head, 'font-weight:bold'),
                   wrap(rng.choice(pool), 300), t(clock(rng), 'color:%s;font-size:0.85em;margin-top:0.3em' % p['muted'])))
    width = rng.randint(380, 820)
    items = ctx.pick(pool, rng.randint(3, 8))
    if kind == 'list':
        body = ''.join('<div style="display:flex;margin:0.35em 0"><span style="color:%s;margin-right:0.5em">•</span>'
                       '%s</div>' % (ctx.accent, wrap(s, width - 40)) for s in items)
    else:
        body = ''.join(wrap(s, width, 'margin:0.4em 0') for s in items)
    bg = rng.choice([p['bg'], p['panel']] + ([] if ctx.dark or ctx.deep else TINTS))
    return ('<div class="frame" style="width:%dpx;padding:1em 1.3em;background:%s;color:%s;font-size:%dpx">%s</div>'
            % (width + 10, bg, p['fg'], ctx.px, body))


def numbers(ctx):
    rng, p = ctx.rng, ctx.pal
    kind = rng.choice(['receipt', 'bank', 'promo', 'line', 'calendar', 'notices'])
    if kind == 'line':
        s = rng.choice(['订单编号：%d%08d' % (rng.randint(2019, 2026), rng.randint(0, 99999999)),
                        '合计：%s（含运费 %s）' % (price(rng, 10, 9999), price(rng, 0, 30)),
                        '%s %s，共 %d 条记录' % (date(rng, 'zh'), rng.choice(T.WEEKDAYS), rng.randint(1, 999)),
                        '【限时优惠】满 %d 减 %d！' % (rng.choice([99, 199, 299, 500]), rng.choice([10, 20, 50])),
                        '验证码：%06d，%d 分钟内有效。' % (rng.randint(0, 999999), rng.choice([5, 10, 15])),
                        '客服热线：400-%03d-%04d（工作日 9:00–18:00）' % (rng.randint(100, 999), rng.randint(0, 9999)),
                        notice(ctx, 'zh'), notice(ctx, 'zh')])
        return ('<div class="frame" style="display:inline-block;padding:0.4em 0.8em;background:%s;color:%s;'
                'font-size:%dpx">%s</div>' % (p['bg'], p['fg'], ctx.px, t(s)))
    rows = []
    if kind == 'receipt':
        rows.append(('<b>%s</b>' % t(rng.choice(['购物小票', '电子发票', '订单详情'])), ''))
        total = 0
        for _ in range(rng.randint(2, 6)):
            amount = rng.randint(100, 99900) / 100
            total += amount
            rows.append((t('%s × %d%s' % (rng.choice(T.PRODUCTS_ZH), rng.randint(1, 5), rng.choice(T.UNITS))),
                         t(price(rng, value=amount))))
        off = rng.choice([0, 5, 10, 20]) if total > 30 else 0
        rows.append((t('优惠：'), t('-' + price(rng, value=off))))
        rows.append((t('实付金额：'), t(price(rng, value=total - off))))
        rows.append((t('支付时间：'), t(date(rng, 'iso') + ' ' + clock(rng, True))))
    elif kind == 'bank':
        rows.append((t('账户余额（元）'), t('{:,.2f}'.format(rng.uniform(0, 99999)), 'font-size:1.4em;font-weight:bold')))
        for _ in range(rng.randint(2, 6)):
            amt = rng.uniform(-5000, 5000)
            rows.append((t('%s %s' % (date(rng, 'dot'), rng.choice(['转账', '消费', '工资', '退款', '利息', '还款']))),
                         t('%+.2f' % amt, 'color:%s' % ('#389e0d' if amt > 0 else '#e03131'))))
    elif kind == 'promo':
        rows.append((t('【%s】' % rng.choice(['双十一', '年终特惠', '新品上市', '会员日'])), ''))
        rows.append((t('原价：%s' % price(rng, 100, 999)), t('现价：%s' % price(rng, 50, 500))))
        rows.append((t('折扣：%d.%d折；库存：%d件' % (rng.randint(5, 9), rng.randint(0, 9), rng.randint(1, 999))), ''))
        rows.append((t('活动时间：%s—%s' % (date(rng, 'zh'), date(rng, 'zh'))), ''))
        rows.append((t('“限购 %d 件，售完即止！”' % rng.randint(1, 5)), ''))
    elif kind == 'notices':
        for _ in range(rng.randint(2, 5)):
            rows.append((wrap(notice(ctx, 'zh'), rng.randint(260, 520)), ''))
    else:
        rows.append((t('%d年%d月' % (rng.randint(2020, 2026), rng.randint(1, 12)), 'font-weight:bold'), ''))
        for _ in range(rng.randint(2, 5)):
            rows.append((t('%d日（%s）%s' % (rng.randint(1, 28), rng.choice(T.WEEKDAYS)[-1], clock(rng))),
                         t(rng.choice(['项目评审', '交房租', '体检', '发工资', '航班 MU%d' % rng.randint(1000, 9999),
                                       '会议（%d人）' % rng.randint(3, 30)]))))
    body = ''.join('<div style="display:flex;justify-content:space-between;margin:0.35em 0">%s%s</div>'
                   % (a, '<div style="margin-left:3em">%s</div>' % b if b else '') for a, b in rows)
    bg = rng.choice([p['bg'], p['panel']] + ([] if ctx.dark or ctx.deep else TINTS))
    return ('<div class="frame" style="min-width:%dpx;padding:1em 1.4em;background:%s;color:%s;font-size:%dpx">%s</div>'
            % (rng.randint(240, 460), bg, p['fg'], ctx.px, body))


def screen(ctx):
    """A whole screen: an application window with menu bar, side list, content, status bar and taskbar."""
    rng, p, ui = ctx.rng, ctx.pal, ctx.ui()
    w, h = rng.choice([(1920, 1080), (1920, 1080), (1366, 768), (1280, 720), (1600, 900)])
    w, h = ctx.size or (w, h)
    ctx.px = rng.choice([12, 13, 14, 14, 15, 16])
    side = ''.join('<div style="padding:0.45em 1.2em;%s">%s</div>' % (
        ('background:%s;color:#fff' % ctx.accent) if k == 1 else '', t(s))
        for k, s in enumerate(ctx.pick(ui['sidebar'], rng.randint(6, 12))))
    main_w = w - 260 - (300 if rng.random() < 0.5 else 0)
    kind = rng.choice(['table', 'article', 'chat', 'code', 'mixed'])
    if kind == 'table':
        content = table(ctx, rows=rng.randint(12, 24))
    elif kind == 'article':
        content = article(ctx, width=min(main_w - 80, 900), paragraphs=6)
    elif kind == 'chat':
        content = chat(ctx, width=main_w - 40, messages=rng.randint(8, 14))
    elif kind == 'code':
        content = code(ctx, max_lines=40)
    else:
        content = mixed(ctx)
    content = content.replace('class="frame"', 'class="inner"', 1)
    right = ''
    if main_w < w - 260:
        facts = ''.join('<div style="display:flex;justify-content:space-between;margin:0.5em 0">%s%s</div>'
                        % (t(f, 'color:%s' % p['muted']), t(v, 'margin-left:2.5em')) for f, v in fields(ctx, 6))
        right = ('<div style="width:300px;border-left:1px solid %s;padding:1em 1.2em;box-sizing:border-box;'
                 'overflow:hidden">%s%s</div>' % (p['border'], t(ctx.pick(ui['titles']), 'font-weight:bold'), facts))
    menubar = ''.join('<span style="margin-right:0.9em">%s</span>' % t(n, tag='span') for n in ui['menus'])
    status = '%s    %s' % (ctx.pick(ui['status']), ('共 %d 项' if ctx.lang != 'en' else '%d items') % rng.randint(3, 999))
    app_title = '%s - %s' % (rng.choice(T.FILES), rng.choice(['青岚办公', '文档编辑器', 'Notes', 'Mail', '数据中心']))
    return (w, h, '<div class="frame" style="position:absolute;left:0;top:0;width:%dpx;height:%dpx;display:flex;'
            'flex-direction:column;background:%s;color:%s;font-size:%dpx;overflow:hidden">'
            '<div style="background:%s;color:#fff;padding:0.45em 1em;font-weight:bold">%s</div>'
            '<div style="background:%s;padding:0.3em 1em;border-bottom:1px solid %s">%s</div>'
            '<div style="flex:1;display:flex;overflow:hidden">'
            '<div style="width:260px;flex:none;background:%s;border-right:1px solid %s;padding-top:0.5em;overflow:hidden">%s</div>'
            '<div style="flex:1;padding:20px;overflow:hidden">%s</div>%s</div>'
            '<div style="background:%s;border-top:1px solid %s;padding:0.3em 1em;color:%s">%s</div>'
            '<div style="background:#202020;color:#f0f0f0;padding:0.5em 1em;display:flex;justify-content:space-between">'
            '%s%s</div></div>'
            % (w, h, p['bg'], p['fg'], ctx.px, ctx.accent, t(app_title), p['panel'], p['border'], menubar,
               p['panel'], p['border'], side, content, right, p['panel'], p['border'], p['muted'], t(status),
               t(rng.choice(['开始', 'Start']), tag='span'),
               t('%s %s' % (clock(rng), date(rng, 'iso')), tag='span')))


def columns(ctx):
    """Two columns of running text side by side, under a title across both."""
    rng, p = ctx.rng, ctx.pal
    ctx.lang = rng.choice(['zh', 'en'])
    px = max(ctx.px, 13)
    col = rng.randint(300, 460)
    gap = rng.choice([1.5, 2, 3])
    title = rng.choice(T.ARTICLE_TITLES_ZH if ctx.lang == 'zh' else T.ARTICLE_TITLES_EN)
    sides = []
    for _ in range(2):
        paras = [paragraph(ctx, rng.randint(2, 4)) for _ in range(rng.randint(1, 3))]
        sides.append('<div style="width:%dpx">%s</div>' % (col, ''.join(
            wrap(x, col, 'margin-bottom:0.9em;line-height:1.6', hyphenate=ctx.lang == 'en') for x in paras)))
    body = (wrap(title, 2 * col, 'font-size:%dpx;font-weight:bold;margin-bottom:0.8em' % int(px * 1.5)) +
            '<div style="display:flex;gap:%sem;align-items:flex-start">%s</div>' % (gap, ''.join(sides)))
    return ('<div class="frame" style="padding:1.2em 1.6em;background:%s;color:%s;font-size:%dpx">%s</div>'
            % (p['bg'], p['fg'], px, body))


def wrapped(ctx, lang):
    """Paragraphs wrapped over several lines (English with words broken by hyphens), under a title."""
    ctx.lang = lang
    rng, p = ctx.rng, ctx.pal
    width = rng.randint(320, 760)
    px = max(ctx.px, 13)
    title = rng.choice(T.ARTICLE_TITLES_ZH if lang == 'zh' else T.ARTICLE_TITLES_EN)
    out = [wrap(title, width, 'font-size:%dpx;font-weight:bold;margin-bottom:0.6em' % int(px * 1.4))]
    for _ in range(rng.randint(2, 4)):
        out.append(wrap(paragraph(ctx, rng.randint(2, 5), lang), width,
                        'margin-bottom:%.1fem;line-height:%.1f' % (rng.choice([0.6, 0.9, 1.2]),
                                                                    rng.choice([1.4, 1.6, 1.8])),
                        hyphenate=lang == 'en'))
    return ('<div class="frame" style="width:%dpx;padding:1.2em 1.6em;background:%s;color:%s;font-size:%dpx;'
            'font-family:%s">%s</div>' % (width + 8, p['bg'], p['fg'], px, ctx.font, ''.join(out)))


BUILDERS = {'dialog': dialog, 'menu': menu, 'chat': chat, 'table': table, 'article': article, 'code': code,
            'mixed': mixed, 'numbers': numbers, 'snippet': snippet, 'columns': columns,
            'wrapped_zh': lambda ctx: wrapped(ctx, 'zh'), 'wrapped_en': lambda ctx: wrapped(ctx, 'en')}


def mix(a, b, f):
    """Colour a moved by f towards colour b (#rrggbb)."""
    ca, cb = [[int(c[i:i + 2], 16) for i in (1, 3, 5)] for c in (a, b)]
    return '#' + ''.join('%02x' % round(x + (y - x) * f) for x, y in zip(ca, cb))


def page(ctx):
    """The page's HTML and what to capture: ('region', margin) around .frame, or ('full', w, h)."""
    rng = ctx.rng
    if ctx.category == 'screen':
        w, h, body = screen(ctx)
        capture = ('full', w, h)
        page_bg = ctx.pal['bg']
    else:
        if rng.random() < 0.25 and not ctx.dark:
            # Coloured surfaces: the fragment drawn on a tinted or a deep colour.
            if rng.random() < 0.4:
                bg = rng.choice(DEEP)
                ctx.deep = True
                ctx.pal.update(bg=bg, fg='#f1f3f5', muted='#c0c7cf', panel=mix(bg, '#ffffff', 0.12), border='#6c7680',
                               hover=mix(bg, '#ffffff', 0.25))
            else:
                ctx.pal.update(bg=rng.choice(TINTS))
        body = BUILDERS[ctx.category](ctx)
        body = '<div style="position:absolute;left:40px;top:40px">%s</div>' % body
        capture = ('region', rng.choice([1, 2, 3, 4] if ctx.category == 'snippet' else [0, 2, 6, 12, 24, 40]))
        page_bg = rng.choice(DESKTOP + [ctx.pal['bg']] * 3)
    doc = ('<!doctype html><html><head><meta charset="utf-8"><style>html,body{margin:0;padding:0;overflow:hidden;'
           'background:%s}body{font-family:%s;line-height:1.4}.t{white-space:pre}</style><script>%s</script></head>'
           '<body>%s</body></html>' % (page_bg, ctx.font, PAGE_SCRIPT, body))
    return doc, capture


# ---------------------------------------------------------------------------------------------
# Truth lines: pieces of text on one row with a gap under about one character are one line

def merge_rows(items):
    lines = []  # each: dict(text parts, box)
    for it in items:
        joined = False
        for ln in lines:
            top, bottom = max(ln['y'], it['y']), min(ln['y'] + ln['h'], it['y'] + it['h'])
            if bottom - top < 0.5 * min(ln['h'], it['h']):
                continue
            gap = max(it['x'] - (ln['x'] + ln['w']), ln['x'] - (it['x'] + it['w']))
            if gap < 1.2 * max(it['px'], ln['px']):
                ln['parts'].append(it)
                x0, y0 = min(ln['x'], it['x']), min(ln['y'], it['y'])
                x1, y1 = max(ln['x'] + ln['w'], it['x'] + it['w']), max(ln['y'] + ln['h'], it['y'] + it['h'])
                ln.update(x=x0, y=y0, w=x1 - x0, h=y1 - y0, px=max(ln['px'], it['px']))
                joined = True
                break
        if not joined:
            lines.append(dict(parts=[it], x=it['x'], y=it['y'], w=it['w'], h=it['h'], px=it['px']))
    out = []
    for ln in lines:
        parts = sorted(ln['parts'], key=lambda q: q['x'])
        text = parts[0]['text']
        for a, b in zip(parts, parts[1:]):
            text += (' ' if b['x'] - (a['x'] + a['w']) > 0.2 * a['px'] else '') + b['text']
        # The layout truth: the first piece's block; a cell only for a line that is one piece.
        out.append(dict(text=text, box=[round(ln['x']), round(ln['y']), round(ln['w']), round(ln['h'])],
                        px=round(ln['px']), block=parts[0].get('blk'), hyphen=bool(parts[-1].get('hyph')),
                        cell=parts[0].get('cell') if len(parts) == 1 else None))
    return out


def overlapping(items):
    """Indices of pieces that overlap an earlier piece: neither could be read, so the later one goes."""
    drop = []
    for j, b in enumerate(items):
        for a in items[:j]:
            ix = min(a['x'] + a['w'], b['x'] + b['w']) - max(a['x'], b['x'])
            iy = min(a['y'] + a['h'], b['y'] + b['h']) - max(a['y'], b['y'])
            if ix > 1 and iy > 0.3 * min(a['h'], b['h']):
                drop.append(j)
                break
    return drop


def render(browser, ctx, html_path, png_path):
    doc, capture = page(ctx)
    with open(html_path, 'w', encoding='utf-8') as f:
        f.write(doc)
    if capture[0] == 'full':
        vw, vh = capture[1], capture[2]
    else:
        vw, vh = 1920, 1080
    browser.call('Emulation.setDeviceMetricsOverride', {'width': vw, 'height': vh, 'deviceScaleFactor': 1,
                                                        'mobile': False}, session=True)
    browser.events.clear()
    browser.call('Page.navigate', {'url': 'file://' + html_path}, session=True)
    browser.wait_event('Page.loadEventFired')
    browser.evaluate('document.fonts.ready.then(() => 0)')
    box = browser.evaluate('ocrLayout()')
    if capture[0] == 'full':
        cx, cy, cw, ch = 0, 0, vw, vh
    else:
        m = capture[1]
        cx, cy = max(0, int(box['x']) - m), max(0, int(box['y']) - m)
        cw = min(vw, int(box['x'] + box['w'] + 0.999) + m) - cx
        ch = min(vh, int(box['y'] + box['h'] + 0.999) + m) - cy
    items = browser.evaluate('ocrLines(%d, %d, %d, %d)' % (cx, cy, cw, ch))
    drop = overlapping(items)
    if drop:
        browser.evaluate('ocrHide(%s)' % json.dumps(drop))
        items = [it for j, it in enumerate(items) if j not in set(drop)]
    shot = browser.call('Page.captureScreenshot', {'format': 'png', 'clip': {'x': cx, 'y': cy, 'width': cw,
                                                                             'height': ch, 'scale': 1}},
                        session=True)
    with open(png_path, 'wb') as f:
        f.write(base64.b64decode(shot['data']))
    return cw, ch, merge_rows(items)


# ---------------------------------------------------------------------------------------------

def check_tools(chromium):
    exe = shutil.which(chromium)
    if not exe:
        sys.exit('ocr corpus: %s not found; install the renderer and fonts with:\n    %s\n'
                 '(or scripts/deps.sh --bench)' % (chromium, INSTALL_LINE))
    try:
        families = subprocess.run(['fc-list', ':', 'family'], capture_output=True, text=True).stdout
    except OSError:
        families = ''
    missing = [f for f in REQUIRED_FONTS if f not in families]
    if missing:
        sys.exit('ocr corpus: fonts missing (%s); install them with:\n    %s' % (', '.join(missing), INSTALL_LINE))
    return exe


def write_picture(out, name, ctx, size, lines, meta_extra=None):
    with open(os.path.join(out, name + '.txt'), 'w', encoding='utf-8') as f:
        f.write(''.join(ln['text'] + '\n' for ln in lines))
    meta = dict(name=name, category=ctx.category, width=size[0], height=size[1],
                theme='dark' if ctx.dark else ('deep colour' if ctx.deep else 'light'), px=ctx.px, lang=ctx.lang, lines=lines)
    meta.update(meta_extra or {})
    with open(os.path.join(out, name + '.json'), 'w', encoding='utf-8') as f:
        json.dump(meta, f, ensure_ascii=False, indent=1)
    return {k: meta[k] for k in ('name', 'category', 'width', 'height', 'theme', 'px', 'lang')}


# The committed sample: small pictures that tests can rely on, one per case that matters.
SAMPLE = [('dialog', 11, False, 'zh'), ('chat', 4, True, 'zh'), ('table', 2, False, 'zh'), ('article', 3, False, 'en'),
          ('code', 1, True, 'en'), ('mixed', 5, False, 'mix'), ('numbers', 2, False, 'zh'), ('menu', 3, True, 'en'),
          ('screen', 1, False, 'zh')]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--out', default=os.path.join(ROOT, 'build', 'ocr-corpus'), help='output folder')
    ap.add_argument('--count', type=int, default=240, help='number of pictures (default 240)')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--categories', default=','.join(CATEGORIES), help='comma-separated subset')
    ap.add_argument('--sample', metavar='DIR', help='write the small fixed sample for the tests instead')
    ap.add_argument('--chromium', default='chromium')
    args = ap.parse_args()
    exe = check_tools(args.chromium)
    out = os.path.abspath(args.sample or args.out)
    os.makedirs(out, exist_ok=True)
    if args.sample:
        jobs = [('%s-%d' % (cat, k), random.Random('sample:%s:%d' % (cat, k)), cat, dark, lang)
                for cat, k, dark, lang in SAMPLE]
    else:
        cats = [c for c in args.categories.split(',') if c]
        unknown = set(cats) - set(CATEGORIES) - set(LAYOUT_CATEGORIES)
        if unknown:
            sys.exit('ocr corpus: unknown categories %s' % ', '.join(sorted(unknown)))
        jobs = [('%s-%04d' % (cats[i % len(cats)], i), random.Random('%d:%d' % (args.seed, i)), cats[i % len(cats)],
                 None, None) for i in range(args.count)]
    work = tempfile.mkdtemp(prefix='ocr-corpus-')
    browser = Browser(exe)
    index, chars = [], 0
    t0 = time.monotonic()
    try:
        for k, (name, rng, cat, dark, lang) in enumerate(jobs):
            ctx = Ctx(rng, cat, dark)
            ctx.lang = lang or ctx.lang
            if args.sample:
                ctx.size = (1920, 1080)
            size, lines = None, []
            for attempt in range(3):  # a page whose text all fell outside is drawn again
                w, h, lines = render(browser, ctx, os.path.join(work, 'page.html'), os.path.join(out, name + '.png'))
                size = (w, h)
                if lines:
                    break
                ctx = Ctx(random.Random('%s:again:%d' % (name, attempt)), cat, dark)
                ctx.lang = lang or ctx.lang
            index.append(write_picture(out, name, ctx, size, lines))
            chars += sum(len(ln['text']) for ln in lines)
            if (k + 1) % 20 == 0 or k + 1 == len(jobs):
                print('%d/%d pictures, %.0f s' % (k + 1, len(jobs), time.monotonic() - t0), file=sys.stderr)
    finally:
        browser.close()
        shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(out, 'corpus.json'), 'w', encoding='utf-8') as f:
        json.dump(dict(seed=None if args.sample else args.seed, pictures=index), f, ensure_ascii=False, indent=1)
    print('%d pictures, %d characters of text, in %s' % (len(index), chars, out))


if __name__ == '__main__':
    main()
