#!/usr/bin/env python3
"""The user's clipboard survives a selection capture in the real velquist:
the clipboard holds text, HTML and a PNG the user copied; a foreign editor
that copies only on Ctrl+C has "brown" selected; the main page asks
`resolve_selection_capture` and gets "brown" by the active Ctrl+C road, and
afterwards every clipboard format holds the user's bytes again. 200 rounds in
a row; in about a tenth of them a second application writes the clipboard at
a random moment, and then its newer content is what stays. Run by ctest;
arguments: the program's path."""

import base64
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from control_channel import Program  # noqa: E402
from desktop_control_test import FOX  # noqa: E402

ROUNDS = 200
# A 1x1 PNG, as an image editor would put it.
PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
HTML = (b"Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000155\r\n"
        b"<html><body><b>user's rich text</b></body></html>")


def utf16(text):
    return (text + "\0").encode("utf-16-le")


def entry(bytes_, format_=None, name=None):
    out = {"bytes": base64.b64encode(bytes_).decode()}
    if name is not None:
        out["name"] = name
    else:
        out["format"] = format_
    return out


def formats(channel):
    """Every format with its bytes, in enumeration order."""
    return [(f["format"], f["bytes"]) for f in channel.call("clipboard.read")["formats"]]


def run(program, folder):
    box = Program(program, folder)
    local = box.local
    page = None
    try:
        channel = box.connect()
        page = control_channel.open_main_page(box, channel)
        control_channel.wait_main_window_shown(box)

        other = channel.call("app.start", image_path="C:\\Program Files\\Notes\\notes.exe", windows=[{
            "class": "NotesWindow", "title": "Notes", "foreground": False,
            "rect": {"left": 700, "top": 400, "right": 1100, "bottom": 600}, "text": "notes"}])
        editor = channel.call("app.start", image_path="C:\\Program Files\\Editor\\editor.exe", windows=[{
            "class": "EditorWindow", "title": "Editor - fox.txt",
            "rect": {"left": 160, "top": 120, "right": 760, "bottom": 320}, "text": FOX,
            "copy": {"mode": "immediate", "ctrl_c": True, "wm_copy": False, "ctrl_insert": False}}])
        hwnd = editor["windows"][0]
        channel.call("text.select", hwnd=hwnd, text="brown")

        user = [entry(utf16("the user's text"), 13), entry(HTML, name="HTML Format"), entry(PNG, name="PNG")]
        newer = [entry(utf16("written by notes"), 13)]
        channel.call("clipboard.write", formats=user)
        users_bytes = formats(channel)
        newer_bytes = None

        rng = random.Random(24)
        interfered = set(rng.sample(range(ROUNDS), ROUNDS // 10))
        overwritten_by_target = 0
        for round_ in range(ROUNDS):
            other_writes = round_ in interfered
            if other_writes:
                # Another application writes at a random moment of the capture.
                channel.call("clipboard.write", formats=newer, owner=other["windows"][0],
                             delay_ms=rng.randint(1, 30))
            # The target as the capsule names it: the window with the selection.
            answer = page.invoke("resolve_selection_capture", {"request": {
                "useCase": "capsule-action", "target": {"hwnd": hwnd, "pid": editor["pid"]}}})
            if not other_writes:
                assert answer.get("text") == "brown", f"round {round_}: {answer}"
                assert answer["source"] == "active" and answer["capturePath"] == "active-ctrl-c", answer
                assert answer["status"] == "resolved" and answer["stage"] == "capture", answer
                assert formats(channel) == users_bytes, f"round {round_}: the user's clipboard was not restored"
                continue
            time.sleep(0.05)  # the other application's write is due by now
            after = formats(channel)
            if newer_bytes is None and after != users_bytes:
                newer_bytes = after
            if after == users_bytes:
                # Its write landed between our Ctrl+C and the editor's answer,
                # and the editor's own copy replaced it.
                assert answer.get("text") == "brown", f"round {round_}: {answer}"
                overwritten_by_target += 1
            else:
                assert after == newer_bytes, f"round {round_}: neither the user's nor the newer clipboard: {after}"
            channel.call("clipboard.write", formats=user)  # the user copies again
            users_bytes = formats(channel)
        print(f"{ROUNDS} rounds, {len(interfered)} with another writer, "
              f"{overwritten_by_target} of them answered over by the editor")
        assert overwritten_by_target < len(interfered), "no round kept the other application's write"
        channel.call("app.stop", pid=editor["pid"])
        channel.call("app.stop", pid=other["pid"])
    finally:
        if page is not None:
            page.close()
        box.stop()


def main():
    control_channel.main("clipboard capture end to end", "velquist-clipboard-e2e-", run)


if __name__ == "__main__":
    main()
