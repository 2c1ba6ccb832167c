#!/usr/bin/env python3
"""What the real velquist writes when the target does not answer its copy:
an editor with "brown" selected ignores WM_COPY and Ctrl+Insert, and the main
page asks `resolve_selection_capture` (the answer falls back to the editor's
UI Automation text); the program's log then tells each step
of the simulated copy in order, from "[clipboard] simulate_copy (max_wait=100)"
to the Ctrl+Insert time-out and the restore. Then the editor's thread hangs,
and the WM_COPY send is told as failed with the system's time-out code.
Run by ctest; arguments: the program's path."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from control_channel import Program, program_log_lines, wait_until  # noqa: E402
from desktop_control_test import FOX  # noqa: E402

HWND = r"Some\(0x[0-9a-f]+\)"


def copy_lines(folder, diagnostic_id):
    """The simulated copy's lines of one capture, from its first line on."""
    lines = list(program_log_lines(folder))
    mark = f"diagnosticId={diagnostic_id} "
    start = next((i for i, line in enumerate(lines) if mark in line and "step=wm-copy-foreground" in line), None)
    if start is None:
        return []
    # The copy's own untagged lines sit between its tagged ones.
    begins = [i for i in range(start + 1) if "[clipboard] simulate_copy (max_wait=100)" in lines[i]]
    return lines[begins[-1]:] if begins else []


def lines_with(folder, diagnostic_id, text):
    """The copy's lines once one of them holds text; None before."""
    lines = copy_lines(folder, diagnostic_id)
    return lines if any(text in line for line in lines) else None


def expect_in_order(lines, patterns):
    at = 0
    for pattern in patterns:
        wanted = re.compile(pattern)
        while at < len(lines) and not wanted.search(lines[at]):
            at += 1
        assert at < len(lines), f"no line, in order, matches {pattern!r}:\n" + "\n".join(lines[-60:])
        at += 1


def capture(page, hwnd, pid, diagnostic_id):
    return page.invoke("resolve_selection_capture", {"request": {
        "useCase": "capsule-action", "diagnosticId": diagnostic_id, "target": {"hwnd": hwnd, "pid": pid}}})


def run(program, folder):
    box = Program(program, folder)
    local = box.local
    page = None
    try:
        channel = box.connect()
        page = control_channel.open_main_page(box, channel)
        control_channel.wait_main_window_shown(box)
        page.invoke("set_runtime_log_level", {"level": "debug"})

        editor = channel.call("app.start", image_path="C:\\Program Files\\Editor\\editor.exe", windows=[{
            "class": "EditorWindow", "title": "Editor - fox.txt",
            "rect": {"left": 160, "top": 120, "right": 760, "bottom": 320}, "text": FOX,
            "copy": {"mode": "immediate", "ctrl_c": False, "wm_copy": False, "ctrl_insert": False}}])
        hwnd = editor["windows"][0]
        channel.call("text.select", hwnd=hwnd, text="brown")

        quiet_id = "op-0000000000000000000000a1"
        answer = capture(page, hwnd, editor["pid"], quiet_id)
        # No copy came; the editor's UI Automation text is the fallback.
        assert answer.get("capturePath") == "active-focused-uia", answer
        tag = rf"\[selection-capture-active\] diagnosticId={quiet_id} "
        lines = wait_until("the copy's restore line", lambda: lines_with(local, quiet_id, "step=clipboard-restore"))
        expect_in_order(lines, [
            r"\[clipboard\] simulate_copy \(max_wait=100\)$",
            tag + r"step=clipboard-sentinel scope=simulate-copy result=installed seq=\d+ backupFp=.+ sentinelFp=.+$",
            tag + rf"step=wm-copy-foreground rootHwnd={HWND} rootPid=\d+ rootClass=EditorWindow$",
            tag + rf"step=wm-copy-target result=resolved rootHwnd={HWND} rootPid=\d+ rootClass=EditorWindow .* "
                  r"focusQuery=ok focusQueryErrorCode=none .* decision=\S+$",
            tag + rf"step=wm-copy-send result=delivered receiverHwnd={HWND} receiverClass=\S+ decision=\S+ "
                  r"timeoutMs=50 nativeErrorCode=none$",
            r"\[clipboard\] WM_COPY no response, falling back to SendInput Ctrl\+Insert$",
            tag + r"step=wm-copy result=timeout duration=\d+ms textLen=0$",
            tag + r"step=ctrl-insert focus phase=before-send foregroundHwnd=",
            r"\[selection-capture-active\] step=ctrl-insert sendMode=extended-scancode insertScanCode=0x52$",
            r"\[clipboard\] SendInput Ctrl\+Insert mode=extended-scancode: (\d+)/\1 events$",
            tag + r"step=ctrl-insert focus phase=after-send injectionResult=injection-accepted sent=",
            rf"\[clipboard\] diagnosticId={quiet_id} restore Ctrl\+Insert modifiers: sent=\d+/\d+ "
            r"emergencySent=\d+/\d+ complete=true physical=",
            r"\[selection-capture-active\] step=ctrl-insert focus phase=after-poll foregroundHwnd=",
            r"\[clipboard\] Ctrl\+Insert timeout after \d+ms$",
            tag + r"step=ctrl-insert result=timeout duration=\d+ms textLen=0$",
            tag + r"step=clipboard-restore scope=active-copy result=sentinel-restored captured=false "
                  r"currentSeq=\d+ sentinelSeq=\d+ backupFp=.+$",
        ])
        print(f"{len(lines)} lines of the quiet editor's copy read")

        # A stuck editor: the send gives up at once with the time-out code.
        channel.call("window.hang", hwnd=hwnd, hung=True)
        hung_id = "op-0000000000000000000000a2"
        capture(page, hwnd, editor["pid"], hung_id)
        tag = rf"\[selection-capture-active\] diagnosticId={hung_id} "
        lines = wait_until("the stuck editor's send line", lambda: lines_with(local, hung_id, "step=wm-copy-send"))
        expect_in_order(lines, [
            r"\[clipboard\] simulate_copy \(max_wait=100\)$",
            tag + rf"step=wm-copy-send result=timeout-or-failed receiverHwnd={HWND} receiverClass=\S+ "
                  r"decision=\S+ timeoutMs=50 nativeErrorCode=1460$",
        ])
        channel.call("window.hang", hwnd=hwnd, hung=False)
        channel.call("app.stop", pid=editor["pid"])
    finally:
        if page is not None:
            page.close()
        box.stop()


def main():
    control_channel.main("copy time-out lines end to end", "velquist-copy-lines-e2e-", run)


if __name__ == "__main__":
    main()
