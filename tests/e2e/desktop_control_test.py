#!/usr/bin/env python3
"""The real velquist driven from outside through the stand-in desktop's control
channel, as a person at the desktop would: a foreign application's text is
selected, pointed at, copied, selected whole with Ctrl+A, and the screen is
grabbed. Run by ctest; arguments: the program's path."""

import base64
import json
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from control_channel import (SKIP, Program, Skip, log_mentions, png_rows, png_size,  # noqa: E402,F401
                             program_log_lines)

FOX = "The quick brown fox"
CF_UNICODETEXT = 13
START_TIMEOUT_S = 120
# Caps, not expectations: on a loaded machine a step may take a minute.
STEP_TIMEOUT_S = 120
WS_EX_NOACTIVATE = 0x08000000
# A second start hands over and ends; one that hangs fails at this cap.
SECOND_START_LIMIT_S = 120


def utf16(text):
    return text.encode("utf-16-le") + b"\0\0"


def wait_until(what, probe, timeout_s=STEP_TIMEOUT_S):
    return control_channel.wait_until(what, probe, timeout_s)


def selection_triggers(folder):
    """The selection triggers the program logged: (name, record) each."""
    found = []
    for line in program_log_lines(folder):
        marker = line.find("[selection-trigger] name=")
        if marker < 0:
            continue
        fields = line[marker + len("[selection-trigger] "):]
        trigger = fields.split(" ", 1)[0].split("=", 1)[1]
        record = json.loads(fields.split(" data=", 1)[1])
        found.append((trigger, record))
    return found


def main_window(channel):
    return next((w for w in channel.call("window.list")["windows"] if w.get("label") == "main"), None)


def second_start_reveals_the_first(program, env, folder, channel, other_hwnd):
    """A second velquist on the same data folder hands its start to the first
    and ends with 0; the first one's main window comes to the foreground."""
    # The person sees the capsule come up over the selection, then starts the
    # program again, quickly or after a while.
    wait_until("the capsule over the selection", lambda: any(
        w.get("label") == "capsule" and w["visible"] for w in channel.call("window.list")["windows"]))
    capsule = next(w for w in channel.call("window.list")["windows"] if w.get("label") == "capsule")
    if not capsule["ex_style"] & WS_EX_NOACTIVATE:
        raise AssertionError(f"the capsule's window can take the foreground (ex_style {capsule['ex_style']:#x})")
    time.sleep(0.2 + random.random() * 1.8)
    channel.call("window.focus", hwnd=other_hwnd)
    wait_until("the other application in the foreground", lambda: not main_window(channel)["foreground"])
    with open(os.path.join(folder, "second-start.log"), "wb") as log:
        try:
            second = subprocess.run([program], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=folder,
                                    timeout=SECOND_START_LIMIT_S)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"a second start on the same data folder did not end within {SECOND_START_LIMIT_S} s")
    if second.returncode != 0:
        with open(os.path.join(folder, "second-start.log"), "rb") as log:
            sys.stderr.write(log.read()[-3000:].decode(errors="replace"))
        raise AssertionError(f"a second start on the same data folder ended with {second.returncode}, not 0")
    wait_until("the first program's main window in the foreground after the second start",
               lambda: main_window(channel)["foreground"] and main_window(channel)["visible"])


