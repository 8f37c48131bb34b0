#!/usr/bin/env python3
"""Soak load against a running server on 127.0.0.1; started by bench/soak.sh, which owns the
server process. Standard library only.

    SOAK_ADMIN_COOKIE=_kelvra=... soak.py PORT SERVER_PID

(the administrator's session cookie comes through the environment, not the command line that
every user of the machine can read)

For SOAK_MINUTES (default 10) it keeps three kinds of clients busy at once:
  busy  BUSY (64) keep-alive connections, each a user's browser (cookie) or script (bearer
        token), sending mixed requests back to back: month lists, completions, toggles, skips,
        amount updates, now and then a receipt upload, the report, settings, /auth/me, and a
        sign-in every LOGIN_SECONDS across all of them (bcrypt makes it the costliest request).
  idle  IDLE (2,000) connections that send one request and then wait; the server closes them at
        its idle deadline and they reconnect.
  slow  SLOW (200) connections trickling requests: half send a request head a few bytes a
        second (every other one too slowly for the header deadline, so the server closes it and
        it reconnects), half send a settings body one byte every BODY_TRICKLE_SECONDS.
Every REPORT_SECONDS (60) one line: busy requests/s, p50/p99 latency, errors by kind, deadline
closes and reconnects, the server's VmRSS, threads and open fds (from /proc). At the end a table
of those lines and a verdict on whether RSS levelled off. Every loop ends at the deadline; each
request has a time-out.
"""
import asyncio
import collections
import json
import os
import random
import sys
import time

HOST = "127.0.0.1"
MONTHS = [f"2025-{m:02d}" for m in range(1, 7)]
REQUEST_TIMEOUT = 30.0
MAX_HEAD = 64 * 1024
MAX_BODY = 4 << 20
PDF = b"%PDF-1.4\n%soak receipt\n" + b"0123456789abcdef\n" * 960 + b"%%EOF\n"


def env_number(name, default):
    return type(default)(os.environ.get(name, default))


SOAK_SECONDS = env_number("SOAK_MINUTES", 10.0) * 60
REPORT_SECONDS = env_number("REPORT_SECONDS", 60.0)
BUSY = env_number("BUSY", 64)
IDLE = env_number("IDLE", 2000)
SLOW = env_number("SLOW", 200)
USERS = env_number("USERS", 8)
LOGIN_SECONDS = env_number("LOGIN_SECONDS", 2.0)
HEAD_TRICKLE_SECONDS = 1.0
BODY_TRICKLE_SECONDS = env_number("BODY_TRICKLE_SECONDS", 2.0)
PASSWORD = "soak-password"


class Closed(Exception):
    """The server closed the connection before a whole answer arrived."""


class ServerGone(Exception):
    """The server process is no longer there."""


class BadAnswer(Exception):
    """An answer that is not well-formed HTTP/1.1 or is larger than the client takes."""


class Tally:
    """What happened in one report interval."""

    def __init__(self):
        self.latencies = []
        self.by_operation = collections.defaultdict(list)
        self.errors = collections.Counter()
        self.events = collections.Counter()


class Stats:
    def __init__(self):
        self.now = Tally()
        self.total = Tally()

    def latency(self, operation, seconds):
        self.now.latencies.append(seconds)
        self.total.by_operation[operation].append(seconds)

    def error(self, kind):
        self.now.errors[kind] += 1
        self.total.errors[kind] += 1

    def event(self, kind):
        self.now.events[kind] += 1
        self.total.events[kind] += 1

    def take(self):
        done, self.now = self.now, Tally()
        return done


STATS = Stats()


def failure_kind(error):
    """A short name for a failed request: the exception, with the reason of our own ones."""
    reason = "" if isinstance(error, OSError) else str(error)
    return f"{type(error).__name__} {reason}".rstrip()


