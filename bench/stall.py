#!/usr/bin/env python3
"""Stall scenarios against a server binary on 127.0.0.1: how long a normal request takes while
hostile clients hold connections, and how large the process grows under unfinished headers.

    python3 bench/stall.py [BINARY]      # default build/kelvra, or $KELVRA_BINARY

Scenarios, each on a fresh server with a temporary SQLite DATA_DIR:
  stalled-bodies  N clients send a sign-in header with Content-Length: 100 and one body byte,
                  then nothing; then GET /api/auth/setup is timed (time-out 20 s).
  big-headers     1,000 clients each send 900 KB of a header section that never ends; the
                  server's resident size (VmRSS) is read before and after.
Every loop is bounded in count and time; the script ends every process and socket it started.
"""
import os
import socket
import subprocess
import sys
import tempfile
import time

HOST = "127.0.0.1"
BINARY = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("KELVRA_BINARY", "build/kelvra")


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


class Server:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="kelvra-stall-")
        self.port = free_port()
        env = {"DATA_DIR": self.dir.name, "PORT": str(self.port), "SESSION_SECRET": "bench"}
        self.proc = subprocess.Popen([BINARY], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        for _ in range(200):
            try:
                socket.create_connection((HOST, self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("server did not start")

    def rss_mb(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.dir.cleanup()


def timed_request(port, timeout=20.0):
    start = time.monotonic()
    try:
        with socket.create_connection((HOST, port), timeout=timeout) as s:
            s.sendall(b"GET /api/auth/setup HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")
            answer = s.recv(64)
        status = answer.split(b" ")[1].decode() if answer else "closed"
    except OSError as e:
        status = f"failed ({e.__class__.__name__})"
    return status, time.monotonic() - start


def stalled_bodies(count):
    server = Server()
    clients = []
    try:
        head = (b"POST /api/auth/login HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
                b"Content-Length: 100\r\n\r\n{")
        for _ in range(count):
            c = socket.create_connection((HOST, server.port), timeout=5)
            c.sendall(head)
            clients.append(c)
        time.sleep(0.5)
        status, seconds = timed_request(server.port)
        print(f"stalled-bodies n={count}: GET /api/auth/setup -> {status} in {seconds:.3f} s")
    finally:
        for c in clients:
            c.close()
        server.close()


def big_headers(count=1000, size=900 * 1024):
    server = Server()
    clients = []
    try:
        before = server.rss_mb()
        chunk = b"GET / HTTP/1.1\r\nHost: a\r\nX-Pad: " + b"p" * size
        refused = 0
        for _ in range(count):
            c = socket.create_connection((HOST, server.port), timeout=5)
            try:
                c.sendall(chunk)
            except OSError:
                refused += 1
            clients.append(c)
        time.sleep(1.0)
        status, seconds = timed_request(server.port)
        print(f"big-headers n={count} x {size // 1024} KB: VmRSS {before:.0f} MB -> "
              f"{server.rss_mb():.0f} MB; refused while sending: {refused}; "
              f"GET /api/auth/setup -> {status} in {seconds:.3f} s")
    finally:
        for c in clients:
            c.close()
        server.close()


if __name__ == "__main__":
    print(f"binary: {BINARY}")
    for n in (34, 200):
        stalled_bodies(n)
    big_headers()
