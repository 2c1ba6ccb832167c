#!/usr/bin/env python3
"""The real velquist's application windows, driven from outside: the stand-in
desktop's control channel shows the model windows as a person sees them, and
the main page calls native commands as the renderer does (through the
browser's DevTools endpoint, which the webview runtime's additional-arguments
variable opens). The runtime snapshot answers all catalogue windows in
order; the translation panel is made hidden soon after start (an ensure
answers once its page reports itself interactive), shown, and closed with its
close button, which hides it instead of destroying it, each step moving its
runtime generation. A click in the panel that asks for the main window brings
the hidden main window back to the front; the panel's pin survives a restart of the program. When the main
window's page is killed, the window goes and the program restarts itself once
with the main window back on screen, after writing the page's end as a
terminal "[webview-process]" line. Run by ctest; arguments: the program's
path."""

import base64
import json
import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
import devtools_page  # noqa: E402
from desktop_control_test import SKIP, START_TIMEOUT_S, Skip, png_size, wait_until  # noqa: E402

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


class Program(control_channel.Program):
    """One run of velquist on the test's folders, with its main page open."""

    def __init__(self, program, folder, run_name):
        super().__init__(program, folder, f"{run_name}.log")
        self.pages = []

    def open(self):
        self.channel = self.connect()
        # The window is made before its page is ready and shown only then.
        def shown_main():
            main = labelled(self.channel, "main")
            return main if main and main["visible"] else None

        wait_until("the main window shown", shown_main, START_TIMEOUT_S)
        self.port = wait_until("the browser's DevTools port", lambda: devtools_page.devtools_port(self.local),
                               START_TIMEOUT_S)
        target = wait_until("the main page", lambda: page_at(self.port, "/"), START_TIMEOUT_S)
        self.page = self.attach(target)
        wait_until("the main page's native bridge",
                   lambda: self.page.evaluate("typeof window.__VELQUIST_INTERNALS__ === 'object'"))
        return self

    def attach(self, target):
        page = devtools_page.Page(target["webSocketDebuggerUrl"])
        self.pages.append(page)
        return page

    def stop(self):
        for opened in self.pages:
            opened.close()
        self.pages = []
        super().stop()