async def read_answer(reader):
    """Status, lower-cased headers and body of one answer (Content-Length or chunked)."""
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except asyncio.IncompleteReadError as e:
        raise Closed() from e
    except asyncio.LimitOverrunError as e:
        raise BadAnswer("answer head too large") from e
    lines = head.decode("latin-1").split("\r\n")
    try:
        status = int(lines[0].split(" ", 2)[1])
    except (IndexError, ValueError) as e:
        raise BadAnswer(f"status line {lines[0][:40]!r}") from e
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name:
            headers.setdefault(name.strip().lower(), []).append(value.strip())
    try:
        if headers.get("transfer-encoding", [""])[0].lower() == "chunked":
            body = await read_chunked(reader)
        else:
            length = int(headers.get("content-length", ["0"])[0])
            if length > MAX_BODY:
                raise BadAnswer("answer body too large")
            body = await reader.readexactly(length)
    except asyncio.IncompleteReadError as e:
        raise Closed() from e
    except (ValueError, asyncio.LimitOverrunError) as e:
        raise BadAnswer("answer framing") from e
    return status, headers, body


async def read_chunked(reader, max_trailers=64):
    body = bytearray()
    while len(body) <= MAX_BODY:
        size = int((await reader.readuntil(b"\r\n")).split(b";")[0], 16)
        chunk = await reader.readexactly(size + 2)
        if size > 0:
            body += chunk[:-2]
            continue
        for _ in range(max_trailers):  # trailer fields up to the empty line
            if chunk == b"\r\n":
                return bytes(body)
            chunk = await reader.readuntil(b"\r\n")
        break
    raise BadAnswer("chunked answer too large")


def request_bytes(method, path, headers, body=b""):
    lines = [f"{method} {path} HTTP/1.1", f"Host: {HOST}"]
    lines += [f"{k}: {v}" for k, v in headers.items()]
    if body or method in ("POST", "PUT", "PATCH"):
        lines.append(f"Content-Length: {len(body)}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


class Client:
    """One keep-alive connection; reopened after the server closes it."""

    def __init__(self, port):
        self.port = port
        self.reader = self.writer = None

    async def open(self):
        self.close()
        self.reader, self.writer = await asyncio.open_connection(HOST, self.port, limit=MAX_HEAD)

    def close(self):
        if self.writer:
            self.writer.close()
        self.reader = self.writer = None

    async def call(self, method, path, headers=None, body=b""):
        if not self.writer:
            await self.open()
        self.writer.write(request_bytes(method, path, headers or {}, body))
        await self.writer.drain()
        status, answer_headers, answer = await read_answer(self.reader)
        if answer_headers.get("connection", [""])[0].lower() == "close":
            self.close()
        return status, answer_headers, answer


def session_cookie(headers):
    """The `_kelvra=...` pair of the answer's Set-Cookie, or None."""
    for value in headers.get("set-cookie", []):
        if value.startswith("_kelvra="):
            return value.split(";", 1)[0]
    return None


async def expect(client, status, method, path, headers, body=b""):
    got, answer_headers, answer = await client.call(method, path, headers, body)
    if got != status:
        raise RuntimeError(f"{method} {path}: {got} {answer[:200]!r}")
    return answer_headers, (json.loads(answer) if answer.strip() else None)


def json_headers(auth):
    return {**auth, "Content-Type": "application/json"}


async def create_task(client, auth, title):
    body = json.dumps({"title": title, "type": "bill", "start_date": "2025-01", "interval": 1,
                       "metadata": {"amount": "12.50"}}).encode()
    _, task = await expect(client, 201, "POST", "/api/tasks", json_headers(auth), body)
    return task["id"]


async def seed(port, admin_cookie):
    """Users with cookies and tokens, and per busy connection the tasks it alone writes."""
    client = Client(port)
    admin = {"Cookie": admin_cookie}
    users = []
    for u in range(USERS):
        name = f"soak{u}"
        account = json.dumps({"username": name, "password": PASSWORD}).encode()
        await expect(client, 201, "POST", "/api/users", json_headers(admin), account)
        headers, _ = await expect(client, 200, "POST", "/api/auth/login",
                                  {"Content-Type": "application/json"}, account)
        if not session_cookie(headers):
            raise RuntimeError(f"sign-in of {name} set no session cookie")
        cookie = {"Cookie": session_cookie(headers)}
        _, token = await expect(client, 201, "POST", "/api/auth/tokens", json_headers(cookie),
                                json.dumps({"name": "soak"}).encode())
        users.append({"account": account, "cookie": cookie,
                      "bearer": {"Authorization": f"Bearer {token['plaintext']}"}})
        for t in range(8):
            await create_task(client, cookie, f"Shared bill {t} of {name}")
    connections = []
    for i in range(BUSY):
        user = users[i % USERS]
        auth = dict(user["cookie"] if i % 2 == 0 else user["bearer"])
        tasks = {}
        for role in ("toggle", "skip", "receipt"):
            tasks[role] = await create_task(client, auth, f"{role} task of connection {i}")
        done = json.dumps({"task_id": tasks["receipt"], "month": MONTHS[0]}).encode()
        await expect(client, 200, "POST", "/api/completions/toggle", json_headers(auth), done)
        connections.append({"user": user, "auth": auth, "tasks": tasks,
                            "uses_cookie": i % 2 == 0})
    client.close()
    return users, connections


def multipart(data):
    boundary = "soakboundary"
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; "
            f"filename=\"receipt.pdf\"\r\nContent-Type: application/pdf\r\n\r\n").encode()
    body += data + f"\r\n--{boundary}--\r\n".encode()
    return f"multipart/form-data; boundary={boundary}", body


