#!/usr/bin/env python3
"""OCR quality and cost of the local services' engines, side by side, on pictures with known text.

    python3 bench/ocr_eval.py [CORPUS] [--engines ppocr,tesseract] [--limit N] [--services PATH]
    python3 bench/ocr_eval.py [CORPUS] --engine ppocr --baseline OTHER/qinglan-local-services

CORPUS is a folder of NAME.png + NAME.txt (+ NAME.json with the category), as written by
bench/ocr_corpus/generate.py (default build/ocr-corpus). One services process is started per engine
(`--port 0 --ocr-engine E`); every picture goes through the services' own endpoints as the program
sends it: token, multipart upload of `myfile` under an all-digit name to /uploadheadimg.php, then
/rest/2.0/ocr/v1/general_basic with url=<image host>/photo/<id>.png. Printed per category and overall:

  CER      character error rate: Levenshtein distance over the characters with all whitespace (and
           bullets, dots and box glyphs) removed, divided by the truth's length. Block order is not scored: each answer line is first put at
           the place of the truth line it shares most characters with.
  words    Latin words of the truth found, in order, among the answer's words (longest common
           subsequence; a word is a run of Latin letters and digits holding a letter, parted by
           spaces, CJK characters and punctuation), so a dropped or an inserted space loses words.
  ascii, zh  punctuation of the truth read right, in ASCII (, . : ; ( ) " and the others) and in
           Chinese (，。：；（）“” and the other CJK and full-width marks): each mark of the truth counts
           as right when the alignment of the two texts (whitespace removed, block order as for CER)
           pairs it with the same mark, so a comma read in the other width is wrong.
  lines    pictures whose number of answer lines equals the truth's.
  median, max   seconds per picture for the recognition request.
With --baseline EXE, the services of another build read every picture too, with PP-OCR, as the column
"before": the two builds take turns picture by picture, so that both see the same load.
Peak memory is VmHWM of each services process at the end (and after start-up).
Standard library only. --self-test checks the measures themselves.
"""
import argparse
import collections
import difflib
import ctypes
import json
import os
import re
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
API_KEY = 'Qd7nWk2LrPz9XbTc4HsVf6Jm'  # the services' compiled-in defaults (QINGLAN_OCR_* replace them)
SECRET_KEY = 'h3KpZr8NwT5qLx2VbY7cMd9FsJ4gRn6E'
BOUNDARY = '----WebKitFormBoundary4C4GSVIylEQB11fE'
ENGINES = ['ppocr', 'tesseract']


# ---------------------------------------------------------------------------------------------
# Measures

def levenshtein(a, b):
    """Edit distance (insert, delete, substitute; cost 1), bit-parallel over a (Myers, Hyyrö)."""
    if not a:
        return len(b)
    if not b:
        return len(a)
    peq = {}
    for i, c in enumerate(a):
        peq[c] = peq.get(c, 0) | (1 << i)
    mask = (1 << len(a)) - 1
    top = 1 << (len(a) - 1)
    pv, mv, score = mask, 0, len(a)
    for c in b:
        eq = peq.get(c, 0)
        xv = eq | mv
        xh = (((eq & pv) + pv) ^ pv) | eq
        ph = mv | (~(xh | pv) & mask)
        mh = pv & xh
        if ph & top:
            score += 1
        elif mh & top:
            score -= 1
        ph = ((ph << 1) | 1) & mask
        mh = (mh << 1) & mask
        pv = mh | (~(xv | ph) & mask)
        mv = ph & xv
    return score


# Bullets and box glyphs: screen decoration, drawn or read as such; left out of both texts like spaces.
DECORATION_CHARS = '·•‧∙●○◦■□▪▫◆◇'
DECORATION = str.maketrans('', '', DECORATION_CHARS)


def squeeze(s):
    return ''.join(s.translate(DECORATION).split())


def reorder(truth, answer):
    """The answer's lines, each moved to the place of the truth line it shares most characters with
    (ties go to the first such line after the previous answer line's place)."""
    bags = [collections.Counter(squeeze(t)) for t in truth]
    placed, last = [], -1
    for k, line in enumerate(answer):
        bag = collections.Counter(squeeze(line))
        scores = [sum((bag & tb).values()) for tb in bags]
        top = max(scores, default=0)
        if top == 0:
            best = last
        else:
            ties = [i for i, score in enumerate(scores) if score == top]
            best = next((i for i in ties if i > last), ties[0])
        placed.append((best, k, line))
        last = best
    return [line for _, _, line in sorted(placed)]


