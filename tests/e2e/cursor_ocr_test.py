#!/usr/bin/env python3
"""The real velquist reading the text under the pointer by OCR: a foreign
image viewer shows "The quick brown fox" as pixels only (nothing in its
accessibility tree) in a 20 px sans font on a monitor at 150 % scale. The
program's capsule (opened as the tray icon's menu) lies over the first word,
as a person may leave it. With the pointer resting on "brown",
ocr_cursor_capture answers the word "brown" and its row with their rectangles
in global logical units, read from a frame that the capsule was kept out of
while it stayed on screen; afterwards the capsule is in captures again with
the display affinity it had. Bad input gets its answers too. Run by ctest;
arguments: the program's path."""

import base64
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import devtools_page  # noqa: E402
import control_channel  # noqa: E402
from control_channel import Program, wait_until  # noqa: E402
from desktop_control_test import FOX, START_TIMEOUT_S, png_rows  # noqa: E402
from window_runtime_test import labelled, page_at  # noqa: E402

SCALE = 1.5
# 20 logical pixels at 150 %.
PIXEL_SIZE = 30
# How far a recognised box may lie from the drawn ink, in logical units.
BOX_SLACK = 6
E_ACCESSDENIED = 0x80070005


def request(x, y, **overrides):
    args = {"x": x, "y": y, "scope": "word", "lang": "", "cjkLatinSpace": False,
            "windowsUiaLookupEnabled": False, "diagnosticId": "op-0123456789abcdef01234567",
            "writingLayout": "horizontal"}
    args.update(overrides)
    return args


def near(a, b):
    return abs(a - b) <= BOX_SLACK


def logical(rect):
    return {"x": rect["left"] / SCALE, "y": rect["top"] / SCALE,
            "width": (rect["right"] - rect["left"]) / SCALE, "height": (rect["bottom"] - rect["top"]) / SCALE}


def assert_box(fragment, drawn, what):
    got = fragment["globalLogical"]
    want = logical(drawn)
    for key in ("x", "y", "width", "height"):
        assert near(got[key], want[key]), f"{what}: {key} is {got[key]}, the drawn ink gives {want[key]}: {got}"


def pixel(png, x, y):
    rows = png_rows(png)
    return tuple(rows[y][x * 4:x * 4 + 3])


def grab(channel, rect):
    return base64.b64decode(channel.call("screen.grab", rect=rect)["png"])


