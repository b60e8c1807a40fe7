#!/usr/bin/env python3
"""The local services started by a socket, as systemd's socket units start them: they serve on the
listening socket handed over as descriptor 3 when LISTEN_PID names them, leave it alone when it names
another process, and refuse a socket they must not serve on.
  socket_activation_test.py SERVICES_EXECUTABLE
"""
import os
import signal
import socket
import subprocess
import sys
import urllib.error
import urllib.request

EXE = sys.argv[1]

# Moves the socket to descriptor 3, sets the protocol's variables and becomes the services: the same
# process, so that LISTEN_PID=self names them.
LAUNCHER = r'''
import os, sys
fd, pid, count = int(sys.argv[1]), sys.argv[2], sys.argv[3]
if fd != 3:
    os.dup2(fd, 3)
    os.close(fd)
os.environ['LISTEN_PID'] = str(os.getpid()) if pid == 'self' else pid
os.environ['LISTEN_FDS'] = count
os.execv(sys.argv[4], sys.argv[4:])
'''


def make_socket(kind):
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


# kind of socket, LISTEN_PID, LISTEN_FDS -> what the services do with it
CASES = [
    ('loopback', 'self', '1', 'serve on it'),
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
    sock = make_socket(kind)
    handed_port = sock.getsockname()[1]
    proc = subprocess.Popen(
        # No dictionary: loading it takes most of a start under the sanitizers, and seven starts here.
        [sys.executable, '-c', LAUNCHER, str(sock.fileno()), pid, count, EXE, '--port', '0', '--ocr-engine',
         'tesseract', '--dictionary', '/nonexistent/dictionary'],
        pass_fds=(sock.fileno(),), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    sock.close()
    try:
        # The first line: the port it serves on, or nothing when it refuses and ends.
        line = proc.stdout.readline()
        if expected == 'refuse':
            if line:
                failures.append(f'{name}: expected a refusal, but it says {line!r}')
                continue
            err = proc.stderr.read()
            if proc.wait() != 1 or 'qinglan-local-services:' not in err:
                failures.append(f'{name}: expected a refusal, got status {proc.returncode}, {err!r}')
            continue
        if not line.startswith('listening on 127.0.0.1:'):
            failures.append(f'{name}: no listening line but {line!r}')
            continue
        port = int(line.rsplit(':', 1)[1])
        if (port == handed_port) != (expected == 'serve on it'):
            failures.append(f'{name}: serves on port {port}, the handed-over socket is on {handed_port}')
        if not answers(port):
            failures.append(f'{name}: no answer on port {port}')
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=60)
        if proc.returncode != 0:
            failures.append(f'{name}: ended with status {proc.returncode} on SIGTERM')
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

for f in failures:
    print('socket_activation_test:', f, file=sys.stderr)
sys.exit(1 if failures else 0)