def run(program, folder):
    box = Program(program, folder)
    local, env = box.local, box.env
    try:
        channel = box.connect()
        try:
            channel.call("window.list")
        except AssertionError as refused:
            if "unknown" in str(refused).lower():
                raise Skip("the control channel has no window.list yet")
            raise

        monitors = channel.call("desktop.monitors", monitors=[{
            "name": "\\\\.\\DISPLAY1", "rect": {"left": 0, "top": 0, "right": 1280, "bottom": 800},
            "work_area": {"left": 0, "top": 0, "right": 1280, "bottom": 760}, "dpi": 96, "primary": True}])
        assert monitors["ok"]

        app = channel.call("app.start", image_path="C:\\Program Files\\Notes\\notes.exe", windows=[{
            "class": "NotesWindow", "title": "Notes - fox.txt",
            "rect": {"left": 160, "top": 120, "right": 760, "bottom": 320},
            "text": FOX, "cell": {"width": 14, "height": 28}}])
        hwnd = app["windows"][0]
        assert app["pid"] > 0

        selected = channel.call("text.select", hwnd=hwnd, text="brown")
        assert (selected["start"], selected["end"]) == (10, 15), selected
        read = channel.call("text.read", hwnd=hwnd)
        assert read["text"] == FOX
        accessible = read["accessible_selection"]
        assert [r["text"] for r in accessible] == ["brown"], accessible
        rect = accessible[0]["rects"][0]
        centre = {"x": (rect["left"] + rect["right"]) // 2, "y": (rect["top"] + rect["bottom"]) // 2}
        channel.call("cursor.move", **centre)

        # The program's own main window is a model window with its label, beside the application's.
        windows = wait_until("the program's main window in window.list", lambda: (
            lambda listed: listed if any(w.get("label") == "main" for w in listed) else None)(
                channel.call("window.list")["windows"]))
        main = next(w for w in windows if w.get("label") == "main")
        assert main["rect"]["right"] > main["rect"]["left"] and main["rect"]["bottom"] > main["rect"]["top"], main
        assert any(w["hwnd"] == hwnd and w["title"] == "Notes - fox.txt" for w in windows)

        # Two formats, written and read back byte for byte; one change, one step of the sequence.
        before = channel.call("clipboard.read")["sequence"]
        marker = bytes(range(256)) + b"\x00\xff binary tail"
        channel.call("clipboard.write", formats=[
            {"format": CF_UNICODETEXT, "bytes": base64.b64encode(utf16("brown \u00e9\u4e2d")).decode()},
            {"name": "Velquist Test Marker", "bytes": base64.b64encode(marker).decode()}])
        clip = channel.call("clipboard.read")
        assert clip["sequence"] == before + 1, (before, clip["sequence"])
        by_format = {f["format"]: f for f in clip["formats"]}
        assert base64.b64decode(by_format[CF_UNICODETEXT]["bytes"]) == utf16("brown \u00e9\u4e2d")
        named = [f for f in clip["formats"] if f.get("name") == "Velquist Test Marker"]
        assert named and base64.b64decode(named[0]["bytes"]) == marker

        # Ctrl+A as keys: the accessibility tree sees the whole text selected.
        channel.call("window.focus", hwnd=hwnd)
        channel.call("keys", keys="Ctrl+A")
        wait_until("Ctrl+A to select everything", lambda: [
            r["text"] for r in channel.call("text.read", hwnd=hwnd)["accessible_selection"]] == [FOX])

        # Ctrl+C puts the selection on the clipboard as Unicode text.
        seen = channel.call("clipboard.read")["sequence"]
        channel.call("keys", keys="Ctrl+C")
        wait_until("Ctrl+C to copy", lambda: channel.call("clipboard.read")["sequence"] > seen)
        copied = {f["format"]: f for f in channel.call("clipboard.read")["formats"]}
        assert base64.b64decode(copied[CF_UNICODETEXT]["bytes"]) == utf16(FOX)

        # A drag across the text with the left button: the program's mouse hook
        # sees one selection, with the press, the release and the text cursor.
        try:
            wait_until("the program's mouse hook", lambda: log_mentions(local, "[mouse-hook] installed"), START_TIMEOUT_S)
        except AssertionError:
            # What the program said of its hooks, for the next reader of a failed run.
            for line in program_log_lines(local):
                if "hook" in line:
                    print(line, file=sys.stderr)
            raise
        line_y = (rect["top"] + rect["bottom"]) // 2
        start = {"x": rect["left"] - 40, "y": line_y}
        end = {"x": rect["right"] + 40, "y": line_y}
        channel.call("mouse", action="drag", x=start["x"], y=start["y"], to_x=end["x"], to_y=end["y"])
        wait_until("the drag's selection trigger in the program's log",
                   lambda: selection_triggers(local))
        triggers = selection_triggers(local)
        assert len(triggers) == 1, triggers
        name, data = triggers[0]
        assert name == "drag-select", triggers
        assert data["press"] == start and data["release"] == end, data
        assert data["sourcePid"] == app["pid"] and data["sourceHwnd"] == hwnd, data
        assert data["systemTextCursorEvidence"] is True and data["hasTextEvidence"] is True, data
        assert data["reason"] == "session-submitted", data

        grab = channel.call("screen.grab", rect={"left": 0, "top": 0, "right": 1280, "bottom": 800})
        png = base64.b64decode(grab["png"])
        assert png_size(png) == (1280, 800)
        shot = os.path.join(folder, "screen.png")
        with open(shot, "wb") as out:
            out.write(png)
        # The text row holds dark glyph pixels.
        rows = png_rows(png)
        text_row = rows[rect["top"] + (rect["bottom"] - rect["top"]) // 2]
        dark = sum(1 for x in range(rect["left"] - 140, rect["left"] + 140)
                   if max(text_row[x * 4:x * 4 + 3]) < 96)
        assert dark > 10, f"no glyph ink on the text line ({dark} dark pixels)"
        print(f"screenshot: {shot}")

        second_start_reveals_the_first(program, env, folder, channel, hwnd)

        channel.call("app.stop", pid=app["pid"])
        assert not any(w["hwnd"] == hwnd for w in channel.call("window.list")["windows"])
    finally:
        box.stop()


def main():
    control_channel.main("desktop control end to end", "velquist-desktop-e2e-", run, log_tail=4000)


if __name__ == "__main__":
    main()