def cer_counts(truth, answer):
    """(edits, truth characters) for one picture."""
    ref = squeeze(''.join(truth))
    hyp = squeeze(''.join(reorder(truth, answer)))
    return levenshtein(ref, hyp), len(ref)


CJK = re.compile('[\u2e80-\u9fff\uf900-\ufaff\u3000-\u303f\uff00-\uffef\u2014\u2018-\u201d\u2026\u00b7]')
WORD = re.compile(r"[A-Za-z0-9]+(?:['\u2019-][A-Za-z0-9]+)*")


def latin_words(lines):
    """Runs of Latin letters and digits (inner ' and - kept) holding a letter. Spaces and CJK
    characters part them; punctuation parts them too, so that a space read beside a dot or a bracket
    costs nothing, while two words read as one lose both."""
    words = []
    for line in lines:
        for chunk in CJK.sub(' ', line).split():
            words += [w for w in WORD.findall(chunk) if re.search('[A-Za-z]', w)]
    return words


ASCII_PUNCT = set('!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~')
ZH_PUNCT = set(chr(c) for c in list(range(0x3001, 0x3040)) + list(range(0xFF01, 0xFF10)) + list(range(0xFF1A, 0xFF21)) +
               list(range(0xFF3B, 0xFF41)) + list(range(0xFF5B, 0xFF66))) | set('“”‘’…—·')


def punct_counts(truth, answer):
    """(ASCII marks read right, ASCII marks, Chinese marks read right, Chinese marks) for one picture."""
    ref = squeeze(''.join(truth))
    hyp = squeeze(''.join(reorder(truth, answer)))
    right = [False] * len(ref)
    for a, b, n in difflib.SequenceMatcher(None, ref, hyp, autojunk=False).get_matching_blocks():
        for k in range(n):
            right[a + k] = True
    counts = [0, 0, 0, 0]
    for c, ok in zip(ref, right):
        if c in ASCII_PUNCT:
            counts[0] += ok
            counts[1] += 1
        elif c in ZH_PUNCT:
            counts[2] += ok
            counts[3] += 1
    return tuple(counts)


def lcs_length(a, b):
    if not a or not b:
        return 0
    prev = [0] * (len(b) + 1)
    for x in a:
        cur = [0]
        for j, y in enumerate(b):
            cur.append(prev[j] + 1 if x == y else max(prev[j + 1], cur[j]))
        prev = cur
    return prev[-1]


def word_counts(truth, answer):
    """(Latin truth words found in order, Latin truth words) for one picture."""
    tw = latin_words(truth)
    return lcs_length(tw, latin_words(reorder(truth, answer))), len(tw)


# ---------------------------------------------------------------------------------------------
# Reading order: the text as the program gives it (blocks, a table row's cells with tabs) against the
# truth in reading order, and what happens at each boundary of the truth's text.

# What stands between two characters of the truth, and of the answer.
NONE, SPACE, ITEM, CELL, WRAP, BLOCK = 'none', 'space', 'item', 'cell', 'wrap', 'block'
RANK = {'none': 0, ' ': 1, '\t': 2, '\n': 3}


def units_of(meta):
    """The truth's units in reading order (see bench/ocr_corpus/screens.py): from a screens corpus as they
    are; from generate.py's lines, lines of one paragraph block joined, and lines that follow each other in
    the truth on one visual row (their boxes share half their height) a row of cells."""
    if 'units' in meta:
        return meta['units']
    units = []
    for ln in meta.get('lines', []):
        box = ln['box']
        last = units[-1] if units else None
        if last and last['type'] == 'para' and ln.get('block') and last['block'] == ln.get('block'):
            last['lines'].append(dict(text=ln['text'], box=box))
            continue
        if last:
            lb = last['box']
            overlap = min(lb[1] + lb[3], box[1] + box[3]) - max(lb[1], box[1])
            if overlap >= 0.5 * min(lb[3], box[3]) and box[0] >= lb[0] + lb[2] - 2:
                if last['type'] != 'row':
                    last.update(type='row', sep='tab', cells=[dict(text=last['lines'][0]['text'], box=lb)])
                    del last['lines']
                last['cells'].append(dict(text=ln['text'], box=box))
                last['box'] = [lb[0], min(lb[1], box[1]), box[0] + box[2] - lb[0], max(lb[1] + lb[3], box[1] + box[3]) - min(lb[1], box[1])]
                continue
        units.append(dict(type='para', block=ln.get('block'), box=box, lines=[dict(text=ln['text'], box=box)]))
    return units


