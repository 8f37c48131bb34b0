#!/usr/bin/env python3
"""Starts a command that serves HTTP on 127.0.0.1:PORT, prints the seconds until its first answer
to GET /api/auth/setup, then stops it. Gives up after 20 seconds.

    first_answer.py PORT COMMAND...
"""
import socket
import subprocess
import sys
import time

LIMIT_S = 20.0
REQUEST = b"GET /api/auth/setup HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"


def answered(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as sock:
            sock.sendall(REQUEST)
            return sock.recv(12).startswith(b"HTTP/1.1")
    except OSError:
        return False


def main():
    port = int(sys.argv[1])
    start = time.perf_counter()
    process = subprocess.Popen(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not answered(port):
            if time.perf_counter() - start > LIMIT_S or process.poll() is not None:
                sys.exit("no answer")
            time.sleep(0.002)
        print(f"{time.perf_counter() - start:.3f}")
    finally:
        process.terminate()
        process.wait()


if __name__ == "__main__":
    main()