def operations(conn):
    """(weight, name, request builder) of the busy mix; a builder returns method, path,
    extra headers and body."""
    tasks = conn["tasks"]

    def month():
        return random.choice(MONTHS)

    def task_month(role):
        return json.dumps({"task_id": tasks[role], "month": month()}).encode()

    content_type, receipt = multipart(PDF)
    json_type = {"Content-Type": "application/json"}
    return [
        (25, "tasks", lambda: ("GET", f"/api/tasks?month={month()}", {}, b"")),
        (25, "completions", lambda: ("GET", f"/api/completions?month={month()}", {}, b"")),
        (8, "toggle", lambda: ("POST", "/api/completions/toggle", json_type,
                                task_month("toggle"))),
        (4, "skip", lambda: ("POST", "/api/completions/skip", json_type, task_month("skip"))),
        (3, "amount", lambda: ("PATCH", f"/api/completions/{tasks['receipt']}/{MONTHS[0]}",
                               json_type, json.dumps({"amount": str(random.randint(1, 999)),
                                                      "note": "soak"}).encode())),
        (1, "receipt", lambda: ("POST", f"/api/completions/{tasks['receipt']}/{MONTHS[0]}/receipt",
                                {"Content-Type": content_type}, receipt)),
        (5, "report", lambda: ("GET", f"/api/report?anchor={month()}", {}, b"")),
        (8, "settings", lambda: ("GET", "/api/settings", {}, b"")),
        (2, "settings-put", lambda: ("PUT", "/api/settings", json_type, json.dumps(
            {"currency": random.choice(["EUR", "CHF", "$"]),
             "number_format": random.choice(["en", "eu"])}).encode())),
        (10, "me", lambda: ("GET", "/api/auth/me", {}, b"")),
    ]


class LoginGate:
    """Lets one sign-in through every LOGIN_SECONDS, across all busy connections."""

    def __init__(self):
        self.next = time.monotonic()

    def take(self):
        now = time.monotonic()
        if now < self.next:
            return False
        self.next = now + LOGIN_SECONDS
        return True


async def busy(port, conn, gate, end):
    client = Client(port)
    ops = operations(conn)
    weights = [w for w, _, _ in ops]
    while time.monotonic() < end:
        if conn["uses_cookie"] and gate.take():
            name, method, path, headers, body = ("login", "POST", "/api/auth/login",
                                                 {"Content-Type": "application/json"},
                                                 conn["user"]["account"])
        else:
            _, name, build = random.choices(ops, weights)[0]
            method, path, extra, body = build()
            headers = {**conn["auth"], **extra}
        started = time.monotonic()
        try:
            status, answer_headers, _ = await asyncio.wait_for(
                client.call(method, path, headers, body), REQUEST_TIMEOUT)
        except asyncio.TimeoutError:
            STATS.error(f"{name}: time-out")
            client.close()
            continue
        except (Closed, BadAnswer, OSError) as e:
            STATS.error(f"{name}: {failure_kind(e)}")
            client.close()
            await asyncio.sleep(0.1)
            continue
        STATS.latency(name, time.monotonic() - started)
        if status != 200:
            STATS.error(f"{name}: HTTP {status}")
        elif name == "login":
            cookie = session_cookie(answer_headers)
            if cookie:
                conn["auth"] = {"Cookie": cookie}
            else:
                STATS.error("login: no session cookie")
    client.close()


