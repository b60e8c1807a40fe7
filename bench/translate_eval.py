#!/usr/bin/env python3
"""The local services' translation, measured through their real HTTP endpoint: the built-in table alone
(old) beside the table over the prepared dictionary (new), in one run.

    python3 bench/translate_eval.py [--corpus DIR] [--services PATH] [--dictionary DIR] [--show N]

The corpus folder holds zh-en.tsv and en-zh.tsv: one pair a line, source TAB reference, '#' lines are
comments. For each direction and each set-up:
  untranslated  zh->en: the share of the sources' Han characters that come back in the output;
                en->zh: the share of the sources' Latin letters whose words come back in the output
                (a word counts when it stands in the output as a whole word, in any letter case).
  chrF          character n-gram F-score against the references, corpus level, as sacreBLEU computes
                it: n = 1..6, whitespace removed, precision and recall averaged over n, beta = 2.
  time          per request (one sentence), median and largest, as the client sees it.
Then the services' start (process start to "listening on"), and memory (VmHWM, VmRSS) after the run.
The keys are the program's defaults (services/protocol.h), or QINGLAN_TRANSLATE_APP_ID and
QINGLAN_TRANSLATE_SIGN_KEY. Standard library only. --self-test checks the measures themselves.
"""
import argparse
import collections
import ctypes
import hashlib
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
import urllib.parse
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def default_keys():
    """The translation account the program and the services share, read from where it is written."""
    with open(os.path.join(ROOT, 'services', 'protocol.h'), encoding='utf-8') as f:
        text = f.read()
    app = re.search(r'kDefaultTranslateAppId\[\]\s*=\s*"([^"]*)"', text).group(1)
    key = re.search(r'kDefaultTranslateSignKey\[\]\s*=\s*"([^"]*)"', text).group(1)
    return os.environ.get('QINGLAN_TRANSLATE_APP_ID') or app, os.environ.get('QINGLAN_TRANSLATE_SIGN_KEY') or key


# ---------------------------------------------------------------------------------------------
# Measures

def is_han(c):
    o = ord(c)
    return 0x3400 <= o <= 0x4DBF or 0x4E00 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or 0x20000 <= o <= 0x3134F


def untranslated_zh(source, output):
    """(Han characters of the output, up to as many as the source has; Han characters of the source)."""
    src = sum(1 for c in source if is_han(c))
    return min(sum(1 for c in output if is_han(c)), src), src


def untranslated_en(source, output):
    """(letters of source words that stand in the output as words; letters of the source)."""
    words = re.findall(r"[A-Za-z]+", source)
    left = set(w.lower() for w in re.findall(r"[A-Za-z]+", output))
    return sum(len(w) for w in words if w.lower() in left), sum(len(w) for w in words)


def char_ngrams(text, n):
    return collections.Counter(text[i:i + n] for i in range(len(text) - n + 1))


def chrf_stats(hypothesis, reference, order=6):
    """Per n: (matches, hypothesis n-grams, reference n-grams), whitespace removed."""
    h = re.sub(r'\s+', '', hypothesis)
    r = re.sub(r'\s+', '', reference)
    stats = []
    for n in range(1, order + 1):
        hc, rc = char_ngrams(h, n), char_ngrams(r, n)
        stats.append((sum((hc & rc).values()), sum(hc.values()), sum(rc.values())))
    return stats


def chrf(all_stats, beta=2.0):
    """Corpus chrF (0..100) from summed per-sentence statistics."""
    order = len(all_stats[0]) if all_stats else 6
    totals = [[0, 0, 0] for _ in range(order)]
    for stats in all_stats:
        for n, (m, h, r) in enumerate(stats):
            totals[n][0] += m
            totals[n][1] += h
            totals[n][2] += r
    precisions, recalls = [], []
    for m, h, r in totals:
        if h > 0 and r > 0:
            precisions.append(m / h)
            recalls.append(m / r)
    if not precisions:
        return 0.0
    p = sum(precisions) / len(precisions)
    r = sum(recalls) / len(recalls)
    if p + r == 0:
        return 0.0
    b2 = beta * beta
    return 100.0 * (1 + b2) * p * r / (b2 * p + r)