def show_main_window_from_the_panel(channel, panel, translation):
    """The main window is closed (hidden) and another application has the
    foreground; a click in the translation panel that asks for the main window
    brings it back, on screen and in front."""
    main = labelled(channel, "main")
    channel.call("window.close", hwnd=main["hwnd"])
    wait_until("the main window hidden by its close button", lambda: not labelled(channel, "main")["visible"])
    assert labelled(channel, "main")["hwnd"] == main["hwnd"], "closing the main window hides it"
    notes = channel.call("app.start", image_path="C:\\Program Files\\Notes\\notes.exe", windows=[{
        "class": "NotesWindow", "title": "Notes", "rect": {"left": 900, "top": 600, "right": 1300, "bottom": 900},
        "text": "notes", "cell": {"width": 14, "height": 28}}])
    channel.call("window.focus", hwnd=notes["windows"][0])
    wait_until("the other application in the foreground", lambda: not labelled(channel, "main")["foreground"])
    rect = labelled(channel, "translation")["rect"]
    channel.call("mouse", action="click", x=(rect["left"] + rect["right"]) // 2, y=rect["top"] + 10)
    record = panel.invoke("show_main_window")
    assert record["label"] == "main" and record["intent"] == "show", record
    shown = wait_until("the main window visible and in front",
                       lambda: (lambda w: w if w["visible"] and w["foreground"] else None)(labelled(channel, "main")))
    assert shown["hwnd"] == main["hwnd"], shown
    channel.call("app.stop", pid=notes["pid"])


def start_traces(local):
    """The header of every start's trace, oldest first."""
    folder = os.path.join(local, "Velquist", "logs", "startup")
    headers = []
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        with open(os.path.join(folder, name)) as f:
            first = f.readline()
        if first.strip():
            headers.append(json.loads(first))
    return headers


def pid_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[-1].split()[0] != "Z"
    except OSError:
        return False


def kill_the_main_page_and_see_main_come_back(program):
    """The main window's page dies: the window is destroyed, the program
    restarts itself once into a new process, and the main window is back on
    screen there."""
    page = program.page
    page.invoke("show_main_window")
    starts = len(start_traces(program.local))
    page.send("Page.crash")
    try:
        code = program.child.wait(START_TIMEOUT_S)
    except Exception:
        raise AssertionError("the program did not end after its main page was killed")
    assert code == 0, f"the recovery restart ended the program with {code}"
    log = os.path.join(program.local, "Velquist", "logs", "Velquist.log")
    with open(log, errors="replace") as f:
        text = f.read()
    expected = ("[main-window-recovery] requesting controlled restart source=unexpected_destroy show_main=true "
                "destination=Some(Main)")
    assert expected in text, "the killed page asked for no recovery restart"
    # The webview runtime diagnostics wrote the failure, terminal for the main window.
    failure = next((line for line in text.splitlines()
                    if '[webview-process] {"event":"process-failed","windowLabel":"main"' in line), None)
    assert failure is not None, "the main page's end was not written as a process-failed line"
    assert "ERROR" in failure and '"failureKind":"render-process-exited","failureKindCode":1,' in failure, failure
    assert '"availabilityImpact":"terminal","expectedRecovery":"host-reload-or-recreate-required"' in failure, failure
    header = wait_until("the restarted program's start", lambda: (
        lambda traces: traces[starts] if len(traces) > starts else None)(start_traces(program.local)),
        START_TIMEOUT_S)
    restarted = header["pid"]
    try:
        channel = control_channel.wait_until("the restarted program's control channel",
                             lambda: control_channel.Channel(program.socket_path)
                             if pid_alive(restarted) else None, START_TIMEOUT_S, tolerate=(OSError,),
                                             interval_s=0.2)
        main = wait_until("the main window back on screen", lambda: (
            lambda w: w if w and w["visible"] else None)(labelled(channel, "main")), START_TIMEOUT_S)
        assert main["label"] == "main", main
        channel.close()
    finally:
        if pid_alive(restarted):
            os.kill(restarted, signal.SIGTERM)
            wait_until("the restarted program to end", lambda: not pid_alive(restarted), 120)


def run(program, folder):
    first = Program(program, folder, "velquist")
    try:
        first.open()
        channel, port, page = first.channel, first.port, first.page

        # Every catalogue window, in catalogue order, each entry's keys in order.
        snapshot = page.invoke("get_application_window_runtime_snapshot")
        assert [entry["id"] for entry in snapshot] == SNAPSHOT_IDS, snapshot
        for entry in snapshot:
            assert list(entry.keys()) == SNAPSHOT_KEYS, entry
        main_entry = next(entry for entry in snapshot if entry["label"] == "main")
        assert main_entry["state"] == "visible", main_entry
        # The main page prewarms the panel after its first draw: it may be
        # there already, but not on screen.
        assert next(e for e in snapshot if e["label"] == "translation")["state"] != "visible", snapshot

        # The ensure answers once the panel's own page has reported itself
        # interactive, whether it makes the panel or joins the prewarm.
        ensuring = page.invoke_async("ensure_secondary_application_window", {"label": "translation"})
        panel_target = wait_until("the translation page", lambda: page_at(port, "/translation"), START_TIMEOUT_S)
        panel = first.attach(panel_target)
        assert page.result(ensuring) is None, "the panel's page did not report itself interactive"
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

        show_main_window_from_the_panel(channel, panel, translation)

        # The user pins the panel; the pin outlives the program.
        assert page.invoke("set_translation_pinned", {"pinned": True}) is None
        assert page.invoke("get_translation_pinned") is True
    finally:
        first.stop()
    again = Program(program, folder, "velquist-restarted")
    try:
        again.open()
        assert again.page.invoke("get_translation_pinned") is True, "the pin did not survive the restart"
        kill_the_main_page_and_see_main_come_back(again)
    finally:
        again.stop()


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
        for name in ("velquist.log", "velquist-restarted.log"):
            if os.path.exists(os.path.join(folder, name)):
                with open(os.path.join(folder, name), "rb") as log:
                    sys.stderr.write(f"--- {name}\n" + log.read()[-6000:].decode(errors="replace"))
        raise
    finally:
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)
    print("window runtime end to end: passed")


if __name__ == "__main__":
    main()
