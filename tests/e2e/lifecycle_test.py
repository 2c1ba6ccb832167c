#!/usr/bin/env python3
"""The real velquist's life as a person lives it, driven through its own page
and the stand-in desktop's control channel: the analytics consent switched on
in Settings survives a restart of the program; Quit ends it with code 0 and a
complete log; Restart brings up a new process with the same arguments that
reaches main_ready; the start-up failure screen's Open logs, Reopen and Quit
buttons work. Run by ctest; arguments: the program's path. Screenshots of the
failure screen go to VELQUIST_E2E_SHOTS (a folder) when it is set."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control_channel  # noqa: E402
from program_starts import Starts, invoke_script, pid_alive, wait_until  # noqa: E402

ARGS = ["--autostart"]


def cmdline(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [part.decode() for part in f.read().split(b"\0") if part]


def consent(channel):
    return channel.eval(invoke_script("get_observability_consent"))


def click_button(channel, label_key):
    """Clicks the failure screen's button labelled with the copy text of label_key.
    The click comes after the answer: Reopen and Quit can end the program before
    an answer sent after them leaves."""
    return channel.eval(f"""(() => {{
        const label = window.__VELQUIST_STARTUP_FAILURE__.copy[{json.dumps(label_key)}];
        const button = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === label);
        if (!button) return 'missing:' + label;
        setTimeout(() => button.click(), 0);
        return 'clicked';
    }})()""")


def show_failure_screen(channel):
    channel.eval("window.__showPreMountFailure('e2e-check', new Error('forced by the lifecycle check')); true")
    wait_until("the failure screen", lambda: channel.eval("!!document.querySelector('[data-pre-mount-fatal]')"))


def run(program, folder):
    box = Starts(program, folder)
    running, others = [], []
    try:
        first, channel = box.start_first(running, ARGS)

        # Settings, the analytics switch, as a person turns it on.
        assert consent(channel) is False, "a first start has no consent"
        assert channel.eval("document.querySelector('[data-section=settings]').click(); true")
        wait_until("the consent switch", lambda: channel.eval("!!document.getElementById('observability-consent')"))
        channel.eval("document.getElementById('observability-consent').click(); true")
        wait_until("the consent to be set", lambda: consent(channel) is True)

        # Quit from the page: code 0, and the log and trace are complete.
        box.quit(channel, first)
        header, phases = box.traces()[0]
        assert phases[-1] == "exit", phases
        assert "[webview-lifecycle] event=exit_requested state=observed appPid=" in box.log_text()

        # The next start applies the stored consent.
        second = box.start_with(ARGS)
        running.append(second)
        channel = box.connect(lambda: second.poll() is None)
        box.wait_main_ready(2)
        assert consent(channel) is True, "the consent did not survive the restart"

        # Restart from the page: this process ends, a new one with the same
        # arguments comes up and reaches main_ready.
        channel.eval(f"setTimeout(() => {invoke_script('restart_app')}, 0); true")
        channel.close()
        code = second.wait(30)
        assert code == 0, f"restart_app ended the program with {code}"
        header, phases = box.wait_main_ready(3)[2]
        third = header["pid"]
        others.append(third)
        assert cmdline(third)[1:] == ARGS, cmdline(third)
        channel = box.connect(lambda: pid_alive(third))
        assert consent(channel) is True

        # The failure screen and its buttons.
        show_failure_screen(channel)
        box.shot_of(channel, "main", "failure-screen.png")
        before = len(box.opener_requests())
        assert click_button(channel, "common.openLogs") == "clicked"
        wait_until("the log folder to be opened", lambda: len(box.opener_requests()) > before)
        request = box.opener_requests()[-1]
        assert request["op"] == "reveal" and request["path"].endswith("Velquist.log"), request
        wait_until("the opened-logs status", lambda: channel.eval(
            "document.body.textContent.includes(window.__VELQUIST_STARTUP_FAILURE__.copy['common.openLogsOpened'])"))
        box.shot_of(channel, "main", "failure-screen-open-logs.png")

        assert click_button(channel, "preMount.relaunch") == "clicked"
        channel.close()
        wait_until("the reopened program's predecessor to end", lambda: not pid_alive(third))
        header, phases = box.wait_main_ready(4)[3]
        fourth = header["pid"]
        others.append(fourth)
        assert cmdline(fourth)[1:] == ARGS, cmdline(fourth)
        channel = box.connect(lambda: pid_alive(fourth))
        show_failure_screen(channel)
        box.shot_of(channel, "main", "failure-screen-after-reopen.png")
        assert click_button(channel, "common.quit") == "clicked"
        channel.close()
        wait_until("Quit on the failure screen to end the program", lambda: not pid_alive(fourth))
        assert box.traces()[3][1][-1] == "exit", box.traces()[3][1]
        assert len(box.traces()) == 4, "Quit started no new process"
    finally:
        box.end(running, others)


def main():
    control_channel.main("lifecycle end to end", "velquist-lifecycle-e2e-", run, log_tail=4000,
                         log_name="velquist.out")


if __name__ == "__main__":
    main()
