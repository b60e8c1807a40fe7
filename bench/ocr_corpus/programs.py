#!/usr/bin/env python3
"""Screenshots of real programs whose text is set here: a terminal (xterm with monospaced CJK fonts) showing
`ls -l` and commands, GTK table dialogs (zenity --list), a GTK property sheet (yad --form) and a
spreadsheet program's grid (gnumeric). Each window is shown on the X display of the environment, grabbed
with the project's own tool (build/tests-bin/qinglan-screengrab) and written as NAME.png with NAME.json
(its units in reading order, as bench/ocr_corpus/screens.py writes them) and NAME.txt, for
bench/ocr_eval.py --order.

    cmake --build build --target qinglan-screengrab
    scripts/with-xvfb.sh python3 bench/ocr_corpus/programs.py [--out build/programs-corpus]

Needs xterm, zenity, yad, gnumeric and the CJK fonts (scripts/deps.sh --bench).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GRAB = os.path.join(ROOT, 'build', 'tests-bin', 'qinglan-screengrab')

LS = '''li@dev:~/项目资料$ ls -l
总用量 132
drwxr-xr-x 2 li li  4096  3月 18 09:12 会议纪要
-rw-r--r-- 1 li li 18234  3月 19 10:02 季度报告.docx
-rw-r--r-- 1 li li  2311  3月 20 14:30 main.py
-rwxr-xr-x 1 li li   812  3月 21 08:45 deploy.sh
-rw-r--r-- 1 li li 92160  3月 22 16:20 2024年度预算.xlsx
li@dev:~/项目资料$ echo "部署完成"
部署完成
li@dev:~/项目资料$ grep -n "TODO" main.py
12:    # TODO: 处理网络错误
li@dev:~/项目资料$ cat /etc/hostname
dev'''
LOG = '''$ tail -n 6 /var/log/app.log
2024-03-18 09:12:44 INFO  服务启动，端口 8080
2024-03-18 09:12:45 INFO  connected to database (pool size 10)
2024-03-18 09:13:02 WARN  慢查询：1532 ms, SELECT * FROM orders
2024-03-18 09:14:27 ERROR 请求失败：timeout after 30 s
2024-03-18 09:14:28 INFO  重试 (attempt 2 of 3)
$ du -sh 文档 下载
1.2G    文档
356M    下载'''
CODE = '''  1  from fastapi import FastAPI, HTTPException
  2  
  3  app = FastAPI(title="图书管理")
  4  books = {}
  5  
  6  @app.get("/books/{book_id}")
  7  def get_book(book_id: int):
  8      if book_id not in books:
  9          raise HTTPException(status_code=404, detail="没有这本书")
 10      return books[book_id]'''
ORDERS = [['A-1001', '不锈钢保温杯', '500ml', '2', '89.00'], ['A-1002', '无线鼠标', '黑色', '1', '129.00'],
          ['A-1003', '办公椅', '标准', '4', '699.00'], ['A-1004', 'A4 复印纸', '80g', '10', '25.50'],
          ['A-1005', '签字笔', '0.5mm', '24', '2.80']]
FILES = [['report-final.pdf', '2024-03-18 09:12', '1.2 MB'], ['notes.txt', '2024-03-19 10:02', '4 KB'],
         ['photo_0815.jpg', '2024-03-20 14:30', '3.4 MB'], ['budget.xlsx', '2024-03-21 08:45', '92 KB']]
PROPERTIES = [('文件类型：', 'Microsoft Word 文档 (.docx)'), ('位置：', 'C:\\Users\\李明\\Documents'),
              ('大小：', '1.25 MB (1,311,744 字节)'), ('创建时间：', '2024年3月18日，9:12:45'),
              ('修改时间：', '2024年3月19日，10:02:31')]
SHEET = [['日期', '摘要', '收入', '支出', '余额'], ['2024-03-01', '客户回款', '5164', '', '28947'],
         ['2024-03-02', '房租', '', '3000', '25947'], ['2024-03-05', '差旅报销', '', '812.5', '25134.5'],
         ['2024-03-08', '利息收入', '36.2', '', '25170.7'], ['2024-03-11', '办公用品采购', '', '455', '24715.7']]


def line_units(text):
    return [dict(type='line', lines=[dict(text=ln.strip())]) for ln in text.split('\n') if ln.strip()]


def row(cells, sep='tab'):
    return dict(type='row', sep=sep, cells=[dict(text=c) for c in cells])


def cases(work):
    """(name, category, command, window name, crop (x, y, w, h) in the window or None, units)."""
    out = []
    for k, (text, font) in enumerate([(LS, 'Noto Sans Mono CJK SC'), (LOG, 'WenQuanYi Zen Hei Mono'),
                                       (LS, 'WenQuanYi Micro Hei Mono'), (CODE, 'DejaVu Sans Mono')]):
        path = os.path.join(work, 'term%d.txt' % k)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text + '\n')
        title = 'qlterm%d' % k
        units = line_units(text)
        if text is CODE:  # code with its line numbers: a row each, the number and the line
            units = [row(ln[:3].strip() and [ln[:3].strip(), ln[5:].strip()]) for ln in text.split('\n') if ln[5:].strip()]
        out.append(('terminal-%d' % k, 'code' if text is CODE else 'terminal',
                    ['xterm', '-fa', font, '-fs', '12', '-geometry', '72x14', '-T', title, '-bg', 'black', '-fg', 'grey90',
                     '-e', 'sh', '-c', 'cat "%s"; exec sleep 600' % path], title, None, units))
    out.append(('table-orders', 'tables',
                ['zenity', '--list', '--title=qlorders', '--width=640', '--height=330', '--text=请选择要导出的订单',
                 '--column=编号', '--column=商品名称', '--column=规格', '--column=数量', '--column=单价'] +
                [c for r in ORDERS for c in r], 'qlorders', None,
                [dict(type='line', lines=[dict(text='请选择要导出的订单')]), row(['编号', '商品名称', '规格', '数量', '单价'])] +
                [row(r) for r in ORDERS] + [row(['Cancel', 'OK'], 'space')]))
    out.append(('table-files', 'tables',
                ['zenity', '--list', '--title=qlfiles', '--width=560', '--height=300', '--text=Choose a file to open',
                 '--column=Name', '--column=Modified', '--column=Size'] + [c for r in FILES for c in r], 'qlfiles', None,
                [dict(type='line', lines=[dict(text='Choose a file to open')]), row(['Name', 'Modified', 'Size'])] +
                [row(r) for r in FILES] + [row(['Cancel', 'OK'], 'space')]))
    fields = []
    for label, value in PROPERTIES:
        fields += ['--field=%s:RO' % label, value]
    out.append(('form-properties', 'forms', ['yad', '--form', '--title=qlprops', '--width=520', '--text=季度报告.docx 属性']
                + fields, 'qlprops', None,
                [dict(type='line', lines=[dict(text='季度报告.docx 属性')])] + [row([a, b]) for a, b in PROPERTIES] +
                [row(['Cancel', 'OK'], 'space')]))
    csv = os.path.join(work, '账目.csv')
    with open(csv, 'w', encoding='utf-8') as f:
        f.write('\n'.join(','.join(r) for r in SHEET) + '\n')
    # The grid only, as a user captures a region of it: column letters, row numbers and cells.
    out.append(('sheet-accounts', 'spreadsheets', ['gnumeric', '--no-splash', csv], '账目.csv', 'grid',
                [row(['', 'A', 'B', 'C', 'D', 'E'])] + [row([str(i + 1)] + r) for i, r in enumerate(SHEET)]))
    return out


def grab(x, y, w, h, path):
    subprocess.run([GRAB, str(x), str(y), str(w), str(h), path], check=True, stdout=subprocess.DEVNULL)


def window(name, timeout=60):
    r = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--name', name], capture_output=True,
                       text=True, timeout=timeout)
    wid = r.stdout.split()[0]
    geo = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', wid], capture_output=True, text=True).stdout
    g = dict(ln.split('=') for ln in geo.split())
    return int(g['X']), int(g['Y']), int(g['WIDTH']), int(g['HEIGHT'])


def settled(x, y, w, h, path, limit=20):
    """Grabs until two pictures half a second apart are the same (the window has painted), at most `limit` s."""
    last, deadline = None, time.monotonic() + limit
    while time.monotonic() < deadline:
        grab(x, y, w, h, path)
        with open(path, 'rb') as f:
            data = f.read()
        if data == last:
            return
        last = data
        time.sleep(0.5)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--out', default=os.path.join(ROOT, 'build', 'programs-corpus'))
    ap.add_argument('--only', default='')
    ap.add_argument('--grid', default='0,172,462,128',
                    help='x,y,w,h of the spreadsheet grid in its window (its letters, numbers and cells A1:E6)')
    args = ap.parse_args()
    if not os.environ.get('DISPLAY'):
        sys.exit('programs: no DISPLAY; run under scripts/with-xvfb.sh')
    for tool in ('xterm', 'zenity', 'yad', 'gnumeric', 'xdotool'):
        if not shutil.which(tool):
            sys.exit('programs: %s missing (scripts/deps.sh --bench)' % tool)
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix='programs-corpus-')
    env = dict(os.environ, LANG='C.UTF-8', LC_ALL='C.UTF-8', HOME=work, NO_AT_BRIDGE='1')
    try:
        for name, category, cmd, title, crop, units in cases(work):
            if args.only and name not in args.only.split(','):
                continue
            proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                x, y, w, h = window(title)
                if crop == 'grid':
                    gx, gy, gw, gh = [int(v) for v in args.grid.split(',')]
                    x, y, w, h = x + gx, y + gy, gw, gh
                png = os.path.join(args.out, name + '.png')
                settled(x, y, w, h, png)
            finally:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            lines = []
            for u in units:
                lines.append('\t'.join(c['text'] for c in u['cells']) if u['type'] == 'row' else u['lines'][0]['text'])
            with open(os.path.join(args.out, name + '.txt'), 'w', encoding='utf-8') as f:
                f.write(''.join(ln + '\n' for ln in lines))
            with open(os.path.join(args.out, name + '.json'), 'w', encoding='utf-8') as f:
                json.dump(dict(name=name, category=category, program=cmd[0], width=w, height=h, units=units), f,
                          ensure_ascii=False, indent=1)
            print('%s: %dx%d' % (name, w, h))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
