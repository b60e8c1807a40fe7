#!/usr/bin/env python3
"""Confirm -> text on the clipboard, in the window, as a user meets it: a screen picture shown on an X
server, `qinglan --capture`, a real drag over it, Enter; the time runs from the Enter to the moment the
recognised text is on the clipboard (the automatic copy on). Two cases per picture: a region of about
800 x 450 (a size not seen before each time) and the whole 1920 x 1080 screen. With --before, the same
program against another build's local services, taking turns picture by picture in one run.

    python3 bench/capture_bench.py [--build DIR] [--before SERVICES] [--limit N] CORPUS

CORPUS: a folder of screen pictures (*.png, e.g. made by bench/ocr_corpus/screens.py), each shown at the
screen's top left. Needs build/bench-bin/show_picture; without a display it re-runs itself under
scripts/with-xvfb.sh.
"""
import argparse
import glob
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from ocr_eval import Services  # the services started and stopped as the OCR evaluation does

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def png_size(path):
    with open(path, 'rb') as f:
        head = f.read(24)
    return struct.unpack('>II', head[16:24])


def run(*args, **kw):
    return subprocess.run([str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, **kw)


def await_true(check, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.02)
    return False


def window(name):
    return run('xdotool', 'search', '--onlyvisible', '--name', name).stdout.split()


def clipboard():
    return run('xclip', '-o', '-selection', 'clipboard', timeout=5).stdout


def set_clipboard(text):
    subprocess.run(['xclip', '-i', '-selection', 'clipboard'], input=text, text=True)


class Program:
    """The window, its automatic copy on, against the given services."""

    def __init__(self, qinglan, base, home):
        self.qinglan = qinglan
        config = os.path.join(home, 'config')
        os.makedirs(os.path.join(config, 'qinglan'), exist_ok=True)
        with open(os.path.join(config, 'qinglan', 'qinglan.conf'), 'w') as f:
            f.write('[behaviour]\nautoCopy=true\n')
        runtime = os.path.join(home, 'run')
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime,
                        XDG_DATA_HOME=os.path.join(home, 'data'), QINGLAN_OCR_BASE=base,
                        QINGLAN_IMAGE_HOST_BASE=base, QINGLAN_TRANSLATE_BASE=base, QT_QPA_PLATFORM='xcb')
        self.proc = subprocess.Popen([qinglan], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        if not await_true(lambda: window('^青岚识文$'), 60):
            sys.exit('capture_bench: MainWindow did not show')
        main = window('^青岚识文$')[0]
        run('xdotool', 'windowmove', '--sync', main, 1500, 600)  # out of the region's way

    def capture(self, x0, y0, x1, y1):
        """Seconds from Enter to the text on the clipboard, and the text."""
        subprocess.run([self.qinglan, '--capture'], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        if not await_true(lambda: window('^CaptureWindow$'), 30):
            return None, 'the overlay did not open'
        time.sleep(0.3)
        run('xdotool', 'mousemove', x0, y0)
        time.sleep(0.1)
        run('xdotool', 'mousedown', '1')
        time.sleep(0.15)
        for k in range(1, 5):
            run('xdotool', 'mousemove', x0 + (x1 - x0) * k // 4, y0 + (y1 - y0) * k // 4)
            time.sleep(0.03)
        run('xdotool', 'mouseup', '1')
        time.sleep(0.3)
        sentinel = '-capture-bench-%d-' % time.monotonic_ns()
        set_clipboard(sentinel)
        t0 = time.monotonic()
        run('xdotool', 'key', 'Return')
        text = None
        deadline = t0 + 60
        while time.monotonic() < deadline:
            now = clipboard()
            if now and now != sentinel:
                text = now
                break
            time.sleep(0.01)
        seconds = time.monotonic() - t0
        await_true(lambda: not window('^CaptureWindow$'), 10)
        return (seconds, text) if text is not None else (None, 'no text on the clipboard within 60 s')

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('corpus')
    ap.add_argument('--build', default=os.path.join(ROOT, 'build'))
    ap.add_argument('--before', help="another build's qinglan-local-services, run in turns with this build's")
    ap.add_argument('--limit', type=int, default=10, help='pictures (the largest first)')
    args = ap.parse_args()
    if not os.environ.get('DISPLAY'):
        os.execv(os.path.join(ROOT, 'scripts', 'with-xvfb.sh'),
                 ['with-xvfb.sh', sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    for tool in ('xdotool', 'xclip'):
        if not shutil.which(tool):
            sys.exit('capture_bench: needs %s' % tool)
    qinglan = os.path.join(args.build, 'bin', 'qinglan')
    viewer = os.path.join(args.build, 'bench-bin', 'show_picture')
    pictures = sorted(glob.glob(os.path.join(args.corpus, '*.png')), key=lambda p: -png_size(p)[0] * png_size(p)[1])
    pictures = [p for p in pictures if png_size(p)[0] >= 820 and png_size(p)[1] >= 470][:args.limit]
    if not pictures:
        sys.exit('capture_bench: no picture of at least 820 x 470 in %s' % args.corpus)
    sides = [('after', os.path.join(args.build, 'bin', 'qinglan-local-services'))]
    if args.before:
        sides.insert(0, ('before', args.before))
    services = {name: Services(exe, 'ppocr', False) for name, exe in sides}
    results = {name: {'region': [], 'screen': []} for name, _ in sides}
    notes = []
    home = tempfile.mkdtemp(prefix='capture-bench-')
    trial = 0
    try:
        for path in pictures:
            w, h = png_size(path)
            shown = subprocess.Popen([viewer, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                if not await_true(lambda: window('^show-picture$'), 30):
                    sys.exit('capture_bench: the picture did not show')
                for name, _ in sides:
                    trial += 1
                    program = Program(qinglan, services[name].base, os.path.join(home, name))
                    try:
                        # A region of a size not seen before, from the picture's upper left part.
                        rw, rh = 800 - 3 * trial, 450 - 2 * trial
                        x0, y0 = min(w - rw, w // 8), min(h - rh, h // 8)
                        for case, box in (('region', (x0, y0, x0 + rw - 1, y0 + rh - 1)),
                                          ('screen', (0, 0, 1919, 1079))):
                            seconds, text = program.capture(*box)
                            if seconds is None:
                                notes.append('%s, %s, %s: %s' % (name, os.path.basename(path), case, text))
                            else:
                                results[name][case].append((seconds, len(text.splitlines())))
                    finally:
                        program.stop()
            finally:
                shown.terminate()
                shown.wait()
            print('  %s done' % os.path.basename(path), file=sys.stderr)
    finally:
        for s in services.values():
            s.stop()
        shutil.rmtree(home, ignore_errors=True)

    print('confirm -> text on the clipboard, %d pictures from %s, the window against the local services'
          % (len(pictures), args.corpus))
    for name, exe in sides:
        print('%-6s %s' % (name, exe))
    print('%-6s %-26s %8s %8s %8s %8s' % ('', 'case', 'median', 'min', 'max', 'lines'))
    for case, label in (('region', 'region ~800x450, new size'), ('screen', 'whole screen 1920x1080')):
        for name, _ in sides:
            r = results[name][case]
            if r:
                s = [x[0] for x in r]
                print('%-6s %-26s %7.3fs %7.3fs %7.3fs %8.1f' % (name, label, statistics.median(s), min(s), max(s),
                                                                 statistics.mean(x[1] for x in r)))
    for n in notes:
        print('note: ' + n)


if __name__ == '__main__':
    main()
