#!/usr/bin/env python3
"""The real velquist stops answering, and the user starts it again: the later
start finds the running one's single-instance window hung, ends that process
and starts in its place, with its own main window on screen; the installer's
"--velquist-installer-exit" handed to it ends it with code 0. Run by ctest; arguments: the program's path."""

import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from control_channel import Skip  # noqa: E402
from program_starts import START_TIMEOUT_S, Channel, Starts, main_window, wait_until  # noqa: E402


def single_instance_window(channel):
    return next((w for w in channel.call("window.list")["windows"] if w.get("class", "").endswith("-sic")), None)


def run(program, folder):
    box = Starts(program, folder)
    running = []
    try:
        first, channel = box.start_first(running)
        route = single_instance_window(channel)
        assert route and route["title"].endswith("-siw"), route
        # The program's thread behind the window stops answering.
        assert channel.call("window.hang", hwnd=route["hwnd"])["hung"] is True
        channel.close()

        env = dict(box.env)
        later_socket = os.path.join(folder, "control", "later.sock")
        env["VELQUIST_STANDIN_DESKTOP_CONTROL"] = later_socket
        later = subprocess.Popen([program], env=env, stdout=box.log, stderr=subprocess.STDOUT, cwd=folder)
        running.append(later)
        code = first.wait(START_TIMEOUT_S)
        assert code == -signal.SIGKILL, f"the hung program ended with {code}, not by the later start"
        assert later.poll() is None, f"the later start ended with {later.returncode} instead of taking over"
        wait_until("the recovery in the log", lambda: "stage=settled outcome=Recovered requestId=none" in box.log_text())

        wait_until("the later start's control channel", lambda: os.path.exists(later_socket), START_TIMEOUT_S)
        channel = wait_until("a connection", lambda: Channel(later_socket))
        box.wait_main_ready(2)
        wait_until("its main window on screen", lambda: (main_window(channel) or {}).get("visible"), START_TIMEOUT_S)
        route = single_instance_window(channel)
        assert route and route["title"].endswith("-siw"), f"the new primary routes no later launch: {route}"

        # The installer asks the running program to end, through a start of its own.
        channel.close()
        env["VELQUIST_STANDIN_DESKTOP_CONTROL"] = os.path.join(folder, "control", "installer.sock")
        installer = subprocess.run([program, "--velquist-installer-exit"], env=env, stdout=box.log,
                                   stderr=subprocess.STDOUT, cwd=folder, timeout=90)
        assert installer.returncode == 0, f"the installer's start ended with {installer.returncode}"
        code = later.wait(30)
        assert code == 0, f"the installer's exit request ended the new primary with {code}"
        assert "[webview-lifecycle] event=exit_requested state=observed appPid=" in box.log_text()
        # The new primary's start (the second; the installer's own start is the third) ran to its end.
        assert box.traces()[1][1][-1] == "exit", box.traces()[1][1]
    finally:
        box.end(running)


def main():
    control_channel.main("single-instance recovery end to end", "velquist-recovery-e2e-", run, log_tail=6000,
                         log_name="velquist.out")


if __name__ == "__main__":
    main()
