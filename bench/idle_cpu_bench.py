#!/usr/bin/env python3
"""What the real velquist costs when nobody uses it: after start-up settles,
the CPU time each native thread takes over a quiet window, read from
/proc, and the total as a share of one core; the same for the browser's
processes, with their proportional memory (PSS) and how many renderers
they are; then, as the floor, the same for a bare headless Chromium showing
one small page. With several repetitions the program and the floor run in
turn (each other round the floor first) and each round's ratio of the
browsers' CPU is taken, then their median. Not run by ctest. Arguments:
the program's path, optionally the window in seconds (default 10), the
repetitions (default 1) and the settling time before the window in seconds
(default 5; about 30 s after its page loads the renderer runs one
memory-reducing collection in every isolate, which a settle of 40 s leaves
out)."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import devtools_page  # noqa: E402
import control_channel  # noqa: E402
from control_channel import Program, wait_until  # noqa: E402
from desktop_control_test import START_TIMEOUT_S  # noqa: E402
from window_runtime_test import page_at  # noqa: E402

SETTLE_S = 5.0
TICKS_PER_S = os.sysconf("SC_CLK_TCK")


def thread_times(pid):
    """{thread name + id: CPU ticks} of the process's threads."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as stat:
                fields = stat.read()
            name = fields[fields.index("(") + 1:fields.rindex(")")]
            rest = fields[fields.rindex(")") + 2:].split()
            out[f"{name} ({tid})"] = int(rest[11]) + int(rest[12])  # utime + stime
        except (FileNotFoundError, ProcessLookupError, ValueError):
            continue
    return out


def descendants(pid):
    """The process ids below `pid` (the browser and its renderers)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read()
            parents[int(entry)] = int(fields[fields.rindex(")") + 2:].split()[1])
        except (FileNotFoundError, ProcessLookupError, ValueError):
            continue
    found, frontier = [], [pid]
    while frontier:
        parent = frontier.pop()
        children = [child for child, of in parents.items() if of == parent]
        found += children
        frontier += children
    return found


def process_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read()
            rest = fields[fields.rindex(")") + 2:].split()
            total += int(rest[11]) + int(rest[12])
        except (FileNotFoundError, ProcessLookupError, ValueError):
            continue
    return total


def proportional_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError, PermissionError, ValueError):
            continue
    return total


def renderer_count(pids):
    count = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                count += b"--type=renderer" in cmdline.read()
        except (FileNotFoundError, ProcessLookupError):
            continue
    return count


def report_browser(what, pids, spent_s, window_s):
    """Prints the line and returns the share of a core."""
    print(f"{what} ({len(pids)} processes, {renderer_count(pids)} renderers): "
          f"CPU over {window_s:.0f} s {spent_s * 1000:.0f} ms, {100 * spent_s / window_s:.3f} % of a core; "
          f"PSS {proportional_kib(pids) / 1024:.0f} MB")
    return 100 * spent_s / window_s


def floor_browser(folder, window_s):
    """A bare headless Chromium with one small page, measured as ours is."""
    switches = ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-default-browser-check"]
    if os.geteuid() == 0:
        switches.append("--no-sandbox")
    profile = os.path.join(folder, "floor-profile")
    child = subprocess.Popen(["/usr/bin/chromium", *switches, f"--user-data-dir={profile}",
                              "data:text/html,<p>floor</p>"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(SETTLE_S)
        pids = [child.pid] + descendants(child.pid)
        before = process_ticks(pids)
        time.sleep(window_s)
        return report_browser("floor, bare headless Chromium with one page", pids,
                              (process_ticks(pids) - before) / TICKS_PER_S, window_s)
    finally:
        child.terminate()
        child.wait(timeout=30)


def ours(program, folder, window_s):
    """The program's idle window; returns its browser's share of a core."""
    box = Program(program, folder)
    try:
        box.connect()
        port = wait_until("the browser's DevTools port", lambda: devtools_page.devtools_port(box.local),
                          START_TIMEOUT_S)
        wait_until("the main page", lambda: page_at(port, "/"), START_TIMEOUT_S)
        time.sleep(SETTLE_S)
        pid = box.child.pid
        browser = descendants(pid)
        before = thread_times(pid)
        browser_before = process_ticks(browser)
        time.sleep(window_s)
        after = thread_times(pid)
        browser_s = (process_ticks(browser) - browser_before) / TICKS_PER_S
        spent = {name: ticks - before.get(name, 0) for name, ticks in after.items()}
        total_s = sum(spent.values()) / TICKS_PER_S
        for name, ticks in sorted(spent.items(), key=lambda item: -item[1]):
            if ticks > 0:
                print(f"  {name}: {ticks * 1000 / TICKS_PER_S:.0f} ms")
        print(f"idle native CPU over {window_s:.0f} s: {total_s * 1000:.0f} ms, "
              f"{100 * total_s / window_s:.3f} % of a core")
        return report_browser("idle browser", browser, browser_s, window_s)
    finally:
        box.stop()


def run(program, folder, window_s, repetitions):
    ratios = []
    for round_number in range(repetitions):
        print(f"round {round_number + 1} ({os.getloadavg()[0]:.1f} load)")
        # A round's own folder: a later start would take over the last one's data.
        round_folder = os.path.join(folder, f"round-{round_number}")
        os.makedirs(round_folder)
        if round_number % 2:
            floor = floor_browser(round_folder, window_s)
            share = ours(program, round_folder, window_s)
        else:
            share = ours(program, round_folder, window_s)
            floor = floor_browser(round_folder, window_s)
        if floor > 0:
            ratios.append(share / floor)
    if ratios:
        ratios.sort()
        print(f"median of the rounds' ratios of the idle browser to the floor: "
              f"{ratios[len(ratios) // 2]:.2f} ({ratios[0]:.2f}-{ratios[-1]:.2f}, {len(ratios)} rounds)")


def main():
    global SETTLE_S
    if len(sys.argv) > 4:
        SETTLE_S = float(sys.argv[4])
    window_s = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    control_channel.main("idle CPU benchmark", "velquist-idle-bench-",
                         lambda program, folder: run(program, folder, window_s, repetitions))


if __name__ == "__main__":
    main()