async def wait_closed(reader, end):
    """True when the server closed the connection before `end`."""
    while time.monotonic() < end:
        try:
            data = await asyncio.wait_for(reader.read(MAX_HEAD),
                                          max(0.0, end - time.monotonic()))
        except asyncio.TimeoutError:
            return False
        except ConnectionError:
            return True
        if not data:
            return True
    return False


async def idle(port, index, end):
    await asyncio.sleep(index * 0.005)  # ramp up over 10 s
    client = Client(port)
    while time.monotonic() < end:
        try:
            status, _, _ = await asyncio.wait_for(client.call("GET", "/api/auth/setup"),
                                                  REQUEST_TIMEOUT)
            if status != 200:
                STATS.error(f"idle: HTTP {status}")
            if await wait_closed(client.reader, end) and time.monotonic() < end:
                STATS.event("idle closed by server")
        except (asyncio.TimeoutError, Closed, BadAnswer, OSError) as e:
            STATS.error(f"idle: {failure_kind(e)}")
            await asyncio.sleep(1.0)
        client.close()
    client.close()


async def trickle(writer, reader, data, piece, pause):
    """Sends `data` `piece` bytes at a time; None when all went out, else the answer or the
    close that came first."""
    for at in range(0, len(data), piece):
        writer.write(data[at:at + piece])
        await writer.drain()
        if at + piece >= len(data):
            break
        try:
            early = await asyncio.wait_for(reader.read(MAX_HEAD), pause)
        except asyncio.TimeoutError:
            continue
        return early
    return None


def slow_request(index, auth):
    """(kind, head, body, bytes per piece, pause): head tricklers send /auth/me with padding,
    in about 20 s or (every other one) 45 s; body tricklers send a settings change."""
    if index % 2 == 0:
        head = request_bytes("GET", "/api/auth/me", {**auth, "X-Padding": "p" * 200})
        seconds, kind = (20, "head") if index % 4 == 0 else (45, "head, too slow")
        return kind, head, b"", max(1, len(head) // seconds), HEAD_TRICKLE_SECONDS
    body = json.dumps({"currency": "EUR", "number_format": "eu"}).encode()
    head = request_bytes("PUT", "/api/settings", json_headers(auth), body)[:-len(body)]
    return "body", head, body, 1, BODY_TRICKLE_SECONDS


async def slow_once(port, request):
    kind, head, body, piece, pause = request
    reader, writer = await asyncio.open_connection(HOST, port, limit=MAX_HEAD)
    try:
        if body:
            writer.write(head)
        early = await trickle(writer, reader, body or head, piece, pause)
        if early is not None:
            STATS.event(f"slow {kind}: closed by server" if not early
                        else f"slow {kind}: answered early {early[:12]!r}")
            return
        status, _, _ = await asyncio.wait_for(read_answer(reader), REQUEST_TIMEOUT)
        if status == 200:
            STATS.event(f"slow {kind}: answered")
        else:
            STATS.error(f"slow {kind}: HTTP {status}")
    finally:
        writer.close()


async def slow(port, index, auth, end):
    await asyncio.sleep(index * 0.05)
    request = slow_request(index, auth)
    while time.monotonic() < end:
        try:
            await asyncio.wait_for(slow_once(port, request), max(1.0, end - time.monotonic()))
        except asyncio.TimeoutError:
            return
        except (Closed, BadAnswer, OSError) as e:
            STATS.event(f"slow {request[0]}: {failure_kind(e)}")
            await asyncio.sleep(1.0)


def server_status(pid):
    """VmRSS in MiB, threads and open fds of the server."""
    rss = threads = 0
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("State:") and line.split()[1] in ("Z", "X"):
                    raise ServerGone(f"the server (pid {pid}) has exited")
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1]) / 1024
                elif line.startswith("Threads:"):
                    threads = int(line.split()[1])
        return rss, threads, len(os.listdir(f"/proc/{pid}/fd"))
    except FileNotFoundError as e:
        raise ServerGone(f"the server (pid {pid}) has exited") from e