def truth_pieces(units):
    """The truth's smallest pieces: each cell, each line."""
    out = []
    for u in units:
        out += [c['text'] for c in u['cells'] if c['text']] if u['type'] == 'row' else [ln['text'] for ln in u['lines']]
    return out


def visual_line_count(units):
    return sum(1 if u['type'] == 'row' else len(u['lines']) for u in units)


ORDER = {NONE: 0, SPACE: 1, ITEM: 2, WRAP: 3, CELL: 4, BLOCK: 5}


def _stream(parts):
    """Characters without whitespace or decoration, and after each one what stands before the next."""
    chars, seps = [], []
    for text, after in parts:
        for c in text:
            if c.isspace() or c in DECORATION_CHARS:
                if chars and c == ' ' and seps[-1] == NONE:
                    seps[-1] = SPACE
                continue
            chars.append(c)
            seps.append(NONE)
        if chars and ORDER[after] > ORDER[seps[-1]]:
            seps[-1] = after
    return ''.join(chars), seps


def truth_stream(units):
    """The truth in reading order: characters, and after each what separates it from the next (none, a
    space, the next item of a bar, the next cell of a row, a wrap inside a paragraph, the next block)."""
    parts = []
    for u in units:
        if u['type'] == 'row':
            cells = [c['text'] for c in u['cells']]
            inner = ITEM if u.get('sep') == 'space' else CELL
            for k, text in enumerate(cells):
                parts.append((text, inner if k + 1 < len(cells) else BLOCK))
        else:
            for k, ln in enumerate(u['lines']):
                parts.append((ln['text'], WRAP if k + 1 < len(u['lines']) else BLOCK))
    return _stream(parts)


def answer_stream(text):
    chars, seps = [], []
    for c in text:
        if c in '\n\t ':
            if chars and RANK[c] > RANK[seps[-1]]:
                seps[-1] = c
            continue
        if c.isspace() or c in DECORATION_CHARS:
            continue
        chars.append(c)
        seps.append('none')
    return ''.join(chars), seps


def is_cjk(c):
    return bool(CJK.match(c))


def order_counts(units, answer_text):
    """Figures of one picture in reading order: edits and characters of the whole text in order, and the
    boundaries of the truth: extra line breaks inside a visual row, block breaks kept, wraps joined, cells
    parted by a tab, spaces between two CJK characters where the screen has none."""
    ref, rseps = truth_stream(units)
    hyp, hseps = answer_stream(answer_text)
    c = collections.Counter()
    c['order edits'] = levenshtein(ref, hyp)
    c['order chars'] = len(ref)
    c['visual lines'] = visual_line_count(units)
    at = [None] * len(ref)
    for a, b, n in difflib.SequenceMatcher(None, ref, hyp, autojunk=False).get_matching_blocks():
        for k in range(n):
            at[a + k] = b + k
    for i in range(len(ref) - 1):
        a, b = at[i], at[i + 1]
        kind = rseps[i]
        if a is None or b is None or b <= a:
            continue
        got = max((hseps[j] for j in range(a, b)), key=lambda s: RANK[s])
        if kind in (NONE, SPACE, ITEM, CELL) and got == '\n':
            c['extra breaks'] += 1
        if kind == BLOCK:
            c['blocks'] += 1
            c['blocks kept'] += got == '\n'
        elif kind == WRAP and ref[i] not in '。！？':
            c['wraps'] += 1
            c['wraps joined'] += got in ('none', ' ')
        elif kind == CELL:
            c['cells'] += 1
            c['cells tabbed'] += got == '\t'
        elif kind == NONE and is_cjk(ref[i]) and is_cjk(ref[i + 1]) and got == ' ':
            c['cjk spaces'] += 1
    return c


# ---------------------------------------------------------------------------------------------
# The services

