#!/usr/bin/env python3
"""How well the recognised text keeps the picture's structure, per category, over pictures of the corpus
generator (bench/ocr_corpus/generate.py, whose truth gives each line its block and a table cell its row
and column):

    python3 bench/ocr_corpus/generate.py --out build/layout-corpus --count 120 \\
        --categories chat,columns,table,wrapped_zh,wrapped_en,code
    python3 bench/layout_eval.py build/layout-corpus

Each picture goes through the real program (`qinglan --recognize --json`) and the local services (their
default engine). The recognised lines are matched to the true lines by their boxes; then, over pairs of
lines that follow each other in the true reading order:

  break recall  a pair in different blocks (not cells of one table row) is in different blocks of the
                output (or different cells)
  wrap joins    a pair of one wrapped paragraph is in one block, one after the other (not counted where
                the line ends in a Chinese sentence's end: the "。" rule breaks it there in any case)
  Latin spaces  of the joined wraps where Latin meets Latin, those joined with one space (a word broken
                with a hyphen made whole instead: hyphen joins)
  table cells   a table cell's line is in a table row of the output holding that row's cells only, in
                the cell of its column
  CER           character error rate of the whole text against the true text in reading order (blocks
                joined as they should be), white space ignored: now, and as it was before (the lines in
                rows top to bottom, each row left to right, run on)
"""
import argparse
import collections
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocr_eval  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def spaced(c):
    """A character of text written with spaces (web/char_classes.h: IsWrittenWithSpaces)."""
    o = ord(c)
    cjk = (0x3400 <= o <= 0x4DBF or 0x4E00 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or 0x3000 <= o <= 0x303F or
           0xFF00 <= o <= 0xFFEF or o in (0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0x2014))
    return c != ' ' and o < 0x2E80 and not cjk


def ideal_text(lines):
    """The true text in reading order: wrapped lines joined, a table row's cells with tabs."""
    out = ''
    for k, ln in enumerate(lines):
        if k:
            a = lines[k - 1]
            if a['block'] == ln['block']:
                if a.get('hyphen'):
                    out = out[:-1]
                elif spaced(a['text'][-1]) and spaced(ln['text'][0]):
                    out += ' '
            elif a.get('cell') and ln.get('cell') and a['cell'][:2] == ln['cell'][:2]:
                out += '\t'
            else:
                out += '\n'
        out += ln['text']
    return out


def overlap(a, b):
    ix = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    iy = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    if ix <= 0 or iy <= 0:
        return 0.0
    return ix * iy / max(1.0, min(a[2] * a[3], b[2] * b[3]))


def evaluate(truth, answer, show=None):
    """Counts (right, of) per measure for one picture; `show` is told each fault."""
    show = show or (lambda *_: None)
    lines = answer['lines']
    boxes = [[ln['location'][k] for k in ('left', 'top', 'width', 'height')] if 'location' in ln else None
             for ln in lines]
    # Each recognised line to the true line it covers most; each true line to its recognised lines.
    truth_of = []
    for box in boxes:
        best, at = 0.3, None
        for j, t in enumerate(truth):
            o = overlap(box, t['box']) if box else 0
            if o > best:
                best, at = o, j
        truth_of.append(at)
    found = collections.defaultdict(list)
    for i, j in enumerate(truth_of):
        if j is not None:
            found[j].append(i)
    block_of, place_in_block, cell_of = {}, {}, {}
    for b, block in enumerate(answer['blocks']):
        for k, i in enumerate(block['lines']):
            block_of[i], place_in_block[i] = b, k
        for c, cell in enumerate(block.get('cells', [])):
            for i in cell:
                cell_of[i] = c
    counts = collections.defaultdict(lambda: [0, 0])
    one = {j: f[0] for j, f in found.items() if len(f) == 1}
    for j in range(1, len(truth)):
        a, b = truth[j - 1], truth[j]
        if j - 1 not in one or j not in one:
            counts['unmatched pairs'][1] += 1
            continue
        oa, ob = one[j - 1], one[j]
        same_row_cells = a.get('cell') and b.get('cell') and a['cell'][:2] == b['cell'][:2]
        if a['block'] == b['block'] and a['text'][-1] in '。！？':
            # The "。" rule breaks the line there whether or not the wrap is joined.
            counts['wraps after 。'][1] += 1
        elif a['block'] == b['block']:
            joined = block_of.get(oa) == block_of.get(ob) and place_in_block.get(ob) == place_in_block.get(oa, -9) + 1
            counts['wrap joins'][0] += joined
            counts['wrap joins'][1] += 1
            if not joined:
                show('wrap not joined', a['text'], b['text'])
            if joined:
                block_text = answer['blocks'][block_of[oa]]['text']
                ta, tb = lines[oa]['text'], lines[ob]['text']
                if a.get('hyphen') and ta.endswith('-'):
                    counts['hyphen joins'][0] += (ta[:-1] + tb) in block_text
                    counts['hyphen joins'][1] += 1
                elif spaced(a['text'][-1]) and spaced(b['text'][0]) and ta and tb:
                    # A hyphen at the next line's end goes with the join after it.
                    want = ta + ' ' + (tb[:-1] if tb.endswith('-') and len(tb) > 1 else tb)
                    counts['Latin spaces'][0] += want in block_text
                    counts['Latin spaces'][1] += 1
                    if want not in block_text:
                        show('no space', ta, tb)
        elif not same_row_cells:
            apart = block_of.get(oa) != block_of.get(ob) or cell_of.get(oa) != cell_of.get(ob)
            counts['break recall'][0] += apart
            counts['break recall'][1] += 1
            if not apart:
                show('no break', a['text'], b['text'])
    for j, t in enumerate(truth):
        if not t.get('cell') or j not in one:
            continue
        i = one[j]
        block = answer['blocks'][block_of[i]] if i in block_of else None
        right = False
        if block and block['kind'] == 'table_row' and cell_of.get(i) == t['cell'][2]:
            rows = {tuple(truth[truth_of[k]]['cell'][:2]) if truth_of[k] is not None and truth[truth_of[k]].get('cell')
                    else None for k in block['lines']}
            right = rows == {tuple(t['cell'][:2])}
        counts['table cells'][0] += right
        counts['table cells'][1] += 1
    ideal = ocr_eval.squeeze(ideal_text(truth))
    now = ocr_eval.squeeze(answer['text'])
    order = sorted(range(len(lines)), key=lambda i: (boxes[i][1] if boxes[i] else 0, boxes[i][0] if boxes[i] else 0))
    before = ocr_eval.squeeze(''.join(lines[i]['text'] for i in order))
    counts['CER now'] = [ocr_eval.levenshtein(now, ideal), len(ideal)]
    counts['CER before'] = [ocr_eval.levenshtein(before, ideal), len(ideal)]
    return counts