def percentile(values, fraction):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def report_line(minute, tally, seconds, status):
    rss, threads, fds = status
    lat = tally.latencies
    errors = ", ".join(f"{k} {v}" for k, v in sorted(tally.errors.items())) or "none"
    events = ", ".join(f"{k} {v}" for k, v in sorted(tally.events.items())) or "none"
    return (f"| {minute:g} | {len(lat) / seconds:,.0f} | {percentile(lat, 0.5) * 1000:.1f} | "
            f"{percentile(lat, 0.99) * 1000:.1f} | {errors} | {events} | {rss:.1f} | "
            f"{threads} | {fds} |")


def verdict(baseline, rss):
    """Growth over the first minutes against growth over as many last minutes."""
    span = max(1, min(3, len(rss) // 3))
    minutes = span * REPORT_SECONDS / 60
    first = rss[span - 1] - baseline
    last = rss[-1] - rss[-1 - span] if len(rss) > span else rss[-1] - baseline
    # A couple of MiB is allocator noise at this size; beyond that the last minutes must grow
    # at most a quarter as fast as the first ones.
    settled = last <= max(2.0, 0.25 * first)
    return (f"RSS {'levelled off' if settled else 'did NOT level off'}: {baseline:.1f} MiB at "
            f"the start of the load, {first:+.1f} MiB over the first {minutes:g} min, "
            f"{last:+.1f} MiB over the last {minutes:g} min, {rss[-1]:.1f} MiB at the end "
            f"(peak {max(rss):.1f} MiB)")


async def reporter(pid, end, rows, rss):
    last = time.monotonic()
    minutes = 0.0
    while time.monotonic() < end - 0.5:
        await asyncio.sleep(min(REPORT_SECONDS, max(0.0, end - time.monotonic())))
        now = time.monotonic()
        minutes += (now - last) / 60
        status = server_status(pid)
        rss.append(status[0])
        rows.append(report_line(round(minutes, 2), STATS.take(), now - last, status))
        last = now
        print(rows[-1], flush=True)


HEADER = ("| minute | busy req/s | p50 ms | p99 ms | errors | deadline closes and slow answers "
          "| RSS MiB | threads | fds |\n|---|---|---|---|---|---|---|---|---|")


async def main(port, pid, admin_cookie):
    users, connections = await seed(port, admin_cookie)
    baseline = server_status(pid)[0]
    print(f"seeded {USERS} users, {BUSY} busy connections; load for {SOAK_SECONDS / 60:g} min: "
          f"{BUSY} busy, {IDLE} idle, {SLOW} slow; server RSS {baseline:.1f} MiB", flush=True)
    print(HEADER, flush=True)
    end = time.monotonic() + SOAK_SECONDS
    gate = LoginGate()
    rows, rss = [], []
    jobs = [busy(port, c, gate, end) for c in connections]
    jobs += [idle(port, i, end) for i in range(IDLE)]
    jobs += [slow(port, i, users[i % USERS]["cookie"], end) for i in range(SLOW)]
    jobs.append(reporter(pid, end, rows, rss))
    await asyncio.wait_for(asyncio.gather(*jobs), SOAK_SECONDS + 2 * REQUEST_TIMEOUT)
    print("\n" + HEADER + "\n" + "\n".join(rows))
    totals = STATS.total
    print("errors over the run: " + (", ".join(f"{k} {v}" for k, v in
                                               sorted(totals.errors.items())) or "none"))
    print("events over the run: " + ", ".join(f"{k} {v}" for k, v in sorted(totals.events.items())))
    for name, lat in sorted(totals.by_operation.items()):
        print(f"{name:>12}: {len(lat):8,} answered, p50 {percentile(lat, 0.5) * 1000:8.1f} ms, "
              f"p99 {percentile(lat, 0.99) * 1000:8.1f} ms")
    print(verdict(baseline, rss) if rss else "no figures")


if __name__ == "__main__":
    try:
        asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), os.environ["SOAK_ADMIN_COOKIE"]))
    except ServerGone as gone:
        print(f"{gone}; errors so far: " + (", ".join(
            f"{k} {v}" for k, v in sorted(STATS.total.errors.items())) or "none"))
        sys.exit(1)
