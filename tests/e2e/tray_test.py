#!/usr/bin/env python3
"""The real velquist's way back to its main window, driven from outside: an
action asked for through the application-action router reaches the main
renderer, which acknowledges it, and the closed (hidden) main window comes
back on screen; a right click on the tray icon opens its menu next to the
icon, and the desktop's mouse on its Open item brings the window back. Run by
ctest; arguments: the program's path."""

import base64
import glob
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import devtools_page  # noqa: E402
import control_channel  # noqa: E402
from control_channel import Program, wait_until  # noqa: E402

APP_ORIGIN = "http://velquist.localhost"
START_TIMEOUT_S = 120
# The stand-in desktop's wallpaper, as a screen grab shows it.
WALLPAPER_RGB = bytes([0x2F, 0x5D, 0x8A])


def labelled(channel, label):
    return next((w for w in channel.call("window.list")["windows"] if w.get("label") == label), None)


def main_page(port):
    for target in devtools_page.page_targets(port):
        if target.get("url", "").startswith(APP_ORIGIN + "/"):
            return target
    return None


def log_text(local):
    text = ""
    for path in glob.glob(os.path.join(local, "**", "*.log"), recursive=True):
        with open(path, "rb") as log:
            text += log.read().decode(errors="replace")
    return text


def run(program, folder):
    box = Program(program, folder)
    local = box.local
    pages = []
    try:
        channel = box.connect()
        main = wait_until("the main window", lambda: labelled(channel, "main"), START_TIMEOUT_S)
        port = wait_until("the browser's DevTools port", lambda: devtools_page.devtools_port(local), START_TIMEOUT_S)
        target = wait_until("the main page", lambda: main_page(port), START_TIMEOUT_S)
        page = devtools_page.Page(target["webSocketDebuggerUrl"])
        pages.append(page)
        wait_until("the main page's native bridge",
                   lambda: page.evaluate("typeof window.__VELQUIST_INTERNALS__ === 'object'"))

        # A screen of the main window asked for by destination: the call ends
        # only once the main renderer has taken the action and acknowledged it.
        assert page.invoke("open_main_destination", {"destination": "history"}) is None
        text = wait_until("the acknowledgement in the log",
                          lambda: (lambda t: t if "event=ack" in t and "accepted=true" in t else None)(log_text(local)))
        assert "[application-action.native] event=wait-ack" in text, "the delivery waited for no acknowledgement"

        # Closing the main window hides it; an action brings it back.
        channel.call("window.close", hwnd=main["hwnd"])
        wait_until("the main window hidden", lambda: not labelled(channel, "main")["visible"])
        assert box.alive(), "closing the main window ended the program"
        assert page.invoke("open_application_action", {"action": "preferences"}) is None
        wait_until("the main window back on screen", lambda: labelled(channel, "main")["visible"])
        # The notification area holds the program's icon; with the main
        # window closed, a left click on the icon brings it back.
        icons = wait_until("the tray icon", lambda: [i for i in channel.call("tray.list")["icons"]
                                                   if i["tooltip"] == "Vel Quist"] or None)
        assert len(icons) == 1 and icons[0]["has_icon"] and icons[0]["guid"], icons
        # The icon is drawn where the taskbar shows it, not only listed.
        grab = channel.call("screen.grab", rect=icons[0]["rect"])
        shot = os.path.join(folder, "tray-icon-screen.png")
        with open(shot, "wb") as png:
            png.write(base64.b64decode(grab["png"]))
        print(f"the tray icon on screen: {shot}")
        rows = control_channel.png_rows(base64.b64decode(grab["png"]))
        pixels = [row[x * 4:x * 4 + 3] for row in rows for x in range(len(row) // 4)]
        drawn = [p for p in pixels if p != WALLPAPER_RGB]
        assert len(drawn) * 3 >= len(pixels), f"only {len(drawn)} of {len(pixels)} pixels of the icon are drawn"
        assert len(set(drawn)) > 1, "the icon's place is one flat colour"
        channel.call("window.close", hwnd=main["hwnd"])
        wait_until("the main window hidden again", lambda: not labelled(channel, "main")["visible"])
        assert box.alive(), "closing the main window ended the program"
        channel.call("tray.click", tooltip="Vel Quist", button="left")
        wait_until("the main window back from the tray", lambda: labelled(channel, "main")["visible"])
        wait_until("the main window in front", lambda: labelled(channel, "main")["foreground"])
        # The log writer runs behind the window: its line is waited for.
        wait_until("the tray click in the log", lambda: (lambda t: "[tray.native] event=click" in t
                                                         and "intent=OpenMain" in t)(log_text(local)))

        # The icon's menu: a right click on the icon opens it next to the
        # click, and a person's click on its Open item brings the window back.
        # The reveal from the tray may still be finishing: a person closes again.
        def closed_again():
            channel.call("window.close", hwnd=main["hwnd"])
            time.sleep(0.5)
            return not labelled(channel, "main")["visible"]
        wait_until("the main window hidden once more", closed_again, timeout_s=120)
        channel.call("tray.click", tooltip="Vel Quist", button="right")
        menu = wait_until("the tray menu", lambda: channel.call("tray.menu"), tolerate=(AssertionError,))
        assert [item["text"] for item in menu["items"]] == ["Open Vel Quist", "Quit Vel Quist"], menu
        capsule = wait_until("the menu's window on screen",
                             lambda: (lambda w: w if w and w["visible"] else None)(labelled(channel, "capsule")))
        window = capsule["rect"]
        icon = next(i for i in channel.call("tray.list")["icons"] if i["tooltip"] == "Vel Quist")
        assert window["bottom"] <= icon["rect"]["top"] and window["left"] < icon["rect"]["left"], (window, icon)
        # What a person sees there, kept beside the run's files.
        grab = channel.call("screen.grab", rect=window)
        shot = os.path.join(folder, "tray-menu-screen.png")
        with open(shot, "wb") as png:
            png.write(base64.b64decode(grab["png"]))
        print(f"the tray menu on screen: {shot}")
        # The page's CSS pixels are the window's physical ones at its DPI.
        scale = capsule["dpi"] / 96
        page_origin = capsule["client_rect"]
        # Every item shows: none is cut off with the desktop showing through.
        rows = control_channel.png_rows(base64.b64decode(grab["png"]))
        for shown in menu["items"]:
            row = rows[page_origin["top"] - window["top"]
                       + round((shown["rect"]["top"] + shown["rect"]["bottom"]) / 2 * scale)]
            left = page_origin["left"] - window["left"] + round(shown["rect"]["left"] * scale)
            right = page_origin["left"] - window["left"] + round(shown["rect"]["right"] * scale)
            pixels = {row[x * 4:x * 4 + 3] for x in range(left, right)}
            assert WALLPAPER_RGB not in pixels, f"the item {shown['text']!r} is cut off the menu"
        item = next(i for i in menu["items"] if i["id"] == "open")
        x = page_origin["left"] + round((item["rect"]["left"] + item["rect"]["right"]) / 2 * scale)
        y = page_origin["top"] + round((item["rect"]["top"] + item["rect"]["bottom"]) / 2 * scale)
        channel.call("cursor.move", x=x, y=y)
        time.sleep(0.3)
        channel.call("mouse", action="down", button="left")
        time.sleep(0.1)
        channel.call("mouse", action="up", button="left")
        wait_until("the main window back from the tray menu", lambda: labelled(channel, "main")["visible"])
        wait_until("the tray menu closed", lambda: not labelled(channel, "capsule")["visible"])

        # Explorer coming back finds the icon put back.
        channel.call("tray.restart")
        wait_until("the tray icon after a taskbar restart",
                   lambda: [i for i in channel.call("tray.list")["icons"] if i["tooltip"] == "Vel Quist"] or None)

        refused = page.evaluate_async('window.__VELQUIST_INTERNALS__.invoke("open_main_destination", '
                                      '{"destination": "settings"})')
        try:
            page.result(refused)
            raise AssertionError("settings was accepted as a destination")
        except AssertionError as error:
            assert "unknown variant `settings`" in str(error), error

        # The system asking the program to end (the console closing) takes the
        # orderly exit: the capsule window still being made does not hold it.
        box.child.send_signal(signal.SIGTERM)
        assert box.child.wait(START_TIMEOUT_S) == 0, "the termination request did not end the program with 0"
        assert "[webview-lifecycle] event=exit_requested state=observed" in log_text(local), \
            "the termination request skipped the orderly exit"
    finally:
        for opened in pages:
            opened.close()
        box.stop()


def main():
    control_channel.main("tray end to end", "velquist-tray-e2e-", run)


if __name__ == "__main__":
    main()
