#!/usr/bin/env python3
"""The real velquist's own windows on the stand-in screen: a grab of the
screen shows what the program's pages draw, inside their windows' client
areas, as a capture on Windows would. The main page paints a known colour
over itself, the grab must show that colour exactly on the window's client
area and not beyond it. Run by ctest; arguments: the program's path."""

import base64
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import devtools_page  # noqa: E402
import control_channel  # noqa: E402
from control_channel import Program, wait_until  # noqa: E402
from desktop_control_test import START_TIMEOUT_S, png_rows  # noqa: E402
from window_runtime_test import labelled, page_at  # noqa: E402

MARKER_RGB = (0x12, 0xAB, 0x34)
COVER = """(() => {
  const cover = document.createElement('div');
  cover.id = 'screen-test-cover';
  cover.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:rgb(%d,%d,%d)';
  document.body.appendChild(cover);
  return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
})()""" % MARKER_RGB
NEXT_FRAME = "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))"
UNCOVER = "(document.getElementById('screen-test-cover').remove(), true)"
# A change the grab right after it must show: no frame is waited for.
RECOLOUR = "(document.getElementById('screen-test-cover').style.background = 'rgb(%d,%d,%d)', true)"
SECOND_RGB = (0xC8, 0x21, 0x7E)


def pixel(rows, x, y):
    return tuple(rows[y][x * 4:x * 4 + 3])


def grab(channel, rect):
    return base64.b64decode(channel.call("screen.grab", rect=rect)["png"])


def run(program, folder):
    box = Program(program, folder)
    local = box.local
    page = None
    try:
        channel = box.connect()
        channel.call("desktop.monitors", monitors=[{
            "name": "\\\\.\\DISPLAY1", "rect": {"left": 0, "top": 0, "right": 1280, "bottom": 900},
            "work_area": {"left": 0, "top": 0, "right": 1280, "bottom": 860}, "dpi": 96, "primary": True}])
        main = wait_until("the main window", lambda: labelled(channel, "main"), START_TIMEOUT_S)
        port = wait_until("the browser's DevTools port", lambda: devtools_page.devtools_port(local), START_TIMEOUT_S)
        target = wait_until("the main page", lambda: page_at(port, "/"), START_TIMEOUT_S)
        page = devtools_page.Page(target["webSocketDebuggerUrl"])
        wait_until("the main page's native bridge",
                   lambda: page.evaluate("typeof window.__VELQUIST_INTERNALS__ === 'object'"))
        main = wait_until("the main window on screen", lambda: (lambda w: w if w["visible"] else None)(
            labelled(channel, "main")))
        window = main["rect"]
        client = main["client_rect"]
        screen = {"left": 0, "top": 0, "right": 1280, "bottom": 900}

        wait_until("the main page's content", lambda: page.evaluate(
            "document.readyState === 'complete' && document.body.innerText.trim().length > 0"))
        assert page.evaluate(NEXT_FRAME) is True

        # What a person sees: the main page in its window.
        shot = os.path.join(folder, "screen-main-page.png")
        with open(shot, "wb") as out:
            out.write(grab(channel, screen))
        print(f"screenshot: {shot}")

        assert page.evaluate(COVER) is True
        rows = png_rows(grab(channel, screen))
        inside = [(client["left"] + 5, client["top"] + 5), (client["right"] - 6, client["bottom"] - 6),
                  ((client["left"] + client["right"]) // 2, (client["top"] + client["bottom"]) // 2)]
        for x, y in inside:
            assert pixel(rows, x, y) == MARKER_RGB, f"the grab shows {pixel(rows, x, y)} at ({x}, {y}), not the page"
        outside = [(window["right"] + 3, (window["top"] + window["bottom"]) // 2),
                   ((window["left"] + window["right"]) // 2, window["bottom"] + 3)]
        for x, y in outside:
            if 0 <= x < 1280 and 0 <= y < 900:
                assert pixel(rows, x, y) != MARKER_RGB, f"the page's colour spills to ({x}, {y})"

        # A grab right after a change shows it, and the next grab of an
        # unchanged page still shows the same pixels.
        assert page.evaluate(RECOLOUR % SECOND_RGB) is True
        for _ in range(2):
            rows = png_rows(grab(channel, screen))
            for x, y in inside:
                assert pixel(rows, x, y) == SECOND_RGB, f"the grab right after the change shows {pixel(rows, x, y)}"

        # Uncovered, the grab follows the page again.
        assert page.evaluate(UNCOVER) is True
        x, y = inside[2]
        wait_until("the page's own pixels back", lambda: pixel(png_rows(grab(channel, screen)), x, y) != MARKER_RGB)
    finally:
        if page is not None:
            page.close()
        box.stop()


def main():
    control_channel.main("screen end to end", "velquist-screen-e2e-", run)


if __name__ == "__main__":
    main()
