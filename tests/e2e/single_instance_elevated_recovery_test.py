#!/usr/bin/env python3
"""The real velquist runs as administrator and stops answering; the user starts
it again from an ordinary process, which may not end an elevated one: the later
start asks the elevated recovery helper (a copy of the program started through
the elevation prompt) to end it, grants the helper's request once the helper
has checked the hung process from its side, and starts in its place with its
own main window. Run by ctest; arguments: the program's path."""

import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from program_starts import START_TIMEOUT_S, Channel, Starts, main_window, wait_until  # noqa: E402


def single_instance_window(channel):
    return next((w for w in channel.call("window.list")["windows"] if w.get("class", "").endswith("-sic")), None)


def hung_elevated_first(box, running):
    """The first start, elevated, with its single-instance window's thread hung."""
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


def ended_through_the_helper(program, folder):
    """The hung elevated primary ends, and the later start is the primary after it."""
    box = Starts(program, folder)
    running = []
    try:
        first = hung_elevated_first(box, running)
        later, later_socket = later_start(box, running, "later")
        code = first.wait(START_TIMEOUT_S)
        assert code == -signal.SIGKILL, f"the hung elevated program ended with {code}, not through the helper"
        assert later.poll() is None, f"the later start ended with {later.returncode} instead of taking over"
        wait_until("the recovery in the log", lambda: "stage=settled outcome=Recovered requestId=none" in box.log_text())

        wait_until("the later start's control channel", lambda: os.path.exists(later_socket), START_TIMEOUT_S)
        channel = wait_until("a connection", lambda: Channel(later_socket))
        box.wait_main_ready(2)
        wait_until("its main window on screen", lambda: (main_window(channel) or {}).get("visible"), START_TIMEOUT_S)
        route = single_instance_window(channel)
        assert route and route["title"].endswith("-siw"), f"the new primary routes no later launch: {route}"
        box.shot_of(channel, "main", "elevated-recovery-main.png")
        channel.close()
    finally:
        box.end(running)


def run(program, folder):
    ended_through_the_helper(program, folder)


def main():
    control_channel.main("elevated single-instance recovery end to end", "velquist-elevated-recovery-e2e-", run,
                         log_tail=6000, log_name="velquist.out")


if __name__ == "__main__":
    main()
