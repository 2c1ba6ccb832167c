#!/usr/bin/env python3
"""The real velquist runs as administrator, as the user chose, and stops
answering; the user starts it again from an ordinary process, which may not end
an elevated one: the later start asks the elevated recovery helper (a copy of
the program started through the elevation prompt) to end it, grants the
helper's request once the helper has checked the hung process from its side,
and takes the program over; since the user chose Administrator, it hands the
program on to an elevated process of itself, which shows the main window. Run
by ctest; arguments: the program's path."""

import json
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from program_starts import START_TIMEOUT_S, Channel, Starts, main_window, pid_alive, wait_until  # noqa: E402


def single_instance_window(channel):
    return next((w for w in channel.call("window.list")["windows"] if w.get("class", "").endswith("-sic")), None)


def hung_elevated_first(box, running):
    """The first start, elevated, with its single-instance window's thread hung."""
    config = os.path.join(box.local, "Velquist", "config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "local.json"), "w") as f:
        json.dump({"local.windows.runMode": "administrator"}, f)
    env = dict(box.env)
    env["VELQUIST_STANDIN_INTEGRITY"] = "high"
    box.env, ordinary = env, box.env
    try:
        first, channel = box.start_first(running)
    finally:
        box.env = ordinary
    route = single_instance_window(channel)
    assert route and route["title"].endswith("-siw"), route
    assert channel.call("window.hang", hwnd=route["hwnd"])["hung"] is True
    channel.close()
    return first


def later_start(box, running, name):
    env = dict(box.env)
    env["VELQUIST_STANDIN_DESKTOP_CONTROL"] = os.path.join(box.folder, "control", f"{name}.sock")
    later = subprocess.Popen([box.program], env=env, stdout=box.log, stderr=subprocess.STDOUT, cwd=box.folder)
    running.append(later)
    return later, env["VELQUIST_STANDIN_DESKTOP_CONTROL"]


def elevated_successor(box, later_pid):
    found = re.search(r"event=preactivation outcome=activated pid=(\d+) role=replacement mode=Some\(Administrator\)",
                      box.log_text())
    return int(found.group(1)) if found and int(found.group(1)) != later_pid else None


def ended_through_the_helper(program, folder):
    """The hung elevated primary ends, the later start takes over and hands on to an elevated process."""
    box = Starts(program, folder)
    running, successor = [], None
    try:
        first = hung_elevated_first(box, running)
        later, later_socket = later_start(box, running, "later")
        code = first.wait(START_TIMEOUT_S)
        assert code == -signal.SIGKILL, f"the hung elevated program ended with {code}, not through the helper"
        wait_until("the recovery in the log", lambda: "stage=settled outcome=Recovered requestId=none" in box.log_text())
        code = later.wait(START_TIMEOUT_S)
        assert code == 0, f"the later start ended with {code} instead of handing on to an elevated process"
        successor = wait_until("the elevated successor", lambda: elevated_successor(box, later.pid), START_TIMEOUT_S)

        channel = wait_until("a connection", lambda: Channel(later_socket), START_TIMEOUT_S)
        wait_until("the successor's main page ready", lambda: any(
            header.get("pid") == successor and "main_ready" in phases for header, phases in box.traces()),
            START_TIMEOUT_S)
        wait_until("its main window on screen", lambda: (main_window(channel) or {}).get("visible"), START_TIMEOUT_S)
        assert pid_alive(successor), "the elevated successor ended"
        route = single_instance_window(channel)
        assert route and route["title"].endswith("-siw"), f"the new primary routes no later launch: {route}"
        box.shot_of(channel, "main", "elevated-recovery-main.png")
        channel.close()
    finally:
        # A successor the steps never got to is ended too.
        try:
            successor = successor or elevated_successor(box, later.pid)
        except (OSError, NameError):
            pass
        box.end(running, [successor] if successor else [])


def run(program, folder):
    ended_through_the_helper(program, folder)


def main():
    control_channel.main("elevated single-instance recovery end to end", "velquist-elevated-recovery-e2e-", run,
                         log_tail=6000, log_name="velquist.out")


if __name__ == "__main__":
    main()