def supports_engine_option(exe):
    try:
        out = subprocess.run([exe, '--help'], capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return re.search(r'--ocr-engine(?!s)', out.stdout + out.stderr) is not None


def memory_kb(pid):
    fields = {}
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                key, _, value = line.partition(':')
                if key in ('VmHWM', 'VmRSS'):
                    fields[key] = int(value.split()[0])
    except OSError:
        pass
    return fields


def die_with_parent():
    """In the child: the services go when this program goes, however it ends."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


class Services:
    def __init__(self, exe, engine, engine_flag):
        self.engine = engine
        self.log = tempfile.NamedTemporaryFile(prefix='ocr-eval-%s-' % engine, suffix='.log', delete=False)
        args = [exe, '--port', '0'] + (['--ocr-engine', engine] if engine_flag else [])
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.log, preexec_fn=die_with_parent)
        port, out = None, b''
        deadline = time.monotonic() + 180  # model loading and warming count here, not per picture
        while port is None and time.monotonic() < deadline and self.proc.poll() is None:
            if select.select([self.proc.stdout], [], [], 0.5)[0]:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                out += chunk
                m = re.search(rb'listening on 127\.0\.0\.1:(\d+)', out)
                if m:
                    port = int(m.group(1))
        if port is None:
            said = self.said()
            self.stop()
            raise RuntimeError('the services (%s) did not start: %s' % (engine, said or 'no message'))
        self.base = 'http://127.0.0.1:%d' % port
        self.started_kb = memory_kb(self.proc.pid)
        self.token = self.fetch_token()
        # What the services said at start (which engine serves, a fallback), not the request lines.
        self.startup_lines = [ln for ln in self.said().splitlines()
                              if not re.search(r'/oauth|/rest|/upload|/photo|GET |POST ', ln)][:4]

    def said(self):
        with open(self.log.name, errors='replace') as f:
            return f.read(4000).strip()

    def request(self, path, data=None, headers=None, timeout=300):
        req = urllib.request.Request(self.base + path, data=data, headers=headers or {})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return r.read()
        except urllib.error.HTTPError as e:
            return e.read()

    def fetch_token(self):
        body = self.request('/oauth/2.0/token?grant_type=client_credentials&client_id=%s&client_secret=%s&'
                            % (os.environ.get('QINGLAN_OCR_API_KEY', API_KEY),
                               os.environ.get('QINGLAN_OCR_SECRET_KEY', SECRET_KEY)))
        token = json.loads(body).get('access_token')
        if not token:
            raise RuntimeError('no access token from the services (%s): %s' % (self.engine, body[:200]))
        return token

    def recognize(self, picture, upload_id):
        """(lines, seconds, error) for one picture."""
        body = (('--%s\r\nContent-Disposition: form-data; name="myfile"; filename="%d"\r\n'
                 'Content-Type: image/png\r\n\r\n' % (BOUNDARY, upload_id)).encode() + picture +
                ('\r\n--%s--' % BOUNDARY).encode())
        up = self.request('/uploadheadimg.php', body, {'Content-Type': 'multipart/form-data; boundary=' + BOUNDARY})
        try:
            if json.loads(up).get('code') != 0:
                return [], 0.0, 'upload: %s' % up[:200]
        except ValueError:
            return [], 0.0, 'upload: %s' % up[:200]
        form = ('url=%s/photo/%d.png' % (self.base, upload_id)).encode()
        t0 = time.monotonic()
        try:
            answer = self.request('/rest/2.0/ocr/v1/general_basic?access_token=' + self.token, form,
                                  {'Content-Type': 'application/x-www-form-urlencoded'})
        except OSError as e:  # connection refused or reset: the services died on this picture
            return [], time.monotonic() - t0, 'no answer: %s' % e
        seconds = time.monotonic() - t0
        try:
            reply = json.loads(answer)
        except ValueError:
            return [], seconds, 'not JSON: %s' % answer[:200]
        if 'error_code' in reply:
            return [], seconds, '%s %s' % (reply['error_code'], reply.get('error_msg', ''))
        return [w['words'] for w in reply.get('words_result', []) if w.get('words', '').strip()], seconds, None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.log.close()
        os.unlink(self.log.name)


# ---------------------------------------------------------------------------------------------

def recognise_with_program(qinglan, base, path):
    """(blocks' texts, recognised lines, seconds, error): the picture read by the program itself (qinglan
    --recognize --json) through the services at `base`, as a user gets it."""
    env = {k: v for k, v in os.environ.items() if not k.startswith('QINGLAN_')}
    env.update(QINGLAN_OCR_BASE=base, QINGLAN_IMAGE_HOST_BASE=base, QINGLAN_TRANSLATE_BASE=base)
    env.pop('DISPLAY', None)
    env.pop('WAYLAND_DISPLAY', None)
    t0 = time.monotonic()
    try:
        r = subprocess.run([qinglan, '--recognize', '--json', path], capture_output=True, env=env, timeout=600)
    except subprocess.TimeoutExpired:
        return [], [], time.monotonic() - t0, 'no answer in 600 s'
    seconds = time.monotonic() - t0
    if r.returncode != 0:
        return [], [], seconds, r.stderr.decode(errors='replace').strip()[:300]
    doc = json.loads(r.stdout)
    return [b['text'] for b in doc.get('blocks', [])], [ln['text'] for ln in doc.get('lines', [])], seconds, None


def load_corpus(folder, limit, only):
    pictures = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.png'):
            continue
        stem = name[:-4]
        txt = os.path.join(folder, stem + '.txt')
        if not os.path.exists(txt):
            continue
        category = stem.split('-')[0]
        meta_path = os.path.join(folder, stem + '.json')
        meta = {}
        if os.path.exists(meta_path):
            with open(meta_path, encoding='utf-8') as f:
                meta = json.load(f)
            category = meta.get('category', category)
        if only and category not in only:
            continue
        with open(txt, encoding='utf-8') as f:
            truth = [ln.rstrip('\n') for ln in f if ln.strip()]
        with open(os.path.join(folder, name), 'rb') as f:
            head = f.read(24)
        size = (int.from_bytes(head[16:20], 'big'), int.from_bytes(head[20:24], 'big'))  # a PNG's IHDR
        units = units_of(meta) if ('units' in meta or 'lines' in meta) else None
        pictures.append(dict(name=stem, path=os.path.join(folder, name), category=category, truth=truth, units=units,
                             size=size))
    # Spread a limit over the categories: every category's first pictures before anyone's later ones.
    seen = collections.Counter()
    keyed = []
    for p in pictures:
        keyed.append((seen[p['category']], p['category'], p['name'], p))
        seen[p['category']] += 1
    pictures = [p for *_, p in sorted(keyed, key=lambda k: k[:3])]
    return pictures[:limit] if limit else pictures


def pct(num, den):
    return '%5.1f%%' % (100.0 * num / den) if den else '    - '


def summary(results):
    edits = sum(r['edits'] for r in results)
    chars = sum(r['chars'] for r in results)
    found = sum(r['found'] for r in results)
    words = sum(r['words'] for r in results)
    same = sum(1 for r in results if r['lines'] == r['truth_lines'])
    times = [r['seconds'] for r in results]
    p = [sum(r['punct'][i] for r in results) for i in range(4)]
    return '%s %s %s %s %s %6.2fs %6.2fs' % (pct(edits, chars), pct(found, words), pct(p[0], p[1]), pct(p[2], p[3]),
                                            pct(same, len(results)), statistics.median(times) if times else 0,
                                            max(times) if times else 0)


def print_table(pictures, engines, results, out):
    cats = sorted({p['category'] for p in pictures}, key=lambda c: (c == 'screen', c))
    head = '%-9s %5s' % ('category', 'pics')
    cols = '   CER  words  ascii     zh  lines  median     max'
    print(head + ''.join(' | %-50s' % e for e in engines), file=out)
    print(' ' * len(head) + ''.join(' | %s' % cols for _ in engines), file=out)
    for cat in cats + ['overall']:
        row = '%-9s %5d' % (cat, sum(1 for p in pictures if cat in ('overall', p['category'])))
        for e in engines:
            rs = [r for r in results[e] if cat in ('overall', r['category'])]
            row += ' | ' + summary(rs)
        print(row, file=out)


ORDER_COLUMNS = ('  order  free  ratio  breaks/100  blocks  wraps  cells  cjk-sp/100  ascii     zh  median')


def order_summary(results):
    tot = collections.Counter()
    for r in results:
        tot.update(r['order'])
    p = [sum(r['punct'][i] for r in results) for i in range(4)]
    edits, chars = sum(r['edits'] for r in results), sum(r['chars'] for r in results)
    order = tot['order edits'] / tot['order chars'] if tot['order chars'] else 0
    free = edits / chars if chars else 0
    lines = max(1, tot['visual lines'])
    times = [r['seconds'] for r in results]
    return '%6.1f%% %5.1f%% %6s %11.1f %7s %6s %6s %11.1f %s %s %6.2fs' % (
        100 * order, 100 * free, '%.2f' % (order / free) if free else '-', 100.0 * tot['extra breaks'] / lines,
        pct(tot['blocks kept'], tot['blocks']).strip(), pct(tot['wraps joined'], tot['wraps']).strip(),
        pct(tot['cells tabbed'], tot['cells']).strip(), 100.0 * tot['cjk spaces'] / lines, pct(p[0], p[1]),
        pct(p[2], p[3]), statistics.median(times) if times else 0)


def print_order_table(pictures, engines, results, out):
    cats = sorted({p['category'] for p in pictures}, key=lambda c: (c == 'screen', c))
    for e in engines:
        print('%s, in reading order (the program\'s text) and order-free:' % e, file=out)
        print('%-12s %5s %s' % ('category', 'pics', ORDER_COLUMNS), file=out)
        for cat in cats + ['overall']:
            rs = [r for r in results[e] if cat in ('overall', r['category'])]
            print('%-12s %5d %s' % (cat, len(rs), order_summary(rs)), file=out)
        print(file=out)


def self_test():
    import random
    rng = random.Random(7)

    def dp(a, b):
        prev = list(range(len(b) + 1))
        for i, x in enumerate(a, 1):
            cur = [i]
            for j, y in enumerate(b, 1):
                cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x != y)))
            prev = cur
        return prev[-1]

    for _ in range(400):
        a = ''.join(rng.choice('ab中文c') for _ in range(rng.randint(0, 90)))
        b = ''.join(rng.choice('ab中文c') for _ in range(rng.randint(0, 90)))
        assert levenshtein(a, b) == dp(a, b), (a, b)
    cases = [
        # (truth, answer, edits, found words, Latin words)
        (['你好，世界', 'Save the file'], ['你好，世界', 'Save the file'], 0, 3, 3),
        (['你好，世界', 'Save the file'], ['Save the file', '你好，世界'], 0, 3, 3),  # block order is free
        (['Save the file'], ['Savethe file'], 0, 1, 3),                         # a lost space costs words only
        (['名称', 'Alice'], ['名称 Alice'], 0, 1, 1),                           # merged columns: same characters
        (['确定', '取消'], [], 4, 0, 0),
        (['点击Save按钮'], ['点击 Save 按钮'], 0, 1, 1),
        (['Ctrl+S 保存'], ['Ctrl+5 保存'], 1, 1, 2),
        (['data.setdefault("retries", 3)'], ['data . setdefault ( "retries" , 3)'], 0, 3, 3),
        (['class Counter:'], ['c la s s Counter:'], 0, 1, 2),  # spaces inside a word split it
        (["Don't save Wi-Fi"], ["Don't save Wi-Fi"], 0, 3, 3),
        (['保持窗口置顶', 'By Irene · 03/01/2025'], ['■保持窗口置顶', 'By Irene 03/01/2025'], 0, 2, 2),
        ([], ['x'], 1, 0, 0),
    ]
    for truth, answer, edits, found, words in cases:
        e, _ = cer_counts(truth, answer)
        f, w = word_counts(truth, answer)
        assert (e, f, w) == (edits, found, words), (truth, answer, e, f, w)
    punct_cases = [
        # (truth, answer, (ASCII right, ASCII, Chinese right, Chinese))
        (['IsLeapYear(y)?366:365'], ['IsLeapYear（y）？366：365'], (0, 4, 0, 0)),
        (['IsLeapYear(y)?366:365'], ['IsLeapYear(y)?366:365'], (4, 4, 0, 0)),
        (['你好，世界。'], ['你好,世界。'], (0, 0, 1, 2)),
        (['他说：“好”', 'f(a, b);'], ['f(a,b);', '他说：“好”'], (4, 4, 3, 3)),
        (['确定'], [], (0, 0, 0, 0)),
    ]
    for truth, answer, expected in punct_cases:
        assert punct_counts(truth, answer) == expected, (truth, answer, punct_counts(truth, answer))
    # Reading order: a row of two cells and a wrapped paragraph under it.
    units = [dict(type='row', sep='tab', cells=[dict(text='文件类型：'), dict(text='Word 文档')]),
             dict(type='para', lines=[dict(text='The quick brown'), dict(text='fox jumps')])]
    good = order_counts(units, '文件类型：\tWord 文档\nThe quick brown fox jumps')
    assert (good['order edits'], good['extra breaks'], good['cells tabbed'], good['cells'], good['blocks kept'],
            good['wraps joined']) == (0, 0, 1, 1, 1, 1), good
    # Read column by column: characters out of order, the row's cells broken apart, the wrap not joined.
    bad = order_counts(units, '文件类型：\nThe quick brown\nWord 文档\nfox jumps')
    assert bad['order edits'] > 0 and bad['wraps joined'] == 0, bad
    split = order_counts(units, '文件类型：\nWord 文档\nThe quick brown\nfox jumps')
    assert (split['order edits'], split['extra breaks'], split['cells tabbed']) == (0, 1, 0), split
    spaced = order_counts([dict(type='para', lines=[dict(text='项目资料')])], '项 目 资 料')
    assert spaced['cjk spaces'] == 3, spaced
    print('ocr_eval self-test: ok')


def main():
    ap = argparse.ArgumentParser(description='OCR quality and cost of the local services, engine by engine.')
    ap.add_argument('corpus', nargs='?', default=os.path.join(ROOT, 'build', 'ocr-corpus'))
    ap.add_argument('--services', default=os.path.join(ROOT, 'build', 'bin', 'qinglan-local-services'),
                    help='the qinglan-local-services executable')
    ap.add_argument('--engines', default=','.join(ENGINES), help='comma-separated, default ppocr,tesseract')
    ap.add_argument('--engine', help='one engine only (same as --engines E)')
    ap.add_argument('--baseline', metavar='EXE', help='also the services of another build, with ppocr, as "before"')
    ap.add_argument('--limit', type=int, default=0, help='at most N pictures, spread over the categories')
    ap.add_argument('--categories', default='', help='comma-separated subset')
    ap.add_argument('--json', metavar='FILE', help='write every picture\'s answer and figures here')
    ap.add_argument('--worst', type=int, default=0, metavar='N', help='show the N worst pictures per engine')
    ap.add_argument('--worst-lines', type=int, default=6, metavar='N', help='lines shown of each worst picture')
    ap.add_argument('--strict', action='store_true',
                    help='exit 1 when an engine that started failed to answer a picture (or died)')
    ap.add_argument('--order', action='store_true',
                    help='read each picture with the program (qinglan --recognize --json) and score its text in '
                         'reading order beside the order-free figures')
    ap.add_argument('--qinglan', default=os.path.join(ROOT, 'build', 'bin', 'qinglan'), help='the program, for --order')
    ap.add_argument('--self-test', action='store_true', help='check the measures and exit')
    args = ap.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit('ocr_eval: stopped'))
    if args.self_test:
        self_test()
        return 0
    engines = [args.engine] if args.engine else [e for e in args.engines.split(',') if e]
    if not os.access(args.services, os.X_OK):
        sys.exit('ocr_eval: %s is not an executable; build it (cmake --build build --target qinglan-local-services) '
                 'or name one with --services' % args.services)
    if not os.path.isdir(args.corpus):
        sys.exit('ocr_eval: no corpus at %s; make one with python3 bench/ocr_corpus/generate.py' % args.corpus)
    pictures = load_corpus(args.corpus, args.limit, set(c for c in args.categories.split(',') if c))
    if not pictures:
        sys.exit('ocr_eval: no pictures with a .txt truth in %s' % args.corpus)

    flag = supports_engine_option(args.services)
    if args.baseline:
        if not os.access(args.baseline, os.X_OK):
            sys.exit('ocr_eval: the baseline %s is not an executable' % args.baseline)
        engines = ['before'] + engines
    services, notes = {}, []
    try:
        for e in engines:
            if not flag and e != 'tesseract':
                notes.append('%s: unavailable (these services have no --ocr-engine option)' % e)
                continue
            try:
                if e == 'before':
                    services[e] = Services(args.baseline, 'ppocr', supports_engine_option(args.baseline))
                else:
                    services[e] = Services(args.services, e, flag)
            except RuntimeError as err:
                notes.append('%s: unavailable (%s)' % (e, err))
                continue
            for line in services[e].startup_lines:
                notes.append('%s services said: %s' % (e, line))
        running = [e for e in engines if e in services]
        if not running:
            print('\n'.join(notes))
            sys.exit('ocr_eval: no engine could be started')
        results = {e: [] for e in running}
        load_before = os.getloadavg()
        t0 = time.monotonic()
        for k, p in enumerate(pictures):
            with open(p['path'], 'rb') as f:
                data = f.read()
            for e in running:
                order = None
                if args.order:
                    blocks, lines, seconds, error = recognise_with_program(args.qinglan, services[e].base, p['path'])
                    # Order-free: the recognised lines against the truth's cells and lines.
                    truth = truth_pieces(p['units']) if p['units'] else p['truth']
                    order = order_counts(p['units'] or [dict(type='para', lines=[dict(text=x)]) for x in p['truth']],
                                         '\n'.join(blocks))
                else:
                    lines, seconds, error = services[e].recognize(data, 1000000 + k)
                    truth = p['truth']
                edits, chars = cer_counts(truth, lines)
                found, words = word_counts(truth, lines)
                results[e].append(dict(name=p['name'], category=p['category'], edits=edits, chars=chars, found=found,
                                       words=words, punct=punct_counts(truth, lines), lines=len(lines), truth_lines=len(truth), seconds=seconds,
                                       error=error, answer=lines, order=order,
                                       blocks=blocks if args.order else None))
                if error:
                    notes.append('%s on %s: %s' % (e, p['name'], error))
            if (k + 1) % 25 == 0:
                print('  %d/%d pictures, %.0f s' % (k + 1, len(pictures), time.monotonic() - t0), file=sys.stderr)
        memory = {e: (services[e].started_kb, memory_kb(services[e].proc.pid)) for e in running}
    finally:
        for s in services.values():
            s.stop()

    print('OCR evaluation: %d pictures from %s (%d sizes); load average %.1f at the start, %.1f at the end'
          % (len(pictures), args.corpus, len({p.get('size') for p in pictures}), load_before[0], os.getloadavg()[0]))
    print('services: %s%s' % (args.services, '' if flag else ' (no --ocr-engine option: its only engine is tesseract)'))
    if args.baseline:
        print('before: %s (ppocr), taking turns with it picture by picture' % args.baseline)
    print()
    if args.order:
        print_order_table(pictures, running, results, sys.stdout)
    else:
        print_table(pictures, running, results, sys.stdout)
    print()
    for e in running:
        start, end = memory[e]
        print('%-9s peak memory (VmHWM) %4d MB, after start-up %4d MB' % (
            e, end.get('VmHWM', 0) // 1024, start.get('VmHWM', 0) // 1024))
    for n in notes:
        print(n)
    if args.worst:
        for e in running:
            print('\nworst pictures, %s:' % e)
            def error(r):
                if r['order']:
                    return r['order']['order edits'] / max(1, r['order']['order chars'])
                return r['edits'] / max(1, r['chars'])
            for r in sorted(results[e], key=lambda r: -error(r))[:args.worst]:
                truth = next(p['truth'] for p in pictures if p['name'] == r['name'])
                answer = r['blocks'] if r['order'] else r['answer']
                print('  %s  CER %.1f%%%s  lines %d/%d' % (
                    r['name'], 100 * error(r), ' in order (%s order-free)' % pct(r['edits'], r['chars']).strip()
                    if r['order'] else '', len(answer), len(truth)))
                for a, b in zip(truth[:args.worst_lines], answer[:args.worst_lines] + [''] * args.worst_lines):
                    print('     truth  %r\n     answer %r' % (a, b))
    if args.json:
        with open(args.json, 'w', encoding='utf-8') as f:
            json.dump(dict(corpus=args.corpus, services=args.services, memory=memory, results=results), f,
                      ensure_ascii=False, indent=1)
    failed = sum(1 for e in running for r in results[e] if r['error'])
    if args.strict and failed:
        print('ocr_eval: %d answers failed' % failed, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
