#!/usr/bin/env python3
"""The real velquist started while its notification-area icon cannot be made
(the stand-in's CreateIcon fails from the process's first moment): a start
that shows its main window runs on without the icon; a start with "start
hidden" set, which would have nothing to be reached by, fails instead of
running unseen. Run by ctest; arguments: the program's path."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from program_starts import START_TIMEOUT_S, Starts, main_window, wait_until  # noqa: E402

START_HIDDEN_ON = {"key": "app.startHidden", "value": True}
NOT_ENOUGH_MEMORY = 8
WITHOUT_TRAY = "[tray] product runtime activation failed: create main tray: "


def run(program, folder):
    box = Starts(program, folder)
    box.env["VELQUIST_STANDIN_FAILING_CALLS"] = f"CreateIcon={NOT_ENOUGH_MEMORY}"
    running = []
    try:
        first, channel = box.start_first(running)
        wait_until("its main window on screen", lambda: (main_window(channel) or {}).get("visible"), START_TIMEOUT_S)
        assert WITHOUT_TRAY in box.log_text(), "the visible start did not say it runs without the tray"
        assert channel.call("tray.list")["icons"] == [], "an icon was made although CreateIcon fails"
        box.store(channel, "settings.json", START_HIDDEN_ON)
        box.quit(channel, first)

        hidden = box.start_with([])
        running.append(hidden)
        code = hidden.wait(START_TIMEOUT_S)
        assert code != 0, "the hidden start without an icon ended with 0"
        assert box.log_text().count(WITHOUT_TRAY) == 1, "the hidden start ran on without the tray"
        assert "main window stays hidden" not in box.log_text(), "the hidden start reached its hidden commit"
        with open(os.path.join(folder, "velquist.out"), errors="replace") as out:
            ended = [line for line in out.read().splitlines() if "setup failed: create main tray: " in line]
        assert ended, "the hidden start did not fail on its icon"
        print(f"the hidden start ended with {code}: {ended[-1]}")
    finally:
        box.end(running)


def main():
    control_channel.main("tray failure start end to end", "velquist-tray-failure-e2e-", run, log_tail=5000,
                         log_name="velquist.out")


if __name__ == "__main__":
    main()
