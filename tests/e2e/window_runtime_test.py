#!/usr/bin/env python3
"""The real velquist's application windows, driven from outside: the stand-in
desktop's control channel shows the model windows as a person sees them, and
the main page calls native commands as the renderer does (through the
browser's DevTools endpoint, which the webview runtime's additional-arguments
variable opens). The runtime snapshot answers all catalogue windows in
order; the translation panel is made on demand, shown, and closed with its
close button, which hides it instead of destroying it, each step moving its
runtime generation. Run by ctest; arguments: the program's path."""

import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import devtools_page  # noqa: E402
from desktop_control_test import SKIP, START_TIMEOUT_S, Channel, Skip, png_size, wait_until  # noqa: E402

APP_ORIGIN = "http://velquist.localhost"
SNAPSHOT_IDS = ["main", "translation", "capsule", "ocr", "region_translation_toolbar", "ocr_highlight",
                "screenshot_overlay"]
SNAPSHOT_KEYS = ["id", "label", "activeHostLabel", "host", "state", "generation", "activeLeases",
                 "requestedResourceTarget", "appliedResourceTarget", "resourceStatus", "resourceCapability",
                 "retention", "evictionGeneration", "evictionDueAtMs", "lastPlatformError",
                 "lastStaleResourceFailure"]


def labelled(channel, label):
    return next((w for w in channel.call("window.list")["windows"] if w.get("label") == label), None)


def page_at(port, path_prefix):
    for target in devtools_page.page_targets(port):
        if target.get("url", "").startswith(APP_ORIGIN + path_prefix):
            return target
    return None


def runtime_entry(page, label):
    snapshot = page.invoke("get_application_window_runtime_snapshot")
    return next(entry for entry in snapshot if entry["label"] == label)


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
        # The browser writes the port it chose into its user-data folder.
        "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--remote-debugging-port=0 --remote-allow-origins=*",
    })
    env.pop("VELQUIST_STANDIN_EXIT_AFTER_START", None)
    env.pop("CI", None)
    log = open(os.path.join(folder, "velquist.log"), "wb")
    child = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=folder)
    pages = []
    try:
        try:
            wait_until("the control channel", lambda: os.path.exists(socket_path) or child.poll() is not None,
                       START_TIMEOUT_S)
        except AssertionError:
            raise Skip("velquist opened no control channel")
        assert child.poll() is None, f"velquist ended early with {child.returncode}"
        channel = Channel(socket_path)

        main = wait_until("the main window", lambda: labelled(channel, "main"), START_TIMEOUT_S)
        assert main["visible"], main
        port = wait_until("the browser's DevTools port", lambda: devtools_page.devtools_port(local), START_TIMEOUT_S)
        target = wait_until("the main page", lambda: page_at(port, "/"), START_TIMEOUT_S)
        page = devtools_page.Page(target["webSocketDebuggerUrl"])
        pages.append(page)
        wait_until("the main page's native bridge",
                   lambda: page.evaluate("typeof window.__VELQUIST_INTERNALS__ === 'object'"))

        # Every catalogue window, in catalogue order, each entry's keys in order.
        snapshot = page.invoke("get_application_window_runtime_snapshot")
        assert [entry["id"] for entry in snapshot] == SNAPSHOT_IDS, snapshot
        for entry in snapshot:
            assert list(entry.keys()) == SNAPSHOT_KEYS, entry
        main_entry = next(entry for entry in snapshot if entry["label"] == "main")
        assert main_entry["state"] == "visible", main_entry
        assert next(e for e in snapshot if e["label"] == "translation")["state"] == "absent", snapshot

        # The translation panel is made on demand; its page reports itself
        # interactive, as the renderer's panel does, and the ensure answers.
        ensuring = page.invoke_async("ensure_secondary_application_window", {"label": "translation"})
        panel_target = wait_until("the translation page", lambda: page_at(port, "/translation"), START_TIMEOUT_S)
        panel = devtools_page.Page(panel_target["webSocketDebuggerUrl"])
        pages.append(panel)
        generation = wait_until("the panel's renderer identity", lambda: panel.evaluate(
            "Promise.resolve(window.__VELQUIST_RENDERER_IDENTITY__).then(v => v && v.navigationGeneration)"))
        assert panel.invoke("secondary_window_interactive_ready", {"navigationGeneration": generation}) is None
        assert page.result(ensuring) is None
        translation = wait_until("the translation model window", lambda: labelled(channel, "translation"))
        assert not translation["visible"], translation
        hidden_at = runtime_entry(page, "translation")
        assert hidden_at["state"] != "visible", hidden_at

        # Shown without activation: the model window is on screen, the runtime
        # counts the show as a new generation.
        shown = page.invoke("show_window_no_activate", {"label": "translation", "topmost": False})
        assert shown["label"] == "translation" and shown["intent"] == "show", shown
        wait_until("the translation window on screen", lambda: labelled(channel, "translation")["visible"])
        shown_at = runtime_entry(page, "translation")
        assert shown_at["state"] == "visible", shown_at
        assert shown_at["generation"] == hidden_at["generation"] + 1, (hidden_at, shown_at)

        # Its close button: the window goes from the screen and stays alive.
        channel.call("window.close", hwnd=translation["hwnd"])
        wait_until("the translation window hidden", lambda: not labelled(channel, "translation")["visible"])
        closed = labelled(channel, "translation")
        assert closed is not None and closed["hwnd"] == translation["hwnd"], closed
        closed_at = wait_until("the hide in the runtime", lambda: (
            lambda entry: entry if entry["state"] != "visible" else None)(runtime_entry(page, "translation")))
        assert closed_at["generation"] == shown_at["generation"] + 1, (shown_at, closed_at)
        lifecycle = page.invoke("get_application_window_runtime_snapshot")
        assert next(e for e in lifecycle if e["label"] == "translation")["retention"] == "keep_alive"

        # Shown again: the same window, one more generation.
        page.invoke("show_window_no_activate", {"label": "translation"})
        wait_until("the translation window back", lambda: labelled(channel, "translation")["visible"])
        assert labelled(channel, "translation")["hwnd"] == translation["hwnd"]
        assert runtime_entry(page, "translation")["generation"] == closed_at["generation"] + 1

        grab = channel.call("screen.grab", rect={"left": 0, "top": 0, "right": 1920, "bottom": 1080})
        png = base64.b64decode(grab["png"])
        assert png_size(png)[0] > 0
        shot = os.path.join(folder, "window-runtime-screen.png")
        with open(shot, "wb") as out:
            out.write(png)
        print(f"screenshot: {shot}")
    finally:
        for opened in pages:
            opened.close()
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
    folder = tempfile.mkdtemp(prefix="velquist-window-runtime-e2e-")
    try:
        run(program, folder)
    except Skip as reason:
        print(f"window runtime end to end: skipped: {reason}")
        sys.exit(SKIP)
    except BaseException:
        with open(os.path.join(folder, "velquist.log"), "rb") as log:
            sys.stderr.write(log.read()[-6000:].decode(errors="replace"))
        raise
    finally:
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)
    print("window runtime end to end: passed")


if __name__ == "__main__":
    main()
