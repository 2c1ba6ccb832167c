#!/usr/bin/env python3
"""The user quits the real velquist and starts it again at once, while the
quitting one is still on its way out: the new start waits for it to go and
comes up as the program, with its main window on screen; a further start
hands its reopen to it and ends with code 0. Done at once after the quit, and
again once the quit is under way. Run by ctest; arguments: the program's path."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from program_starts import START_TIMEOUT_S, Starts, invoke_script, main_window, wait_until  # noqa: E402

QUIT_LINE = "[webview-lifecycle] event=exit_requested state=observed appPid="
WAITED_LINE = "stage=ending-primary outcome=acquired"
FAILED_LINE = "event=single-instance-install outcome=failed"


def failure(box):
    """The failed single-instance install's line, when a start logged one."""
    return next((line for line in box.log_text().splitlines() if FAILED_LINE in line), None)


def started(box, count):
    traces = box.traces()
    return len(traces) >= count and "main_ready" in traces[count - 1][1]


def run(program, folder):
    box = Starts(program, folder)
    running = []
    try:
        current, channel = box.start_first(running)
        starts = 1
        for when in ("at once", "once the quit is under way"):
            quits_before = box.log_text().count(QUIT_LINE)
            waits_before = box.log_text().count(WAITED_LINE)
            # Quit from the page, then start again without waiting for the program to go.
            channel.eval(f"setTimeout(() => {invoke_script('quit_app')}, 0); true")
            channel.close()
            if when != "at once":
                wait_until("the quit under way", lambda: box.log_text().count(QUIT_LINE) > quits_before)
            again = box.start_with(())
            running.append(again)
            starts += 1
            code = current.wait(START_TIMEOUT_S)
            assert code == 0, f"the quit program ended with {code}"
            wait_until("the new start up, or its failure",
                       lambda: failure(box) or started(box, starts) or again.poll() is not None, START_TIMEOUT_S)
            assert not failure(box), f"the new start failed: {failure(box)}"
            assert again.poll() is None, f"the new start ended with {again.returncode}"
            channel = box.connect(lambda: again.poll() is None)
            wait_until("its main window on screen", lambda: (main_window(channel) or {}).get("visible"),
                       START_TIMEOUT_S)
            assert again.poll() is None, f"the new start ended with {again.returncode}"
            log = box.log_text()
            path = "waited for it and took its place" if log.count(WAITED_LINE) > waits_before else "found it gone"
            print(f"started again {when}: {path}")

            # A further start reopens this one and ends with 0.
            env = dict(box.env)
            env["VELQUIST_STANDIN_DESKTOP_CONTROL"] = os.path.join(folder, "control", f"further-{starts}.sock")
            further = subprocess.run([program], env=env, stdout=box.log, stderr=subprocess.STDOUT, cwd=folder,
                                     timeout=START_TIMEOUT_S)
            starts += 1
            assert further.returncode == 0, f"the further start ended with {further.returncode}"
            assert again.poll() is None, "the further start ended the program"
            current = again
        box.quit(channel, current)
    finally:
        box.end(running)


def main():
    control_channel.main("quick restart end to end", "velquist-quick-restart-e2e-", run, log_tail=6000,
                         log_name="velquist.out")


if __name__ == "__main__":
    main()
