#!/usr/bin/env python3
"""Prints bench/run.sh's table from its results file (lines: scenario, who, round, metric, value).

Each ratio is taken within one round (the same machine load), then summarised as min/median/max
over the rounds.
"""
import collections
import statistics
import sys

# Scenario -> the nginx run serving an answer of the same size.
NGINX_PEER = {
    "tasks": "tasks",
    "completions": "completions",
    "me-cookie": "me-cookie",
    "me-bearer": "me-cookie",
    "toggle": "toggle",
    "pg-tasks": "tasks",
    "pg-toggle": "toggle",
}
LABELS = {
    "tasks": "GET /api/tasks?month= (32 tasks, cookie)",
    "completions": "GET /api/completions?month=",
    "me-cookie": "GET /api/auth/me, cookie",
    "me-bearer": "GET /api/auth/me, bearer token",
    "toggle": "POST /api/completions/toggle, 64 connections",
    "pg-tasks": "PostgreSQL: GET /api/tasks?month=",
    "pg-toggle": "PostgreSQL: POST /api/completions/toggle",
}


def spread(values, fmt="{:.2f}"):
    if not values:
        return "-"
    values = sorted(values)
    return "/".join(fmt.format(v) for v in (values[0], statistics.median(values), values[-1]))


def load(path):
    data = collections.defaultdict(dict)  # (scenario, who, metric) -> round -> value
    for line in open(path):
        scenario, who, rnd, metric, value = line.rstrip("\n").split("\t")
        data[(scenario, who, metric)][rnd] = float(value)
    return data


def per_round(a, b, op):
    return [op(a[r], b[r]) for r in a if r in b and b[r]]


def load_table(data, binaries):
    print("| request | binary | CPU/request µs | nginx CPU/request µs | CPU ratio to nginx "
          "| PostgreSQL CPU/request µs | req/s | nginx req/s ÷ req/s |")
    print("|---|---|---|---|---|---|---|---|")
    for scenario, label in LABELS.items():
        peer = NGINX_PEER[scenario]
        nginx_cpu = data.get((peer, "nginx", "cpu_us"), {})
        nginx_rate = data.get((peer, "nginx", "rate"), {})
        for who in binaries:
            cpu = data.get((scenario, who, "cpu_us"))
            if not cpu:
                continue
            rate = data[(scenario, who, "rate")]
            pg = data.get((scenario, who, "pg_cpu_us"), {})
            print(f"| {label} | {who} | {spread(cpu.values(), '{:.1f}')} "
                  f"| {spread(nginx_cpu.values(), '{:.1f}')} "
                  f"| {spread(per_round(cpu, nginx_cpu, lambda a, b: a / b))} "
                  f"| {spread(pg.values(), '{:.1f}')} | {spread(rate.values(), '{:.0f}')} "
                  f"| {spread(per_round(nginx_rate, rate, lambda a, b: a / b))} |")


def scale_table(data, binaries):
    print()
    print("| measure | binary | min/median/max over rounds |")
    print("|---|---|---|")
    for who in binaries:
        s = {m: data.get(("scale", who, m), {}) for m in (
            "report_server_s", "report_client_s", "report_sqlite_s", "report_bytes", "rss_before_kb", "rss_peak_kb",
            "rss_after_kb", "import_server_s", "import_sqlite_s")}
        backlog = data.get(("toggle", who, "audit_backlog"), {})
        toggles = data.get(("toggle", who, "rate"), {})
        startup = data.get(("startup", who, "seconds"), {})
        in_flight = [(s["rss_peak_kb"][r] - s["rss_before_kb"][r]) * 1024 / 64
                     / s["report_bytes"][r] for r in s["rss_peak_kb"]]
        rows = [
            ("toggles/s, 64 connections", spread(toggles.values(), "{:.0f}")),
            ("audit records missing 1 s after the toggle load", spread(backlog.values(), "{:.0f}")),
            ("report time ÷ sqlite3 shell", spread(per_round(
                s["report_server_s"], s["report_sqlite_s"], lambda a, b: a / b))),
            ("report, whole curl run with its start-up ÷ sqlite3 shell", spread(per_round(
                s["report_client_s"], s["report_sqlite_s"], lambda a, b: a / b))),
            ("report answer, bytes", spread(s["report_bytes"].values(), "{:.0f}")),
            ("memory per report in flight ÷ answer size (64 at once)", spread(in_flight)),
            ("resident KiB before / peak / 2 s after 64 reports",
             " ; ".join(spread(s[m].values(), "{:.0f}")
                        for m in ("rss_before_kb", "rss_peak_kb", "rss_after_kb"))),
            ("resident after ÷ before", spread(per_round(
                s["rss_after_kb"], s["rss_before_kb"], lambda a, b: a / b))),
            ("import of 20,000 rows ÷ sqlite3 shell", spread(per_round(
                s["import_server_s"], s["import_sqlite_s"], lambda a, b: a / b))),
            ("start-up to first answer, s", spread(startup.values(), "{:.3f}")),
        ]
        for name, value in rows:
            print(f"| {name} | {who} | {value} |")


def main():
    data = load(sys.argv[1])
    binaries = sorted({who for (_, who, _) in data if who != "nginx"})
    load_table(data, binaries)
    scale_table(data, binaries)


if __name__ == "__main__":
    main()