# ---------------------------------------------------------------------------------------------
# The services

def die_with_parent():
    """In the child: the services go when this program goes, however it ends."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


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


class Services:
    def __init__(self, exe, args, name):
        self.name = name
        self.log = tempfile.NamedTemporaryFile(prefix='translate-eval-', suffix='.log', delete=False)
        t0 = time.monotonic()
        self.proc = subprocess.Popen([exe, '--port', '0', '--ocr-engine', 'tesseract'] + args,
                                     stdout=subprocess.PIPE, stderr=self.log, preexec_fn=die_with_parent)
        port, out = None, b''
        deadline = time.monotonic() + 120
        while port is None and time.monotonic() < deadline and self.proc.poll() is None:
            if select.select([self.proc.stdout], [], [], 0.2)[0]:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                out += chunk
                m = re.search(rb'listening on 127\.0\.0\.1:(\d+)', out)
                if m:
                    port = int(m.group(1))
        self.start_seconds = time.monotonic() - t0
        if port is None:
            said = self.said()
            self.stop()
            raise RuntimeError('the services (%s) did not start: %s' % (name, said or 'no message'))
        self.base = 'http://127.0.0.1:%d' % port
        self.app_id, self.sign_key = default_keys()
        self.salt = 1000

    def said(self):
        with open(self.log.name, errors='replace') as f:
            return f.read(4000).strip()

    def translate(self, q, source, target):
        """(the dst texts of the answer joined by line feeds, seconds, error)."""
        self.salt += 1
        salt = str(self.salt)
        sign = hashlib.md5((self.app_id + q + salt + self.sign_key).encode('utf-8')).hexdigest()
        body = urllib.parse.urlencode({'q': q, 'from': source, 'to': target, 'appid': self.app_id,
                                       'salt': salt, 'sign': sign}).encode()
        req = urllib.request.Request(self.base + '/api/trans/vip/translate', data=body,
                                     headers={'Content-Type': 'application/x-www-form-urlencoded'})
        t0 = time.monotonic()
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                answer = r.read()
        except (OSError, urllib.error.HTTPError) as e:
            return '', time.monotonic() - t0, str(e)
        seconds = time.monotonic() - t0
        try:
            reply = json.loads(answer)
        except ValueError:
            return '', seconds, 'not JSON: %r' % answer[:200]
        if 'error_code' in reply:
            return '', seconds, '%s %s' % (reply['error_code'], reply.get('error_msg', ''))
        return '\n'.join(r['dst'] for r in reply.get('trans_result', [])), seconds, None

    def memory(self):
        return memory_kb(self.proc.pid)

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

def load_pairs(path):
    pairs = []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line.strip() or line.startswith('#'):
                continue
            parts = line.split('\t')
            if len(parts) != 2 or not parts[0].strip() or not parts[1].strip():
                raise SystemExit('%s:%d: expected source TAB reference' % (path, number))
            pairs.append((parts[0], parts[1]))
    return pairs


def evaluate(services, pairs, source, target):
    left = total = 0
    stats, times, errors, rows = [], [], [], []
    measure = untranslated_zh if source == 'zh' else untranslated_en
    for src, ref in pairs:
        out, seconds, error = services.translate(src, source, target)
        if error:
            errors.append('%s: %s' % (src, error))
        times.append(seconds)
        a, b = measure(src, out)
        left += a
        total += b
        s = chrf_stats(out, ref)
        stats.append(s)
        rows.append((chrf([s]), src, out, ref))
    return {
        'untranslated': 100.0 * left / total if total else 0.0,
        'chrf': chrf(stats),
        'median_ms': 1000 * statistics.median(times) if times else 0,
        'max_ms': 1000 * max(times) if times else 0,
        'errors': errors,
        'rows': rows,
    }


def self_test():
    assert untranslated_zh('你好世界', 'Hello 世界') == (2, 4)
    assert untranslated_zh('你好', 'Hello') == (0, 2)
    assert untranslated_en('Open the file', '打开 file') == (4, 11)
    assert untranslated_en("It's OK", '可以') == (0, 5)
    # Identical texts score 100, disjoint ones 0; whitespace does not count.
    assert abs(chrf([chrf_stats('the cat sat', 'the cat sat')]) - 100.0) < 1e-9
    assert abs(chrf([chrf_stats('thecat sat', 'the cat  sat')]) - 100.0) < 1e-9
    assert chrf([chrf_stats('xyz', 'abc')]) == 0.0
    # Recall weighs more than precision (beta 2): a short hypothesis that is all right scores less than
    # a long one that holds the whole reference.
    short = chrf([chrf_stats('ab', 'abcdef')])
    long = chrf([chrf_stats('abcdefxyzuvw', 'abcdef')])
    assert short < long, (short, long)
    # Worked by hand: hypothesis "ab", reference "abc". n=1: P 2/2, R 2/3; n=2: P 1/1, R 1/2;
    # n=3..6: the hypothesis has none, so those orders do not count. P = 1, R = 7/12,
    # F2 = 5 P R / (4 P + R).
    p, r = 1.0, (2 / 3 + 1 / 2) / 2
    assert abs(chrf([chrf_stats('ab', 'abc')]) - 100 * 5 * p * r / (4 * p + r)) < 1e-9
    # Corpus level: statistics are summed before the score.
    both = chrf([chrf_stats('ab', 'ab'), chrf_stats('xy', 'cd')])
    assert abs(both - 100 * 5 * 0.5 * 0.5 / (4 * 0.5 + 0.5)) < 1e-9, both
    print('translate_eval: measures ok')


def main():
    ap = argparse.ArgumentParser(description='Translation quality and cost of the local services.')
    ap.add_argument('--corpus', default=os.path.join(ROOT, 'bench', 'translate_corpus'))
    ap.add_argument('--services', default=os.path.join(ROOT, 'build', 'bin', 'qinglan-local-services'))
    ap.add_argument('--dictionary', help='the prepared data (default: the services\' own default folder)')
    ap.add_argument('--show', type=int, default=0, metavar='N', help='show the N worst sentences per direction')
    ap.add_argument('--only-new', action='store_true', help='measure the dictionary alone')
    ap.add_argument('--self-test', action='store_true', help='check the measures and exit')
    args = ap.parse_args()
    if args.self_test:
        self_test()
        return 0

    directions = [('zh', 'en', load_pairs(os.path.join(args.corpus, 'zh-en.tsv'))),
                  ('en', 'zh', load_pairs(os.path.join(args.corpus, 'en-zh.tsv')))]
    # The built-in table alone: a dictionary folder that does not exist.
    setups = [] if args.only_new else [('old', ['--dictionary', os.path.join(tempfile.gettempdir(), 'no-such-dictionary')])]
    setups.append(('new', ['--dictionary', args.dictionary] if args.dictionary else []))
    failed = False
    for name, extra in setups:
        services = Services(args.services, extra, name)
        try:
            after_start = services.memory()
            for source, target, pairs in directions:
                r = evaluate(services, pairs, source, target)
                print('%s %s->%s: %d sentences, untranslated %5.1f%%, chrF %5.1f, time median %.1f ms, max %.1f ms'
                      % (name, source, target, len(pairs), r['untranslated'], r['chrf'], r['median_ms'],
                         r['max_ms']))
                for e in r['errors'][:5]:
                    print('   error: %s' % e)
                failed = failed or bool(r['errors'])
                for score, src, out, ref in sorted(r['rows'])[:args.show]:
                    print('   %5.1f  %s\n          -> %s\n          ref %s' % (score, src, out, ref))
            end = services.memory()
            # Said at start, after the port line: read once the requests have been answered.
            said = services.said()
            if name == 'new' and 'translation with CC-CEDICT' not in said:
                print('new: the services did not load the dictionary: %s' % said.splitlines()[:2])
                failed = True
            print('%s start %.2f s; memory after start VmRSS %d MB, after the run VmHWM %d MB, VmRSS %d MB' % (
                name, services.start_seconds, after_start.get('VmRSS', 0) // 1024, end.get('VmHWM', 0) // 1024,
                end.get('VmRSS', 0) // 1024))
        finally:
            services.stop()
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
