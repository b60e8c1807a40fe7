#!/usr/bin/env python3
"""The local services started by sockets, as systemd's socket units start them: they serve on the
listening sockets handed over from descriptor 3 on (TCP on 127.0.0.1, a Unix socket, or both) when
LISTEN_PID names them, leave them alone when it names another process, and refuse a socket they must not
serve on.
  socket_activation_test.py SERVICES_EXECUTABLE
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

EXE = sys.argv[1]

# Moves the sockets to descriptors 3, 4, ..., sets the protocol's variables and becomes the services: the
# same process, so that LISTEN_PID=self names them.
LAUNCHER = r'''
import fcntl, os, sys
fds, pid, count = [int(f) for f in sys.argv[1].split(',')], sys.argv[2], sys.argv[3]
moved = [fcntl.fcntl(fd, fcntl.F_DUPFD, 100) for fd in fds]
for fd in fds:
    os.close(fd)
for i, fd in enumerate(moved):
    os.dup2(fd, 3 + i)
    os.set_inheritable(3 + i, True)
    os.close(fd)
os.environ['LISTEN_PID'] = str(os.getpid()) if pid == 'self' else pid
os.environ['LISTEN_FDS'] = count
os.execv(sys.argv[4], sys.argv[4:])
'''

FOLDER = tempfile.mkdtemp(prefix='qinglan-activation-')
os.chmod(FOLDER, 0o700)


def make_socket(kind):
    if kind == 'unix':
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        path = os.path.join(FOLDER, 'services.sock')
        if os.path.exists(path):
            os.unlink(path)
        s.bind(path)
        s.listen(16)
        return s
    if kind == 'udp':
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(('127.0.0.1', 0))
        return s
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(('0.0.0.0' if kind == 'any address' else '127.0.0.1', 0))
    if kind != 'not listening':
        s.listen(16)
    return s


def answers(port):
    """The services' 404 answer to an unknown path, read through the given port."""
    try:
        urllib.request.urlopen(f'http://127.0.0.1:{port}/no-such-path', timeout=30)
    except urllib.error.HTTPError as e:
        return e.code == 404 and b'"code":404' in e.read()
    return False


def answers_on(path):
    """The same through a Unix socket, the request naming the services' usual address."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(30)
    s.connect(path)
    s.sendall(b'GET /no-such-path HTTP/1.1\r\nHost: 127.0.0.1:17650\r\nConnection: close\r\n\r\n')
    data = b''
    while True:
        part = s.recv(4096)
        if not part:
            break
        data += part
    s.close()
    return data.startswith(b'HTTP/1.1 404 ') and b'"code":404' in data


# kinds of sockets, LISTEN_PID, LISTEN_FDS -> what the services do with them
CASES = [
    ('loopback', 'self', '1', 'serve on it'),
    ('unix', 'self', '1', 'serve on it'),
    ('loopback+unix', 'self', '2', 'serve on it'),
    ('loopback', '1', '1', 'serve on their own port'),
    ('loopback', 'self', '0', 'serve on their own port'),
    ('loopback', 'self', '2', 'refuse'),
    ('any address', 'self', '1', 'refuse'),
    ('not listening', 'self', '1', 'refuse'),
    ('udp', 'self', '1', 'refuse'),
]

failures = []
for kind, pid, count, expected in CASES:
    name = f'{kind} socket, LISTEN_PID={pid}, LISTEN_FDS={count}'
    socks = [make_socket(k) for k in kind.split('+')]
    handed_port = next((s.getsockname()[1] for s in socks if s.family == socket.AF_INET), None)
    handed_path = next((s.getsockname() for s in socks if s.family == socket.AF_UNIX), None)
    proc = subprocess.Popen(
        # No dictionary: loading it takes most of a start under the sanitizers, and several starts here.
        [sys.executable, '-c', LAUNCHER, ','.join(str(s.fileno()) for s in socks), pid, count, EXE, '--port', '0',
         '--ocr-engine', 'tesseract', '--dictionary', '/nonexistent/dictionary'],
        pass_fds=[s.fileno() for s in socks], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    for s in socks:
        s.close()
    try:
        # The lines naming where it serves (one write), or nothing when it refuses and ends.
        line = proc.stdout.readline()
        if expected == 'refuse':
            if line:
                failures.append(f'{name}: expected a refusal, but it says {line!r}')
                continue
            err = proc.stderr.read()
            if proc.wait() != 1 or 'qinglan-local-services:' not in err:
                failures.append(f'{name}: expected a refusal, got status {proc.returncode}, {err!r}')
            continue
        lines = [line.strip()]
        if handed_port is not None and handed_path is not None:
            lines.append(proc.stdout.readline().strip())
        ports = [int(l.rsplit(':', 1)[1]) for l in lines if l.startswith('listening on 127.0.0.1:')]
        paths = [l[len('listening on '):] for l in lines if l.startswith('listening on /')]
        if not ports and not paths:
            failures.append(f'{name}: no listening line but {lines!r}')
            continue
        if expected == 'serve on it':
            if handed_port is not None and ports != [handed_port]:
                failures.append(f'{name}: serves on ports {ports}, the handed-over socket is on {handed_port}')
            if handed_path is not None and paths != [handed_path]:
                failures.append(f'{name}: serves on {paths}, the handed-over socket is {handed_path}')
        elif handed_port in ports:
            failures.append(f'{name}: serves on the handed-over port {handed_port}')
        for port in ports:
            if not answers(port):
                failures.append(f'{name}: no answer on port {port}')
        for path in paths:
            if not answers_on(path):
                failures.append(f'{name}: no answer on {path}')
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=60)
        if proc.returncode != 0:
            failures.append(f'{name}: ended with status {proc.returncode} on SIGTERM')
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

shutil.rmtree(FOLDER, ignore_errors=True)
for f in failures:
    print('socket_activation_test:', f, file=sys.stderr)
sys.exit(1 if failures else 0)
