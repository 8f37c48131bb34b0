#!/usr/bin/env python3
"""Prints the CPU seconds (user + system) a process has used, from /proc/PID/stat.

    proc_cpu.py PID           the process (all its threads)
    proc_cpu.py --tree PID    the process, its live children, and the children it has reaped
                              (for nginx's workers and PostgreSQL's backends)
"""
import os
import sys

TICKS = os.sysconf("SC_CLK_TCK")


def fields(pid):
    with open(f"/proc/{pid}/stat") as stat:
        text = stat.read()
    # The command name may hold spaces and parentheses; the fields after it are plain numbers.
    return text[text.rindex(")") + 2:].split()


def own_ticks(pid):
    f = fields(pid)
    return int(f[11]) + int(f[12])  # utime, stime


def reaped_ticks(pid):
    f = fields(pid)
    return int(f[13]) + int(f[14])  # cutime, cstime


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if int(fields(entry)[1]) == pid:
                    found.append(int(entry))
            except (FileNotFoundError, ProcessLookupError, ValueError):
                pass  # gone while we looked
    return found


def main():
    tree = sys.argv[1] == "--tree"
    pid = int(sys.argv[-1])
    ticks = own_ticks(pid)
    if tree:
        ticks += reaped_ticks(pid)
        for child in children(pid):
            try:
                ticks += own_ticks(child)
            except FileNotFoundError:
                pass
    print(f"{ticks / TICKS:.3f}")


if __name__ == "__main__":
    main()
