#!/usr/bin/env python3
"""What one `screen.grab` costs in the real velquist on the stand-in desktop,
seen from the control channel: a 1920x1080 screen with the program's main
window visible (its page's pixels come from one DevTools capture), then
with a foreign editor over part of it as well; a small corner no window
covers gives the cost without a page capture, and a small square inside the
main window the page capture's cost without the large image's encoding. Prints the median, the 90th
percentile and the slowest of each series, in milliseconds. The full-screen
series alternate each grab with its floor on the same pixels (a copy of
them, PNG at zlib level 1 without filters, Base64 and the answer's JSON
line written and read) and report the median of the grabs' own ratios (the
program's own screen deflate is faster than that zlib level, so a ratio
below 1 is possible). With
VELQUIST_BENCH_BASELINE naming another build of the program, that build runs
beside it and its full-screen grabs alternate with this one's, each against
its own floor, so a change and the build before it are measured under the
same load. Not run by ctest. Arguments: the program's path, optionally the
number of grabs."""

import base64
import json
import os
import statistics
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import devtools_page  # noqa: E402
import control_channel  # noqa: E402
from control_channel import Program, wait_until  # noqa: E402
from desktop_control_test import FOX, START_TIMEOUT_S  # noqa: E402
from window_runtime_test import labelled, page_at  # noqa: E402

SCREEN = {"left": 0, "top": 0, "right": 1920, "bottom": 1080}
WARM_UP_GRABS = 3


# A corner no window covers: what a grab costs without a page capture.
CORNER = {"left": 1856, "top": 1016, "right": 1920, "bottom": 1080}


def timed_grabs(channel, count, rect=SCREEN):
    for _ in range(WARM_UP_GRABS):
        channel.call("screen.grab", rect=rect)
    times_ms = []
    for _ in range(count):
        started = time.perf_counter()
        channel.call("screen.grab", rect=rect)
        times_ms.append((time.perf_counter() - started) * 1000.0)
    return times_ms


def png_scanlines(png):
    """(width, height, the decompressed scanlines) of a PNG."""
    at, idat, width, height = 8, [], 0, 0
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        data = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", data[:8])
        elif kind == b"IDAT":
            idat.append(data)
        at += 12 + length
    return width, height, zlib.decompress(b"".join(idat))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def floor_ms(width, height, scanlines):
    """What a grab of these pixels must cost at least, in milliseconds."""
    started = time.perf_counter()
    composed = bytearray(scanlines)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(composed, 1)) + chunk(b"IEND", b""))
    line = json.dumps({"ok": True, "png": base64.b64encode(png).decode()}).encode()
    json.loads(line)
    return (time.perf_counter() - started) * 1000.0


def grabs_beside_floor(name, channels, count, rect=SCREEN):
    """channels: (label, channel) pairs whose grabs alternate, one round at a time."""
    for _ in range(WARM_UP_GRABS):
        for _label, channel in channels:
            channel.call("screen.grab", rect=rect)
    ours = {label: [] for label, _ in channels}
    floors = {label: [] for label, _ in channels}
    for _ in range(count):
        for label, channel in channels:
            started = time.perf_counter()
            answer = channel.call("screen.grab", rect=rect)
            ours[label].append((time.perf_counter() - started) * 1000.0)
            floors[label].append(floor_ms(*png_scanlines(base64.b64decode(answer["png"]))))
    for label, _ in channels:
        title = f"{name} ({label})" if len(channels) > 1 else name
        ratios = [mine / floor for mine, floor in zip(ours[label], floors[label])]
        print(f"{title}: grabs={count} median={statistics.median(ours[label]):.1f} ms, "
              f"floor median={statistics.median(floors[label]):.1f} ms, "
              f"median ratio={statistics.median(ratios):.2f}")
        report(title, ours[label])


def report(name, times_ms):
    ordered = sorted(times_ms)
    p90 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.9))]
    print(f"{name}: grabs={len(ordered)} median={statistics.median(ordered):.1f} ms "
          f"p90={p90:.1f} ms max={ordered[-1]:.1f} ms")


def start(program, folder):
    """The program on a 1920x1080 monitor with its main window shown: (box, channel)."""
    box = Program(program, folder)
    try:
        channel = box.connect()
        channel.call("desktop.monitors", monitors=[{
            "name": "\\\\.\\DISPLAY1", "rect": SCREEN,
            "work_area": {"left": 0, "top": 0, "right": 1920, "bottom": 1040}, "dpi": 96, "primary": True}])
        port = wait_until("the browser's DevTools port", lambda: devtools_page.devtools_port(box.local),
                          START_TIMEOUT_S)
        wait_until("the main page", lambda: page_at(port, "/"), START_TIMEOUT_S)
        wait_until("the main window on screen", lambda: (lambda w: w if w and w["visible"] else None)(
            labelled(channel, "main")), START_TIMEOUT_S)
    except BaseException:
        box.stop()
        raise
    return box, channel


def run(program, folder, count):
    baseline = os.environ.get("VELQUIST_BENCH_BASELINE")
    boxes = []
    try:
        box, channel = start(program, folder)
        boxes.append(box)
        channels = [("this build", channel)]
        if baseline:
            base_folder = os.path.join(folder, "baseline")
            os.makedirs(base_folder)
            base_box, base_channel = start(os.path.join(baseline, "src", "velquist"), base_folder)
            boxes.append(base_box)
            channels.append(("baseline", base_channel))
        grabs_beside_floor("main window visible", channels, count)
        report("a 64x64 corner outside the windows", timed_grabs(channel, count, CORNER))
        client = labelled(channel, "main")["client_rect"]
        inside = {"left": client["left"] + 8, "top": client["top"] + 8,
                  "right": client["left"] + 72, "bottom": client["top"] + 72}
        report("a 64x64 square inside the main window", timed_grabs(channel, count, inside))
        editors = []
        for _label, each in channels:
            editors.append((each, each.call("app.start", image_path="C:\\Program Files\\Notes\\notes.exe", windows=[{
                "class": "NotesWindow", "title": "Notes - fox.txt",
                "rect": {"left": 100, "top": 100, "right": 1300, "bottom": 700},
                "text": "\n".join([FOX] * 12), "cell": {"width": 14, "height": 28}}])))
        grabs_beside_floor("main window and a foreign editor", channels, count)
        for each, editor in editors:
            each.call("app.stop", pid=editor["pid"])
    finally:
        for box in boxes:
            box.stop()


def main():
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    control_channel.main("screen grab benchmark", "velquist-grab-bench-",
                         lambda program, folder: run(program, folder, count))


if __name__ == "__main__":
    main()
