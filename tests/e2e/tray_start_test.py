#!/usr/bin/env python3
"""The real velquist started the ways a person starts it, driven through the
stand-in desktop's control channel: with "start hidden" set the main window
stays hidden and off the taskbar, the one-time notice is shown once; a second
velquist on the same data folder exits 0 (the time it took is printed; a loaded
machine makes it no measure) and brings the first one's
main window to the front; the tray icon's menu opens on a right click and its
Quit ends the program with code 0 and a complete log. Run by ctest; arguments: the program's path."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from program_starts import Starts, main_window, wait_until  # noqa: E402

TOOLWINDOW = 0x80
START_HIDDEN_ON = {"key": "app.startHidden", "value": True}


def run(program, folder):
    box = Starts(program, folder)
    running = []
    try:
        first, channel = box.start_first(running)
        assert main_window(channel)["visible"], "a normal start left the main window hidden"
        assert channel.call("toasts.list")["toasts"] == [], "a normal start showed a notice"
        box.store(channel, "settings.json", START_HIDDEN_ON)
        box.quit(channel, first)

        # Started by hand with "start hidden": hidden, off the taskbar, one notice.
        second = box.start_with([])
        running.append(second)
        channel = box.connect(lambda: second.poll() is None)
        box.wait_main_ready(2)
        window = main_window(channel)
        assert not window["visible"], "a hidden start showed the main window"
        assert window["ex_style"] & TOOLWINDOW, f"the hidden main window keeps its taskbar button: {window}"
        toasts = wait_until("the start-hidden notice", lambda: channel.call("toasts.list")["toasts"] or None)
        assert toasts == [{"app_id": toasts[0]["app_id"], "title": "Vel Quist is running",
                           "body": "Vel Quist keeps running in the notification area."}], toasts
        wait_until("the notice's receipt", lambda: "first start-hidden notice shown" in box.log_text())

        # A second velquist on the same data folder hands over and ends.
        env = dict(box.env)
        env["VELQUIST_STANDIN_DESKTOP_CONTROL"] = os.path.join(folder, "control", "later.sock")
        started = time.monotonic()
        later = subprocess.run([program], env=env, stdout=box.log, stderr=subprocess.STDOUT, cwd=folder,
                               timeout=60)
        took = time.monotonic() - started
        assert later.returncode == 0, f"the second launch ended with {later.returncode}"
        print(f"the second launch handed over and ended in {took:.1f} s")
        wait_until("the first one's main window on screen", lambda: main_window(channel)["visible"])
        wait_until("the first one's main window in front", lambda: main_window(channel)["foreground"])
        assert not main_window(channel)["ex_style"] & TOOLWINDOW, "the revealed window has no taskbar button"
        assert second.poll() is None, "the first program ended"
        box.quit(channel, second)

        # The next hidden start stays quiet: the notice was given once.
        third = box.start_with([])
        running.append(third)
        channel = box.connect(lambda: third.poll() is None)
        # The second launch left a trace of its own too.
        box.wait_main_ready(4)
        wait_until("the hidden commit", lambda: box.log_text().count("main window stays hidden reason=") >= 2)
        assert not main_window(channel)["visible"]
        assert channel.call("toasts.list")["toasts"] == [], "the notice came twice"

        # The tray icon's menu: a right click opens it next to the icon, and
        # its Quit ends the program through the orderly exit.
        channel.call("tray.click", tooltip="Vel Quist", button="right")
        menu = wait_until("the tray menu", lambda: channel.call("tray.menu"))
        assert [item["id"] for item in menu["items"]] == ["open", "quit"], menu
        assert [item["text"] for item in menu["items"]] == ["Open Vel Quist", "Quit Vel Quist"], menu
        def shown_menu_window():
            window = next(w for w in channel.call("window.list")["windows"] if w.get("label") == "capsule")
            return window if window["visible"] and window["foreground"] else None
        capsule = wait_until("the tray menu's window in front", shown_menu_window)
        icon = next(i for i in channel.call("tray.list")["icons"] if i["tooltip"] == "Vel Quist")
        # Its corner at the click on the icon, above the taskbar.
        menu_rect, icon_rect = capsule["rect"], icon["rect"]
        assert menu_rect["top"] < icon_rect["top"] and menu_rect["left"] < icon_rect["left"] <= menu_rect["right"], (
            menu_rect, icon_rect)
        box.shot_of(channel, "capsule", "tray-menu.png")
        picked = channel.call("tray.menu", pick="quit")["picked"]
        assert picked["text"] == "Quit Vel Quist", picked
        channel.close()
        code = third.wait(30)
        assert code == 0, f"Quit from the tray menu ended the program with {code}"
        assert box.traces()[-1][1][-1] == "exit", box.traces()[-1][1]
        assert "[webview-lifecycle] event=exit_requested state=observed appPid=" in box.log_text()
    finally:
        box.end(running)


def main():
    control_channel.main("tray start end to end", "velquist-tray-start-e2e-", run, log_tail=5000,
                         log_name="velquist.out")


if __name__ == "__main__":
    main()
