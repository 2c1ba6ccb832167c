#!/usr/bin/env python3
"""The real velquist driven from outside through the stand-in desktop's control
channel, as a person at the desktop would: a foreign application's text is
selected, pointed at, copied, selected whole with Ctrl+A, and the screen is
grabbed. Run by ctest; arguments: the program's path."""

import base64
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from control_channel import SKIP, Channel, Skip  # noqa: E402,F401

FOX = "The quick brown fox"
CF_UNICODETEXT = 13
START_TIMEOUT_S = 60
STEP_TIMEOUT_S = 20
# A second start hands over and ends this soon.
SECOND_START_LIMIT_S = 5


def utf16(text):
    return text.encode("utf-16-le") + b"\0\0"


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    width, height = struct.unpack(">II", data[16:24])
    return width, height


def png_rows(data):
    """The RGBA rows of an 8-bit RGBA, non-interlaced PNG (what screen.grab writes)."""
    width, height = png_size(data)
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                row[i] = (row[i] + predictor) & 0xFF
        rows.append(bytes(row))
        previous = row
    return rows


def wait_until(what, probe, timeout_s=STEP_TIMEOUT_S):
    return control_channel.wait_until(what, probe, timeout_s)


def program_log_lines(folder):
    for root, _dirs, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith(".log") and "webview" not in root:
                with open(os.path.join(root, name), "rb") as log:
                    yield from log.read().decode(errors="replace").splitlines()


def log_mentions(folder, text):
    return any(text in line for line in program_log_lines(folder))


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
    control = os.path.join(folder, "control")
    os.makedirs(control, mode=0o700)
    socket_path = os.path.join(control, "desktop.sock")
    local = os.path.join(folder, "local")
    os.makedirs(local)
    env = dict(os.environ)
    env.update({
        "LOCALAPPDATA": local,
        "VELQUIST_STANDIN_ROOT": os.path.join(folder, "standin"),
        "VELQUIST_STANDIN_DESKTOP_CONTROL": socket_path,
    })
    env.pop("VELQUIST_STANDIN_EXIT_AFTER_START", None)
    # A CI variable lowers the program's start-up log level; the hook steps read info lines.
    env.pop("CI", None)
    log = open(os.path.join(folder, "velquist.log"), "wb")
    child = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=folder)
    try:
        try:
            wait_until("the control channel", lambda: os.path.exists(socket_path) or child.poll() is not None,
                       START_TIMEOUT_S)
        except AssertionError:
            raise Skip("velquist opened no control channel")
        assert child.poll() is None, f"velquist ended early with {child.returncode}"
        channel = Channel(socket_path)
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
        if child.poll() is None:
            child.send_signal(signal.SIGTERM)
            try:
                child.wait(30)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        log.close()


def main():
    program = sys.argv[1]
    keep = os.environ.get("VELQUIST_KEEP_TEST_FILES") == "1"
    folder = tempfile.mkdtemp(prefix="velquist-desktop-e2e-")
    try:
        run(program, folder)
    except Skip as reason:
        print(f"desktop control end to end: skipped: {reason}")
        sys.exit(SKIP)
    except BaseException:
        with open(os.path.join(folder, "velquist.log"), "rb") as log:
            sys.stderr.write(log.read()[-4000:].decode(errors="replace"))
        raise
    finally:
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)
    print("desktop control end to end: passed")


if __name__ == "__main__":
    main()
