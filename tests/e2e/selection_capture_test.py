#!/usr/bin/env python3
"""A person's selection reaching the real velquist: in a foreign editor with
"The quick brown fox" the user double-clicks "brown" (the mouse goes through
the program's hooks), and the capsule trigger with the text "brown" and its
source application reaches the main page, which applied its capsule settings
at start. In a window whose accessibility tree offers no text, the same
gesture ends with an outcome line that names the reason. Run by ctest;
arguments: the program's path."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from control_channel import Program  # noqa: E402
from desktop_control_test import FOX, START_TIMEOUT_S, log_mentions, program_log_lines, wait_until  # noqa: E402

TERMINAL = "[capsule.trigger.terminal]"


def centre_of(channel, hwnd, text):
    """Selects `text` to learn where it is drawn, then leaves only a caret."""
    selected = channel.call("text.select", hwnd=hwnd, text=text)
    rect = channel.call("text.read", hwnd=hwnd)["accessible_selection"][0]["rects"][0]
    channel.call("text.select", hwnd=hwnd, start=selected["start"], end=selected["start"])
    return {"x": (rect["left"] + rect["right"]) // 2, "y": (rect["top"] + rect["bottom"]) // 2}


def terminal_lines(folder):
    return [line for line in program_log_lines(folder) if TERMINAL in line]


def run(program, folder):
    box = Program(program, folder)
    local = box.local
    page = None
    try:
        channel = box.connect()
        page = control_channel.open_main_page(box, channel)
        # Every stage's line, so that a failed run says where the trigger stopped.
        page.invoke("set_runtime_log_level", {"level": "debug"})
        page.evaluate("(window.__capsuleTriggers = [], window.__VELQUIST_INTERNALS__.listen('capsule-trigger', "
                      "(event) => window.__capsuleTriggers.push(event.payload)).then(() => true))")
        wait_until("the program's mouse hook", lambda: log_mentions(local, "[mouse-hook] installed"), START_TIMEOUT_S)
        # The page sends its capsule settings before it draws; a person starts once it is up.
        control_channel.wait_main_window_shown(box)

        app = channel.call("app.start", image_path="C:\\Program Files\\Notes\\notes.exe", windows=[{
            "class": "NotesWindow", "title": "Notes - fox.txt",
            "rect": {"left": 160, "top": 120, "right": 760, "bottom": 320},
            "text": FOX, "cell": {"width": 14, "height": 28}}])
        hwnd = app["windows"][0]
        brown = centre_of(channel, hwnd, "brown")

        # The user double-clicks "brown": the second press selects the word
        # (the editor reports it through UI Automation while the button is
        # still down) and on release the capsule trigger with it reaches the page.
        channel.call("mouse", action="click", **brown)
        channel.call("mouse", action="down")
        wait_until("the editor to select the double-clicked word", lambda: [
            r["text"] for r in channel.call("text.read", hwnd=hwnd)["accessible_selection"]] == ["brown"])
        # A person's second press lasts long enough for the editor's
        # selection event to reach the program; a loaded machine may not.
        channel.call("uia.settle")
        channel.call("mouse", action="up")
        try:
            triggers = wait_until("the capsule trigger on the main page",
                                  lambda: page.evaluate("window.__capsuleTriggers"))
        except AssertionError:
            for line in terminal_lines(local):
                print(line, file=sys.stderr)
            raise
        assert len(triggers) == 1, triggers
        trigger = triggers[0]
        # The text travels in the selection record; the payload's own text
        # field stays empty on this road.
        assert trigger["text"] is None, trigger
        assert trigger["trigger"] == "double-click", trigger
        assert trigger["source_pid"] == app["pid"] and trigger["source_hwnd"] == hwnd, trigger
        assert trigger["source_process"] == "notes.exe", trigger
        assert trigger["window_title"] == "Notes - fox.txt", trigger
        assert trigger["selection"]["text"] == "brown", trigger
        assert trigger["selection"]["source"] == "selection-session-uia", trigger

        # The capsule ends the first trigger on its own page once it shows,
        # the record's fields after the event; the next count starts after that line.
        shown = f'"diagnosticId":"{trigger["diagnostic_id"]}","operation":"capsule-trigger","outcome":"shown"'
        wait_until("the first trigger's outcome line", lambda: any(
            shown in line for line in terminal_lines(local)))

        # A window with no text in its accessibility tree: the same gesture
        # ends in one outcome line naming why.
        before = len(terminal_lines(local))
        button = channel.call("app.start", image_path="C:\\Program Files\\Panel\\panel.exe", windows=[{
            "class": "PanelWindow", "title": "Panel", "control": "button",
            "rect": {"left": 160, "top": 400, "right": 560, "bottom": 560},
            "text": "Apply", "cell": {"width": 14, "height": 28}}])
        channel.call("mouse", action="double_click", x=300, y=480)
        lines = wait_until("the outcome line of the double-click on the panel",
                           lambda: terminal_lines(local)[before:])
        assert len(lines) == 1, lines
        assert "trigger=double-click" in lines[0] and " reason=" in lines[0], lines[0]
        assert "reason=no-text-selection-proof" in lines[0], lines[0]
        assert page.evaluate("window.__capsuleTriggers.length") == 1
        print(f"outcome: {lines[0][lines[0].find(TERMINAL):]}")

        channel.call("app.stop", pid=button["pid"])
        channel.call("app.stop", pid=app["pid"])
    finally:
        if page is not None:
            page.close()
        box.stop()


def main():
    control_channel.main("selection capture end to end", "velquist-selection-e2e-", run)


if __name__ == "__main__":
    main()
