#!/usr/bin/env python3
"""The user chose a run mode earlier and starts the real velquist in the other
one: an ordinary start of a user who chose Administrator hands the program
over to an elevated process of itself at once (the elevation prompt accepted,
the administrator task registered), and an elevated start of a user who chose
Normal hands it over to an ordinary one. The first start shows no window and
ends with 0; its successor shows the main window, runs in the chosen mode and
answers the next plain start. Run by ctest; arguments: the program's path."""

import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from program_starts import START_TIMEOUT_S, Channel, Starts, main_window, pid_alive, wait_until  # noqa: E402


def integrity_of(pid):
    """The token's integrity as the stand-in models it, from the process's environment."""
    with open(f"/proc/{pid}/environ", "rb") as f:
        for entry in f.read().split(b"\0"):
            if entry.startswith(b"VELQUIST_STANDIN_INTEGRITY="):
                return entry.split(b"=", 1)[1].decode()
    return "medium"


def task_registered(box):
    path = os.path.join(box.standin, "task-scheduler", "tasks.json")
    if not os.path.exists(path):
        return False
    with open(path) as f:
        folders = json.load(f).get("folders", {})
    return any(folder.get("tasks") for folder in folders.values())


def point_of(channel, window, selector):
    """The screen point in the middle of what the main page draws for selector, or None while it is not drawn."""
    box = channel.eval(f"(() => {{ const e = document.querySelector({selector!r}); if (!e) return null;"
                       " const r = e.getBoundingClientRect(); return r.width > 0 ? [r.left + r.width / 2,"
                       " r.top + r.height / 2, r.top, r.bottom] : null; })()")
    if not box:
        return None
    scale = window["dpi"] / 96
    client = window["client_rect"]
    return {"x": int(client["left"] + box[0] * scale), "y": int(client["top"] + box[1] * scale),
            "top": client["top"] + box[2] * scale, "bottom": client["top"] + box[3] * scale}


def settings_say(channel, mode_label):
    """Opens Settings with the desktop's mouse and scrolls to the run-mode card with its wheel, as a person
    does, until the card says which mode runs now."""
    window = main_window(channel)
    nav = wait_until("the Settings button", lambda: point_of(channel, window, 'nav [data-section="settings"]'))
    channel.call("mouse", action="click", x=nav["x"], y=nav["y"])
    card = '[data-settings-card="run-mode"][data-run-mode-phase="ready"]'
    wait_until("the run-mode card", lambda: point_of(channel, window, card), START_TIMEOUT_S)
    middle = {"x": (window["client_rect"]["left"] + window["client_rect"]["right"]) // 2,
              "y": (window["client_rect"]["top"] + window["client_rect"]["bottom"]) // 2}
    channel.call("cursor.move", **middle)
    for _ in range(40):
        at = point_of(channel, window, card)
        if at and at["top"] >= window["client_rect"]["top"] and at["bottom"] <= window["client_rect"]["bottom"]:
            break
        channel.call("mouse", action="wheel", delta=-120)
        time.sleep(0.12)
    wait_until(f"Settings saying the program runs as {mode_label}", lambda: channel.eval(
        f"document.querySelector({card!r}).innerText.includes({('Running now: ' + mode_label)!r})"))


def successor_line(box, first_pid):
    found = re.findall(r"event=preactivation outcome=activated pid=(\d+) role=(\w+) mode=(\S+)", box.log_text())
    return next(((int(pid), role, mode) for pid, role, mode in found if int(pid) != first_pid), None)


def start_toward(program, folder, preference, integrity, mode_text, mode_label, shot):
    os.makedirs(folder)
    box = Starts(program, folder)
    # Both roads' output in one file, shown when a step fails.
    box.log.close()
    box.log = open(os.path.join(os.path.dirname(folder), "velquist.out"), "ab")
    config = os.path.join(box.local, "Velquist", "config")
    os.makedirs(config)
    # What the user chose in an earlier session.
    with open(os.path.join(config, "local.json"), "w") as f:
        json.dump({"local.windows.runMode": preference}, f)
    running, successor = [], None
    try:
        box.env = dict(box.env, VELQUIST_STANDIN_INTEGRITY=integrity)
        first = box.start_with([])
        running.append(first)
        code = first.wait(START_TIMEOUT_S)
        assert code == 0, f"the start in the other mode ended with {code} instead of handing over"
        successor, role, mode = wait_until("the successor's activation", lambda: successor_line(box, first.pid))
        assert role == "replacement" and mode == mode_text, f"the successor activated as {role} {mode}"
        assert pid_alive(successor), "the successor ended"
        wanted = "high" if mode_text == "Some(Administrator)" else "medium"
        assert integrity_of(successor) == wanted, f"the successor runs at {integrity_of(successor)} integrity"
        text = box.log_text()
        assert f"pid={first.pid} role=primary" not in text, "the first start also became the primary"
        assert not [line for line in text.splitlines() if f"pid={first.pid} " in line
                    and "operation=webview:create-main" in line], "the first start made a main window too"

        channel = box.connect(lambda: pid_alive(successor))
        wait_until("the successor's main page ready", lambda: any(
            header.get("pid") == successor and "main_ready" in phases for header, phases in box.traces()),
            START_TIMEOUT_S)
        wait_until("the main window on screen", lambda: (main_window(channel) or {}).get("visible"), START_TIMEOUT_S)
        mains = [w for w in channel.call("window.list")["windows"] if w.get("label") == "main"]
        assert len(mains) == 1, f"main windows: {mains}"
        if mode_text == "Some(Administrator)":
            assert task_registered(box), "no administrator task after the elevated start"
        settings_say(channel, mode_label)
        box.shot_of(channel, "main", shot)

        # Started once more, as a person does: the running successor answers.
        env = dict(box.env, VELQUIST_STANDIN_DESKTOP_CONTROL=os.path.join(folder, "control", "again.sock"))
        env.pop("VELQUIST_STANDIN_INTEGRITY", None)
        again = subprocess.Popen([program], env=env, stdout=box.log, stderr=subprocess.STDOUT, cwd=folder)
        running.append(again)
        assert again.wait(START_TIMEOUT_S) == 0, "the next start was not answered by the successor"
        assert pid_alive(successor), "the successor ended on the next start"
        wait_until("the main window still shown", lambda: (main_window(channel) or {}).get("visible"))
        channel.close()
    finally:
        # A successor the steps never got to is ended too.
        try:
            successor = successor or (successor_line(box, first.pid) or (None,))[0]
        except (OSError, NameError):
            pass
        box.end(running, [successor] if successor else [])


def run(program, folder):
    start_toward(program, os.path.join(folder, "to-administrator"), "administrator", "medium",
                 "Some(Administrator)", "Administrator", "run-mode-start-administrator.png")
    start_toward(program, os.path.join(folder, "to-ordinary"), "ordinary", "high", "Some(Ordinary)", "Normal",
                 "run-mode-start-ordinary.png")


def main():
    control_channel.main("run mode at start end to end", "velquist-run-mode-start-e2e-", run, log_tail=8000,
                         log_name="velquist.out")


if __name__ == "__main__":
    main()