def run(program, folder):
    box = Program(program, folder)
    page = None
    try:
        channel = box.connect()
        channel.call("desktop.monitors", monitors=[{
            "name": "\\\\.\\DISPLAY1", "rect": {"left": 0, "top": 0, "right": 1920, "bottom": 1080},
            "work_area": {"left": 0, "top": 0, "right": 1920, "bottom": 1040}, "dpi": 144, "primary": True}])
        viewer = channel.call("app.start", image_path="C:\\Program Files\\Viewer\\viewer.exe", windows=[{
            "class": "ViewerWindow", "title": "Viewer - fox.png", "control": "image",
            "rect": {"left": 300, "top": 450, "right": 1100, "bottom": 600},
            "drawnText": [{"text": FOX, "font": "sans", "pixelSize": PIXEL_SIZE, "x": 24, "y": 30}]}])
        hwnd = viewer["windows"][0]
        words = {w["text"]: w["rect"] for w in channel.call("app.drawnWords", hwnd=hwnd)["words"]}
        assert list(words) == ["The", "quick", "brown", "fox"], words

        main = wait_until("the main window", lambda: labelled(channel, "main"), START_TIMEOUT_S)
        port = wait_until("the browser's DevTools port", lambda: devtools_page.devtools_port(box.local),
                          START_TIMEOUT_S)
        target = wait_until("the main page", lambda: page_at(port, "/"), START_TIMEOUT_S)
        page = devtools_page.Page(target["webSocketDebuggerUrl"])
        wait_until("the main page's native bridge",
                   lambda: page.evaluate("typeof window.__VELQUIST_INTERNALS__ === 'object'"))
        wait_until("the main window on screen", lambda: labelled(channel, "main")["visible"] or None)

        # The main window out of the way; the capsule, opened as the tray
        # icon's menu, over the first word; the pointer resting on "brown".
        channel.call("window.move", hwnd=main["hwnd"], x=1400, y=0, width=240, height=300)
        the = words["The"]
        the_centre = ((the["left"] + the["right"]) // 2, (the["top"] + the["bottom"]) // 2)
        screen = {"left": 0, "top": 0, "right": 1920, "bottom": 1080}
        rows = png_rows(grab(channel, screen))
        pixel_of_the_word = min(tuple(rows[the_centre[1]][x * 4:x * 4 + 3]) for x in range(the["left"], the["right"]))
        channel.call("tray.click", tooltip="Vel Quist", button="right")
        wait_until("the tray menu", lambda: channel.call("tray.menu"), tolerate=(AssertionError,))
        capsule = wait_until("the capsule on screen", lambda: (labelled(channel, "capsule") or {}).get("visible") and
                             labelled(channel, "capsule"))
        size = capsule["rect"]
        width, height = size["right"] - size["left"], size["bottom"] - size["top"]
        channel.call("window.move", hwnd=capsule["hwnd"], x=the["left"] - 10, y=the["top"] - 10,
                     width=max(width, the["right"] - the["left"] + 20), height=max(height, the["bottom"] - the["top"] + 20))
        capsule = labelled(channel, "capsule")
        covered = capsule["rect"]
        assert covered["left"] <= the["left"] and covered["right"] >= the["right"] and \
            covered["top"] <= the["top"] and covered["bottom"] >= the["bottom"], (covered, the)
        assert capsule["visible"] and capsule["affinity"] == 0, capsule
        assert pixel(grab(channel, screen), *the_centre) != pixel_of_the_word, "the word shows through the capsule"
        brown = words["brown"]
        pointer = {"x": (brown["left"] + brown["right"]) // 2, "y": (brown["top"] + brown["bottom"]) // 2}
        channel.call("cursor.move", **pointer)

        answer = page.invoke("ocr_cursor_capture", request(pointer["x"], pointer["y"]))
        assert answer["status"] == "success", answer
        hit = answer["hit"]
        assert hit["source"] == "native_ocr", hit
        assert abs(hit["anchor"]["globalLogical"]["x"] - pointer["x"] / SCALE) < 1, hit["anchor"]
        word = hit["selections"]["word"]
        assert word["recognizedText"] == "brown", word
        assert word["geometry"]["writingLayout"] == "horizontal", word
        assert_box(word["geometry"]["fragments"][0], brown, "the word")
        line = hit["selections"]["sentence"]
        # The covered first word was read too: the frame did not hold the capsule.
        assert line["recognizedText"] == FOX, line
        row = {"left": words["The"]["left"], "top": min(r["top"] for r in words.values()),
               "right": words["fox"]["right"], "bottom": max(r["bottom"] for r in words.values())}
        # One fragment a word, and one outline around the row's run of words.
        assert len(line["geometry"]["fragments"]) == len(FOX.split()), line
        assert_box(line["geometry"]["fragments"][0], words["The"], "the row's first word")
        assert_box(line["geometry"]["highlightFragments"][0], row, "the row")

        # A lookup leaves the capsule on screen; once the answer is in it is
        # back in captures, with the affinity it had.
        after = labelled(channel, "capsule")
        assert after["visible"] and after["affinity"] == capsule["affinity"], after
        assert pixel(grab(channel, screen), *the_centre) != pixel_of_the_word, "the word shows through the capsule"

        # The languages the engine has, and the one the user's profile gives.
        assert page.invoke("native_ocr_supported_languages") == {
            "supportedModes": ["system"],
            "languages": [{"code": "en-US", "label": "English (United States)"},
                          {"code": "zh-Hans-CN", "label": "Chinese (Simplified, China)"},
                          {"code": "zh-Hant-TW", "label": "Chinese (Traditional, Taiwan)"}],
            "defaultPreference": "system", "systemLanguage": "en-US"}

        # Bad input: a point off every monitor, a language the engine lacks, a capture that fails.
        off = page.invoke("ocr_cursor_capture", request(-5000, -5000))
        assert off == {"status": "failure", "code": "desktop_context_unavailable",
                       "diagnostic": "desktop context could not be observed for cursor text capture"}, off
        lacking = page.invoke("ocr_cursor_capture", request(pointer["x"], pointer["y"], lang="ja"))
        # Without a Japanese recognizer the user's languages are used instead.
        assert lacking["status"] == "success" and lacking["hit"]["selections"]["word"]["recognizedText"] == "brown", \
            lacking
        channel.call("fault.set", call="GraphicsCaptureSession::StartCapture", mode="fail", code=E_ACCESSDENIED)
        denied = page.invoke("ocr_cursor_capture", request(pointer["x"], pointer["y"]))
        assert denied["status"] == "failure" and denied["code"] == "ocr_failed", denied
        assert denied["failureStage"] == "frame_capture" and denied["failureCode"] == "wgc_start_capture_failed", denied
        assert denied["nativeErrorCode"] == "0x80070005", denied
        assert denied["diagnostic"].startswith("GraphicsCaptureSession::StartCapture failed: "), denied
    finally:
        if page is not None:
            page.close()
        box.stop()


def main():
    control_channel.main("cursor OCR end to end", "velquist-cursor-ocr-e2e-", run)


if __name__ == "__main__":
    main()
