#!/usr/bin/env python3
"""The real velquist's start as a person sees it, driven through the stand-in
desktop's control channel: with "start hidden" stored, the main window is
made but stays off screen (debug logging on) while the tray icon, the freeze watchdog and the
extensions' loopback audio server come up (the server answers on a real
socket); a left click on the tray icon then reveals the main window in front.
Run by ctest; arguments: the program's path. The screenshot after the reveal
goes to VELQUIST_E2E_SHOTS (a folder) when it is set."""

import base64
import os
import re
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from program_starts import Starts, main_window, wait_until  # noqa: E402

START_HIDDEN_ON = {"key": "app.startHidden", "value": True}
DEBUG_LOGS = {"key": "local.app.logLevel", "value": "debug"}


def http_get(port, target):
    """The status line of one GET to the loopback server."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
        answer = b""
        while True:
            chunk = connection.recv(4096)
            if not chunk:
                break
            answer += chunk
    return answer.split(b"\r\n", 1)[0].decode()


def this_start(log):
    """The log from the last start's setup on."""
    return log.split("operation=setup:initialize stage=started")[-1]


def lines_before(text, earlier, later):
    first, second = text.find(earlier), text.find(later)
    return 0 <= first < second


def run(program, folder):
    box = Starts(program, folder)
    running = []
    try:
        # A person sets "start hidden", turns debug logging on (the watchdog's
        # and the audio server's lines are debug ones) and quits.
        first, channel = box.start_first(running)
        box.store(channel, "settings.json", START_HIDDEN_ON)
        box.store(channel, "local.json", DEBUG_LOGS)
        box.quit(channel, first)

        # The hidden start: the window exists natively and stays off screen.
        second = box.start_with([])
        running.append(second)
        channel = box.connect(lambda: second.poll() is None)
        box.wait_main_ready(2)
        wait_until("the hidden commit", lambda: "main window stays hidden reason=StartHidden" in box.log_text())
        window = main_window(channel)
        assert window is not None and window["hwnd"], f"no native main window: {window}"
        assert not window["visible"], f"a hidden start showed the main window: {window}"

        # What the start brought up before and besides the window.
        text = this_start(box.log_text())
        assert lines_before(text, "[windows-run-mode] event=preactivation outcome=activated pid=",
                            "stage=platform-preactivation-finished"), "no product runtime at the pre-activation"
        assert lines_before(text, "stage=platform-preactivation-finished", "operation=webview:create-main"), \
            "the pre-activation did not come before the main window"
        assert "[freeze-watchdog] installed interval_ms=30000" in text, "no freeze watchdog"
        started = wait_until("the audio server", lambda: re.search(r"\[audio-media\] server started port=(\d+)",
                                                                   this_start(box.log_text())))
        port = int(started.group(1))
        assert http_get(port, "/") == "HTTP/1.1 404 Not Found"
        assert http_get(port, "/extension-audio/0?token=x") == "HTTP/1.1 404 Not Found"

        # The reveal: a left click on the tray icon brings the main window up, in front.
        wait_until("the tray icon", lambda: [i for i in channel.call("tray.list")["icons"]
                                            if i["tooltip"] == "Vel Quist"] or None)
        channel.call("tray.click", tooltip="Vel Quist", button="left")
        wait_until("the main window on screen", lambda: main_window(channel)["visible"])
        wait_until("the main window in front", lambda: main_window(channel)["foreground"])
        revealed = main_window(channel)
        assert revealed["hwnd"] == window["hwnd"], "the reveal made another window"
        rect = revealed["rect"]
        png = base64.b64decode(channel.call("screen.grab", rect=rect)["png"])
        assert png[:8] == b"\x89PNG\r\n\x1a\n", "screen.grab gave no PNG"
        shots = os.environ.get("VELQUIST_E2E_SHOTS") or folder
        os.makedirs(shots, exist_ok=True)
        path = os.path.join(shots, "hidden-start-revealed.png")
        with open(path, "wb") as out:
            out.write(png)
        print(f"screenshot: {path}")
        # The tray's open ends when the main renderer has taken its action:
        # acknowledged, not timed out.
        text = wait_until("the tray's open to end", lambda: (lambda t: t if "operation=tray:open-main stage=scope-exited"
                                                             in t else None)(this_start(box.log_text())), 60)
        assert "operation=tray:open-main stage=completed" in text, "the tray's open failed"
        assert re.search(r"\[application-action\.native\] event=ack pid=\d+ id=\d+ accepted=true", text), \
            "the main renderer did not acknowledge the tray's action"
        assert "timed out waiting for renderer acknowledgement" not in text
        box.quit(channel, second)
        assert box.traces()[-1][1][-1] == "exit", box.traces()[-1][1]
    finally:
        box.end(running)


def main():
    control_channel.main("start-up end to end", "velquist-startup-e2e-", run, log_tail=5000,
                         log_name="velquist.out")


if __name__ == "__main__":
    main()