MEASURES = ['break recall', 'wrap joins', 'Latin spaces', 'hyphen joins', 'table cells', 'CER now', 'CER before']


def recognise(qinglan, base, path):
    env = {k: v for k, v in os.environ.items() if not k.startswith('QINGLAN_')}
    env.update(QINGLAN_OCR_BASE=base, QINGLAN_IMAGE_HOST_BASE=base, QINGLAN_TRANSLATE_BASE=base)
    env.pop('DISPLAY', None)
    r = subprocess.run([qinglan, '--recognize', '--json', path], capture_output=True, env=env, timeout=600)
    if r.returncode != 0:
        return None, r.stderr.decode(errors='replace').strip()
    return json.loads(r.stdout), None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('corpus', nargs='?', default=os.path.join(ROOT, 'build', 'layout-corpus'))
    ap.add_argument('--services', default=os.path.join(ROOT, 'build', 'bin', 'qinglan-local-services'))
    ap.add_argument('--qinglan', default=os.path.join(ROOT, 'build', 'bin', 'qinglan'))
    ap.add_argument('--limit', type=int, default=0)
    ap.add_argument('--worst', type=int, default=0, metavar='N', help='name the N pictures with most faults')
    ap.add_argument('--faults', action='store_true', help='show every fault')
    ap.add_argument('--only', default='', help='comma-separated picture names')
    args = ap.parse_args()

    pictures = []
    for name in sorted(os.listdir(args.corpus)):
        if not name.endswith('.json') or name == 'corpus.json':
            continue
        with open(os.path.join(args.corpus, name), encoding='utf-8') as f:
            meta = json.load(f)
        if meta['lines'] and 'block' in meta['lines'][0]:
            pictures.append(meta)
    if args.only:
        pictures = [p for p in pictures if p['name'] in args.only.split(',')]
    if args.limit:
        pictures = pictures[:args.limit]
    if not pictures:
        sys.exit('layout eval: no pictures with layout truth in %s (generate them: see --help)' % args.corpus)

    services = ocr_eval.Services(args.services, 'default', False)
    per_category = collections.defaultdict(lambda: collections.defaultdict(lambda: [0, 0]))
    faults = []
    try:
        for meta in pictures:
            answer, error = recognise(args.qinglan, services.base, os.path.join(args.corpus, meta['name'] + '.png'))
            if answer is None:
                print('%s: %s' % (meta['name'], error), file=sys.stderr)
                continue
            show = (lambda *f, n=meta['name']: print('  %s: %s: %r | %r' % ((n,) + f))) if args.faults else None
            counts = evaluate(meta['lines'], answer, show)
            for m, (r, n) in counts.items():
                for key in (meta['category'], 'all'):
                    per_category[key][m][0] += r
                    per_category[key][m][1] += n
            faults.append((sum(n - r for m, (r, n) in counts.items() if not m.startswith('CER') and m != 'unmatched pairs'),
                           meta['name']))
    finally:
        services.stop()

    print('%-11s %6s' % ('category', 'pics') + ''.join('%14s' % m for m in MEASURES))
    counted = collections.Counter(m['category'] for m in pictures)
    for cat in sorted(per_category, key=lambda c: (c == 'all', c)):
        row = per_category[cat]
        cells = []
        for m in MEASURES:
            r, n = row[m]
            if m.startswith('CER'):
                cells.append('%14s' % ('%.2f%%' % (100.0 * r / n) if n else '-'))
            else:
                cells.append('%14s' % ('%.1f%% %d' % (100.0 * r / n, n) if n else '-'))
        print('%-11s %6d' % (cat, counted[cat] if cat != 'all' else len(pictures)) + ''.join(cells))
    unmatched = per_category['all']['unmatched pairs'][1]
    print('(pairs left out where a line was not found once: %d; wraps after a Chinese sentence\'s end, not '
          'counted: %d)' % (unmatched, per_category['all']['wraps after 。'][1]))
    for n, name in sorted(faults, reverse=True)[:args.worst]:
        print('  %s: %d faults' % (name, n))


if __name__ == '__main__':
    main()
